"""A program whose display refuses its first connections, as an X server does while it resets
or starts: the program tries again and shows its window on that display, where it would
otherwise have run without one (tallyra headless).

The display the program is given is a relay of the test's own in front of the test's X server:
it closes its first connections at once and passes the later ones through. It listens on an
abstract socket, which X clients try before the socket file; run the test in a network of its
own (tests/network/private_network.sh), where abstract socket names are the test's alone, and on
an X server of its own without authorization (tests/platform_windows/private_display.sh).
Usage: refused_display_e2e.py <tallyra>
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from harness import todays_log, wait_until  # noqa: E402

TALLYRA = os.path.abspath(sys.argv.pop(1))


class RefusingDisplay:
    """An X display number whose first `refuse` connections are closed at once; the others are
    relayed to the X server of DISPLAY through its socket file."""

    def __init__(self, refuse):
        number = os.environ["DISPLAY"].split(":", 1)[1].split(".", 1)[0]
        self.target = "/tmp/.X11-unix/X" + number
        self.refuse = refuse
        self.refused = 0
        self.relayed = 0
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for self.number in range(100, 1000):
            try:
                self.listener.bind("\0/tmp/.X11-unix/X%d" % self.number)
                break
            except OSError:
                continue
        self.listener.listen(16)
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def name(self):
        return ":%d" % self.number

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            if self.refused < self.refuse:
                self.refused += 1
                client.close()
                continue
            self.relayed += 1
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(self.target)
            for source, sink in ((client, server), (server, client)):
                threading.Thread(target=self._pump, args=(source, sink), daemon=True).start()

    @staticmethod
    def _pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        finally:
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    def close(self):
        self.listener.close()


def visible_windows_of(pid):
    run = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return run.stdout.split()


class RefusedDisplay(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="refused-display-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_tallyra_tries_again_and_shows_its_window_on_the_display(self):
        folder = os.path.join(self.tmp, "program")
        os.makedirs(os.path.join(folder, "config"))
        shutil.copy(TALLYRA, folder)
        with open(os.path.join(folder, "config", "config.ini"), "wb") as f:
            f.write(b"[config]\r\nserverip=%s\r\n" % harness.own_loopback_address(100).encode())
        display = RefusingDisplay(refuse=3)
        self.addCleanup(display.close)
        env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
        env["DISPLAY"] = display.name
        proc = subprocess.Popen([os.path.join(folder, "tallyra")], cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            wait_until(lambda: visible_windows_of(proc.pid) or proc.poll() is not None, "tallyra's window")
            self.assertIsNone(proc.poll(), "tallyra ended")
            self.assertTrue(visible_windows_of(proc.pid), "tallyra shows no window")
            proc.send_signal(signal.SIGTERM)
            out, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertEqual(display.refused, 3)
        self.assertGreater(display.relayed, 0)
        self.assertEqual(err, b"")
        self.assertEqual(proc.returncode, 0)
        # The headless window logs its title; the window on the screen shows it.
        self.assertNotIn("info [window title[", todays_log(folder, "tallyra", "gbk"))


if __name__ == "__main__":
    unittest.main()
