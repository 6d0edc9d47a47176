#!/usr/bin/env python3
"""private_network.sh: the command gets a loopback of its own (a port held on this machine's
127.0.0.1 is free in there, and nothing outside is reachable), an X server started outside by
private_display.sh stays reachable, status and arguments pass through, and where no namespace can be made the command
does not run on the machine's network."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest

WRAPPER = os.path.abspath(sys.argv.pop(1))
PRIVATE_DISPLAY = os.path.abspath(sys.argv.pop(1))

# Run inside the wrapper: binds the given port on 127.0.0.1, talks to itself through it, tries
# the other port, and prints what it found.
PROBE = r"""
import json, os, socket, sys
mine, theirs = int(sys.argv[1]), int(sys.argv[2])
found = {"uid": os.getuid()}
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", mine))
server.listen(1)
client = socket.create_connection(("127.0.0.1", mine), timeout=5)
peer, _ = server.accept()
client.sendall(b"ping")
found["echo"] = peer.recv(4).decode()
try:
    socket.create_connection(("127.0.0.1", theirs), timeout=5).close()
    found["outside"] = "reached"
except OSError as e:
    found["outside"] = type(e).__name__
print(json.dumps(found))
"""


def listener():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    return s


class PrivateNetwork(unittest.TestCase):
    def probe(self, prefix=()):
        """Runs PROBE through the wrapper while this process holds two ports of 127.0.0.1: the
        probe binds the first and tries to reach the second."""
        with listener() as held, listener() as reachable:
            run = subprocess.run(
                list(prefix) + [WRAPPER, sys.executable, "-c", PROBE,
                                str(held.getsockname()[1]), str(reachable.getsockname()[1])],
                capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def test_a_port_held_outside_is_free_inside_and_the_outside_is_out_of_reach(self):
        found = self.probe()
        self.assertEqual(found["echo"], "ping")
        self.assertEqual(found["outside"], "ConnectionRefusedError")
        self.assertEqual(found["uid"], os.getuid())

    def test_an_unprivileged_caller_runs_under_its_own_ids(self):
        if os.getuid() != 0:
            self.skipTest("the case runs the wrapper as another user, which needs root")
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        allowed = subprocess.run(as_nobody + ["unshare", "--user", "--map-root-user", "--net", "ip", "link", "set",
                                              "lo", "up"], capture_output=True).returncode == 0
        if not allowed:
            # This kernel gives no user namespaces: the wrapper must say so and not run the probe.
            run = subprocess.run(as_nobody + [WRAPPER, "sh", "-c", "echo ran"], capture_output=True, text=True,
                                 timeout=60)
            self.assertEqual(run.returncode, 1)
            self.assertNotIn("ran", run.stdout)
            self.assertIn("cannot make a network namespace", run.stderr)
            return
        found = self.probe(as_nobody)
        self.assertEqual((found["uid"], found["echo"], found["outside"]), (65534, "ping", "ConnectionRefusedError"))

    def test_an_x_server_outside_is_reachable_from_inside(self):
        # Through its socket file: its abstract socket belongs to the machine's network.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "XAUTHORITY")}
        run = subprocess.run([PRIVATE_DISPLAY, WRAPPER, "sh", "-c", 'echo "$DISPLAY"; xdpyinfo'],
                             capture_output=True, text=True, timeout=60, env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        display = run.stdout.splitlines()[0]
        self.assertRegex(display, r"^:\d+$")
        self.assertIn("name of display:    %s" % display, run.stdout)

    def test_status_and_arguments_pass_through(self):
        run = subprocess.run([WRAPPER, sys.executable, "-c", "import sys; print(sys.argv[1:]); sys.exit(7)",
                              "a b", "", "--inside", "'\"$x"], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 7, run.stderr)
        self.assertEqual(run.stdout.strip(), repr(["a b", "", "--inside", "'\"$x"]))

    def test_without_a_namespace_the_command_does_not_run(self):
        # unshare refuses every namespace, as on a machine that allows none to this user.
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "unshare"), "w") as f:
                f.write("#!/bin/sh\necho 'unshare: unshare failed: Operation not permitted' >&2\nexit 1\n")
            os.chmod(os.path.join(tmp, "unshare"), 0o755)
            env = dict(os.environ, PATH=tmp + ":" + os.environ["PATH"])
            marker = os.path.join(tmp, "ran")
            cases = [
                (["sh", "-c", 'touch "$0"', marker], 1, False),
                # The build lists a gtest program's cases through the wrapper: that runs.
                (["sh", "-c", 'touch "$0"', marker, "--gtest_list_tests"], 0, True),
            ]
            for command, status, ran in cases:
                with self.subTest(command=command):
                    run = subprocess.run([WRAPPER] + command, capture_output=True, text=True, env=env, timeout=60)
                    self.assertEqual(run.returncode, status, run.stderr)
                    self.assertEqual(os.path.exists(marker), ran)
                    if not ran:
                        self.assertIn("cannot make a network namespace", run.stderr)
                    if os.path.exists(marker):
                        os.remove(marker)


if __name__ == "__main__":
    unittest.main()
