"""End-to-end runs of the message centre's window, tray icon and page.

Runs on a private X server of its own (it drives the display's one pointer) with a tray host
(trayer). Each run copies the program (with the page bridge's web-process part) into a fresh
program directory, since it finds config/ and log/ beside itself, and gives it a runtime
folder of its own, so that its single instance meets only the instances the test starts. The
core server is the stand-in of testbed/core_server on port 22201 of a loopback address of the
test's own; it tells the program the port of the stand-in venue web server
(testbed/web/venue_web.py), which serves the centre page from a copy of testbed/web/site and
records every request. The page reports what its localStorage holds, and calls the page
function the test writes into its command file.

The tray icon is observed on the screen: the pixels of the tray host's strip.

Usage: hubrello_window_e2e.py <hubrello> <testbed/web dir> <core_server.py> <its pb dir> [unittest args]
"""
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

HUBRELLO = os.path.abspath(sys.argv.pop(1))
TESTBED_WEB = os.path.abspath(sys.argv.pop(1))
CORE_SERVER = os.path.abspath(sys.argv.pop(1))
CORE_SERVER_PB = os.path.abspath(sys.argv.pop(1))
PYTHON = "/usr/bin/python3"
WAIT = harness.WAIT
# A lost core connection is made again at the next heartbeat (30 s).
RECONNECT_WAIT = 90
TITLE = "Vemora-Ostrelle"
SECRET = "Pw-4711-secret"
# Stalled connections before a second start: fewer than the listener lets wait for their text
# at once (hand_over_pending_limit, 32), so that none is pushed out, and enough that a listener
# serving one connection at a time (2 s each) would keep the second out for 32 s, far beyond the
# 5 s it waits for its answer (hand_over_wait).
STALLED_PEERS = 16


def own_loopback_address():
    return harness.own_loopback_address(150)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


# ----- the screen

def window_viewable(name):
    out = run("xwininfo", "-name", name)
    return out.returncode == 0 and "Map State: IsViewable" in out.stdout


class Tray:
    """The tray host: a strip along the top right edge of the screen, 32 pixels high, that
    embeds the tray icons."""

    def __init__(self):
        # A tray host that ends or never shows (a display still settling on a busy machine) is
        # started again, within the one bound.
        end = time.monotonic() + WAIT
        self.proc, self.id = None, None
        while self.id is None:
            if time.monotonic() > end:
                raise AssertionError("gave up waiting for the tray host's window")
            self.proc = subprocess.Popen(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                 "--SetDockType", "false", "--transparent", "false", "--tint", "0x000000"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            attempt_end = min(end, time.monotonic() + 10)
            while self.id is None and self.proc.poll() is None and time.monotonic() < attempt_end:
                self.id = self.find()
                time.sleep(0.05)
            if self.id is None:
                self.close()

    @staticmethod
    def find():
        out = run("xdotool", "search", "--onlyvisible", "--class", "trayer").stdout.split()
        return int(out[0]) if out else None

    def geometry(self):
        out = run("xdotool", "getwindowgeometry", "--shell", str(self.id)).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def icons(self):
        """The embedded icons: (window id, width, height) of each of the strip's child windows
        that is mapped."""
        out = run("xwininfo", "-children", "-id", str(self.id)).stdout
        found = []
        for child, width, height in re.findall(r"^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+", out, re.M):
            if int(width) > 1 and "Map State: IsViewable" in run("xwininfo", "-id", child).stdout:
                found.append((child, int(width), int(height)))
        return found

    def picture(self, window=None):
        """What the strip's first icon shows: 'connected' (mostly green), 'disconnected' (grey
        with red), 'none' (one plain colour: the strip's background), 'gone' (no icon) or
        'other'."""
        if window is None:
            icons = self.icons()
            if not icons:
                return "gone"
            window = icons[0][0]
        pixels = xwd_pixels(window)
        if not pixels:
            return "gone"
        green = grey = red = 0
        for r, g, b in pixels:
            if g > 120 and g > r + 60 and g > b + 40:
                green += 1
            elif r > 150 and g < 90 and b < 90:
                red += 1
            elif 120 < r < 180 and abs(r - g) < 12 and abs(g - b) < 12:
                grey += 1
        if green >= 20:
            return "connected"
        if grey >= 20 and red >= 5:
            return "disconnected"
        if len(set(pixels)) == 1:
            return "none"
        return "other"

    def pictures_over(self, seconds):
        """The pictures seen over a span, in order, repeats folded."""
        seen = []
        icons = self.icons()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            p = self.picture(icons[0][0]) if icons else "gone"
            if not seen or seen[-1] != p:
                seen.append(p)
            time.sleep(0.03)
        return seen

    def click(self, button):
        child, width, height = self.icons()[0]
        run("xdotool", "mousemove", "--window", str(int(child, 16)), str(width // 2), str(height // 2),
            "click", str(button))

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def xwd_pixels(window):
    """The (r, g, b) pixels of a window as the X server has them (a 24-bit TrueColor screen
    dumped with 32 bits a pixel)."""
    data = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True).stdout
    if len(data) < 100:
        return []
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        return []
    start = header_size + colours * 12
    pixels = []
    for row in range(height):
        line = data[start + row * bytes_per_line:start + row * bytes_per_line + width * 4]
        for i in range(0, len(line) - 3, 4):
            b0, b1, b2, b3 = line[i:i + 4]
            pixels.append((b2, b1, b0) if byte_order == 0 else (b1, b2, b3))
    return pixels


# ----- the stand-ins and the program

class WebServer:
    """The stand-in venue web server on the core server's address, over a copy of the site."""

    def __init__(self, host):
        self.root = tempfile.mkdtemp(prefix="hubrello-site-")
        shutil.copytree(os.path.join(TESTBED_WEB, "site"), self.root, dirs_exist_ok=True)
        self.record = os.path.join(self.root, "requests.jsonl")
        self.commands = 0
        self.proc = subprocess.Popen(
            [PYTHON, os.path.join(TESTBED_WEB, "venue_web.py"), "--host", host, "--port", "0", "--root",
             self.root, "--record", self.record], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        self.port = int(line.split()[1])
        self.command("0 none")  # the page starts reading its command file

    def command(self, text):
        path = os.path.join(self.root, "html", "console", "html", "command.txt")
        with open(path + ".new", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".new", path)

    def call(self, function, param=""):
        """Has the page call a page function (with a parameter of words); returns once the page
        reports it did."""
        self.commands += 1
        number = str(self.commands)
        self.command("%s %s %s" % (number, function, param))
        wait_until(lambda: any(r.get("done") == number for r in self.reports()), "the page to call " + function)

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def requests(self, path=None):
        return harness.recorded_requests(self.record, path)

    def reports(self):
        return harness.page_reports(self.record)

    def loads(self):
        return [r for r in self.reports() if "load" in r]


class CoreServer(harness.CoreServer):
    def __init__(self, address):
        super().__init__(CORE_SERVER, CORE_SERVER_PB, address, PYTHON)

    def wait_announcements(self, count, bound=WAIT):
        return self.cmd(cmd="wait", type="session_type", count=count, timeout=bound)["count"]


class Program:
    """hubrello in a program directory of its own; `runtime` is the runtime folder its single
    instance lives in."""

    def __init__(self, server_address, runtime):
        self.dir = tempfile.mkdtemp(prefix="hubrello-window-")
        shutil.copy(HUBRELLO, os.path.join(self.dir, "hubrello"))
        shutil.copytree(os.path.join(os.path.dirname(HUBRELLO), "web-extensions"),
                        os.path.join(self.dir, "web-extensions"))
        os.makedirs(os.path.join(self.dir, "config"))
        with open(os.path.join(self.dir, "config", "config.ini"), "w") as f:
            f.write("[config]\r\nserverip=%s\r\n[log]\r\nlevel=1\r\n" % server_address)
        self.runtime = runtime
        self.proc = None

    def start(self, *args):
        env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1", XDG_RUNTIME_DIR=self.runtime)
        self.proc = subprocess.Popen([os.path.join(self.dir, "hubrello")] + list(args), env=env, cwd="/")

    def wait(self, bound=WAIT):
        try:
            return self.proc.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            raise AssertionError("hubrello did not end")

    def terminate(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.wait()

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()  # the process we started, by its id
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def log_text(self):
        return harness.todays_log(self.dir, "console_sarvello")

    def log_bytes(self):
        return harness.todays_log_bytes(self.dir, "console_sarvello")


class MessageCentre(unittest.TestCase):
    """One fixture: tray host, core server, web server and a running message centre whose
    centre page has been loaded, filled and loaded again."""

    def setUp(self):
        self.tray = Tray()
        self.addCleanup(self.tray.close)
        self.address = own_loopback_address()
        self.server = CoreServer(self.address)
        self.addCleanup(self.server.close)
        self.web = WebServer(self.address)
        self.addCleanup(self.web.close)
        self.server.cmd(cmd="set_script",
                        messages=[{"type": "core.http_svr_info", "fields": {"port": str(self.web.port)}}])
        self.runtime = tempfile.mkdtemp(prefix="hubrello-runtime-")
        os.chmod(self.runtime, 0o700)
        self.addCleanup(shutil.rmtree, self.runtime, True)
        self.program = self.new_program()
        self.program.start()
        self.assertEqual(self.server.wait_announcements(1), 1)
        wait_until(lambda: len(self.web.loads()) >= 2, "the centre page's second load")
        wait_until(lambda: window_viewable(TITLE), "the window")

    def new_program(self):
        program = Program(self.address, self.runtime)
        self.addCleanup(program.close)
        return program

    def assert_no_secret(self):
        log = self.program.log_text()
        self.assertNotIn(SECRET, log)
        for report in self.web.reports():
            self.assertNotIn(SECRET, json.dumps(report))

    def test_the_page_gets_its_values_and_the_icon_follows_the_link(self):
        origin = "%s:%d" % (self.address, self.web.port)
        loads = self.web.loads()
        # Loaded, filled through set_localStorage, loaded again: the second load finds the values.
        self.assertEqual([(r["load"], r["socket_info"], r["bar_http"], r["bridge"]) for r in loads[:2]],
                         [("1", "", "", "function"), ("2", origin, "http://" + origin, "function")])
        self.assertEqual(json.loads(loads[1]["storage"]), {"socket_info": origin, "bar_http": "http://" + origin})
        self.assertEqual(len(self.web.requests("/html/console/html/message.html")), 2)
        wait_until(lambda: self.tray.picture() == "connected", "the connected picture")

        # A login with its password: it reaches neither the page nor a log line.
        self.server.cmd(cmd="send", type="core.netbar_login", fields={"name": "front desk", "password": SECRET},
                        conn=1)
        # Hidden and blinking when the connection drops: the link notices the loss when its next
        # heartbeat cannot be written (and its attempt to connect again is refused); the icon
        # blinks on with the not-connected picture.
        self.web.call("close_win")
        self.web.call("flash_ico")
        self.server.cmd(cmd="stop_listening")
        self.server.cmd(cmd="drop")
        wait_until(lambda: "disconnected" in self.tray.pictures_over(0.6), "the not-connected picture",
                   RECONNECT_WAIT)
        seen = self.tray.pictures_over(1.5)
        self.assertEqual(set(seen), {"disconnected", "none"}, seen)
        # Connected again at a later heartbeat: announced again, the connected picture.
        self.server.cmd(cmd="resume")
        self.assertEqual(self.server.wait_announcements(2, RECONNECT_WAIT), 2)
        frames = self.server.cmd(cmd="frames", type="session_type")["frames"]
        self.assertEqual([f["fields"]["type"] for f in frames], ["hubrello_session", "hubrello_session"])
        wait_until(lambda: "connected" in self.tray.pictures_over(0.6), "the connected picture again")
        seen = self.tray.pictures_over(1.5)
        self.assertEqual(set(seen), {"connected", "none"}, seen)

        self.assertEqual(self.program.terminate(), 0)
        log = self.program.log_text()
        self.assertIn(" info [stop ok]\r\n", log)
        self.assertIn("password: \"***\"", log, "the traffic line shows the login masked")
        self.assert_no_secret()

    def test_flash_ico_blinks_the_icon_while_the_window_is_hidden(self):
        wait_until(lambda: self.tray.picture() == "connected", "the connected picture")
        # Shown: the page's flash does nothing. Its parameter is not used, and reaches the browser
        # layer's call line in GBK.
        self.web.call("flash_ico", "闪烁图标")
        self.assertEqual(self.tray.pictures_over(1.5), ["connected"])

        # Hidden by the page: the icon stays; flashed, it blinks.
        self.web.call("close_win")
        wait_until(lambda: not window_viewable(TITLE), "the window to hide")
        self.assertEqual(self.tray.pictures_over(1.0), ["connected"])
        self.web.call("flash_ico")
        seen = self.tray.pictures_over(2.0)
        self.assertGreaterEqual(seen.count("none"), 2, seen)
        self.assertGreaterEqual(seen.count("connected"), 2, seen)
        self.assertEqual(set(seen), {"connected", "none"}, seen)

        # A left click on the icon shows the window and ends the blinking.
        self.tray.click(1)
        wait_until(lambda: window_viewable(TITLE), "the window to show")
        self.assertEqual(self.tray.pictures_over(1.5), ["connected"])

        # Escape hides it again and the icon stays.
        window = self.window_id()
        wait_until(lambda: run("xdotool", "key", "--window", str(window), "Escape") and not window_viewable(TITLE),
                   "Escape to hide the window", 20)
        self.assertEqual(self.tray.pictures_over(0.5), ["connected"])
        # Asked to end, it ends in order and takes its icon away.
        self.assertEqual(self.program.terminate(), 0)
        self.assertIn(" info [stop ok]\r\n", self.program.log_text())
        self.assertFalse(self.tray.icons())
        harness.assert_logged_in_gbk(self, self.program.log_bytes(),
                                     "cef-log [ExcuteCpp:cpp_func_name[flash_ico]param_from_js[闪烁图标]")

    def test_a_second_start_brings_the_first_to_the_front_and_ends(self):
        self.second_start_brings_the_first_to_the_front()

        # The tray menu's exit ends the program.
        self.tray.click(3)
        menu = wait_until(self.popup_menu, "the tray menu")
        mx, my, mw, mh = menu
        run("xdotool", "mousemove", str(mx + mw // 2), str(my + mh // 2), "click", "1")
        self.assertEqual(self.program.wait(), 0)
        self.assertIn(" info [stop ok]\r\n", self.program.log_text())

    def test_stalled_peers_do_not_hold_up_a_second_start(self):
        # Connections to the first one's socket that send nothing and stay open (starters that
        # hang half-way), made just before a second start, do not keep it from handing over within
        # its own wait.
        stalled = []

        def stall():
            for _ in range(STALLED_PEERS):
                peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.addCleanup(peer.close)
                peer.connect(os.path.join(self.runtime, "tovik", "__hubrello_map__.sock"))
                stalled.append(peer)

        self.second_start_brings_the_first_to_the_front(stall)
        # They are let go, unanswered, at their deadline, and the first one goes on.
        for peer in stalled:
            peer.settimeout(WAIT)
            self.assertEqual(peer.recv(1), b"")
        self.assertEqual(self.program.terminate(), 0)
        self.assertIn(" info [stop ok]\r\n", self.program.log_text())

    def second_start_brings_the_first_to_the_front(self, before_start=lambda: None):
        """Hides the first one's window, calls before_start, starts a second message centre and
        checks that it hands over and ends (its log says so: it had the first one's answer within
        its own wait, after which it would have given up) and that the first one's window comes to
        the front."""
        self.web.call("close_win")
        wait_until(lambda: not window_viewable(TITLE), "the window to hide")
        # The link and the log connection of the first one.
        wait_until(lambda: self.server.cmd(cmd="stats")["active"] == 2, "the log connection")
        accepted = self.server.cmd(cmd="stats")["accepted"]
        second = self.new_program()
        before_start()
        second.start("\"--from the second\"")
        self.assertEqual(second.wait(), 0)
        self.assertIn(" info [another instance runs: handed over to it]\r\n", second.log_text())
        self.assertNotIn("connect main server", second.log_text())
        # The first one's window is shown in front, and there is one tray icon.
        wait_until(lambda: window_viewable(TITLE), "the first window to come to the front")
        wait_until(lambda: self.topmost_window() == self.window_id(), "the window in front")
        self.assertEqual(len(self.tray.icons()), 1)
        self.assertEqual(self.server.cmd(cmd="stats")["accepted"], accepted, "the second one connected")

    def window_id(self):
        out = run("xdotool", "search", "--onlyvisible", "--name", TITLE).stdout.split()
        return int(out[0]) if out else 0

    def topmost_window(self):
        """The top-level window that is mapped and highest in the stacking order (xwininfo lists
        the root's children from the top down)."""
        out = run("xwininfo", "-root", "-children").stdout
        for child in re.findall(r"^\s+(0x[0-9a-f]+) ", out, re.M):
            if "Map State: IsViewable" in run("xwininfo", "-id", child).stdout:
                return int(child, 16)
        return 0

    def popup_menu(self):
        """The geometry of a mapped override-redirect window of the program other than the
        tray's (its menu), or None."""
        out = run("xwininfo", "-root", "-children").stdout
        for child in re.findall(r"^\s+(0x[0-9a-f]+) ", out, re.M):
            attrs = run("xwininfo", "-id", child).stdout
            if "IsViewable" not in attrs or "Override Redirect State: yes" not in attrs:
                continue
            values = {k: int(v) for k, v in re.findall(r"\n\s*(Absolute upper-left [XY]|Width|Height):\s*(-?\d+)",
                                                       attrs)}
            if values.get("Width", 0) > 20 and values.get("Height", 0) > 10:
                return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                        values["Height"])
        return None


if __name__ == "__main__":
    unittest.main()
