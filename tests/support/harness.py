"""What the Python end-to-end tests share: bounded waits, a loopback address of the test's own,
the stand-in core server (testbed/core_server) and its control channel, the request records
of the stand-in venue web server (testbed/web/venue_web.py), a program's log of the day and
its settings, keys pressed in a window, and the screen's size.

A test finds this module through its own location: it puts tests/support on sys.path.
"""
import datetime
import json
import os
import re
import socket
import subprocess
import time
import urllib.parse

PYTHON = "/usr/bin/python3"
WAIT = 60  # seconds: bound of every wait (the test run starts many web processes at once)

_loopback_calls = 0


def own_loopback_address(first, spread=50):
    """127.<first + n>.<pid / 256>.<pid % 256>, a new one for each call (n below `spread`): the
    test's own, so that parallel tests never meet on the core server's fixed port."""
    global _loopback_calls
    pid = os.getpid()
    _loopback_calls += 1
    return "127.%d.%d.%d" % (first + _loopback_calls % spread, (pid >> 8) & 0xFF, pid & 0xFF)


def wait_until(predicate, what, bound=WAIT):
    """The predicate's first true value; fails the test after `bound` seconds."""
    end = time.monotonic() + bound
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


class CoreServer:
    """The stand-in core server on port 22201 of an address of the test's own, and its control
    channel (one JSON request a line, one reply a line)."""

    def __init__(self, script, pb_dir, address, python=PYTHON):
        self.proc = subprocess.Popen(
            [python, script, "--pb-dir", pb_dir, "--host", address, "--port", "22201", "--control-port", "0"],
            stdout=subprocess.PIPE, text=True)
        ready = self.proc.stdout.readline().split()
        if ready[:2] != ["READY", "22201"]:
            raise AssertionError("core server did not start: %s" % ready)
        self.control = socket.create_connection(("127.0.0.1", int(ready[2])))
        self.channel = self.control.makefile("rw")

    def cmd(self, **request):
        self.channel.write(json.dumps(request) + "\n")
        self.channel.flush()
        reply = json.loads(self.channel.readline())
        if not reply.get("ok"):
            raise AssertionError("core server: %s" % reply)
        return reply

    def close(self):
        self.channel.close()
        self.control.close()
        self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()


def recorded_requests(record, path=None):
    """The requests the venue web server recorded (all, or those for one path)."""
    if not os.path.exists(record):
        return []
    with open(record, encoding="utf-8") as f:
        # A line the server is still writing has no newline yet: it is read next time.
        entries = [json.loads(line) for line in f if line.endswith("\n") and line.strip()]
    return [e for e in entries if path is None or e["path"] == path]


def page_reports(record):
    """The pages' reports (GET /report), each as a dict of its query."""
    return [dict(urllib.parse.parse_qsl(e["query"], keep_blank_values=True))
            for e in recorded_requests(record, "/report")]


def todays_log_bytes(folder, name):
    """The bytes of today's log <name>-YYYYMMDD.log in the program folder's log/ (b"" while
    there is none)."""
    path = os.path.join(folder, "log", "%s-%s.log" % (name, datetime.date.today().strftime("%Y%m%d")))
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def todays_log(folder, name, encoding="gbk"):
    """The text of today's log ("" while there is none); log files are GBK text."""
    return todays_log_bytes(folder, name).decode(encoding, errors="replace")


def assert_logged_in_gbk(test, log, text):
    """The log's bytes hold the text in GBK, the code page of every log line, and (unless it is
    ASCII, the same in both) never in UTF-8."""
    test.assertIn(text.encode("gbk"), log, "%r is not in the log in GBK" % text)
    if not text.isascii():
        test.assertNotIn(text.encode("utf-8"), log, "%r is in the log in UTF-8" % text)


def setting(ini, key):
    """The value of the first line key=value of a settings file (None without one)."""
    with open(ini) as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            if name == key:
                return value
    return None


def press_keys(window, *keys):
    """Presses keys (xdotool key names) in a window of a display that is the test's own: the
    window takes the input focus (waited for), then each key goes down and up through the X
    server's test extension, to the window that has the focus.

    Not "xdotool key --window": that looks at the focus before each press and each release and
    sends an event whose window has lost the focus meanwhile (closed by the press itself, or a
    window that came up took it) as a synthetic event, which the toolkit ignores. A key whose
    press went through and whose release did not stays down, and the server repeats it into
    every window that takes the focus after it, for as long as the display runs."""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], capture_output=True)
    subprocess.run(["xdotool", "key"] + list(keys), capture_output=True)


def screen_size():
    out = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, check=True).stdout
    return (int(re.search(r"\n\s*Width:\s*(\d+)", out).group(1)),
            int(re.search(r"\n\s*Height:\s*(\d+)", out).group(1)))
