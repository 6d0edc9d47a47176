"""tallyra's display window on an X display of the test's own, against the stand-in core server
and the stand-in venue web server.

Each case copies the program (with the page bridge's web-process part) into a program folder
of its own, points [config] serverip at a loopback address of the case's own, where the
stand-in core server listens on the fixed port 22201 and sends the venue identity (a token
holding '&', '=', ' ' and '#') and the web server's port, and where the stand-in venue web
server serves testbed/web/site. The test pages report every load and every localStorage
value the program writes (GET /report) and ask for "show_normal" when clicked. The window is
found by the program's process id and looked at and driven with xwininfo and xdotool; a close
request is the window system's own (WM_DELETE_WINDOW). There is no window manager: the window
places itself.

The cases click on the screen, focus windows and (the About box cases) take the pointer and
keyboard grab with the window menu: each group runs on a display of its own.

Usage: tallyra_window_e2e.py <tallyra> <testbed/web dir> <core_server.py> <its pb dir> [unittest args]
"""
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from harness import screen_size  # noqa: E402

TALLYRA = os.path.abspath(sys.argv.pop(1))
TESTBED_WEB = os.path.abspath(sys.argv.pop(1))
CORE_SERVER = os.path.abspath(sys.argv.pop(1))
CORE_PB = os.path.abspath(sys.argv.pop(1))
PYTHON = sys.executable
WAIT = harness.WAIT

RANKING = "Vemora-排行榜"
SEAT_MAP = "Vemora-机位图"
TOKEN = "t&k=1 #x"
VENUE = 4711

def own_loopback():
    """A loopback address of this process's own, a new one for each call."""
    return harness.own_loopback_address(150, 40)


press = harness.press_keys
wait_for = harness.wait_until


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def geometry(window):
    """(x, y, width, height) of a window on the screen."""
    out = run("xwininfo", "-id", window)
    value = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))


def request_close(window):
    """What a window manager sends for the close button or Alt+F4: WM_DELETE_WINDOW."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    assert display, "no X display"
    try:
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.send_event = 1
        event.display = display
        event.window = int(window)
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        assert x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class CoreServer(harness.CoreServer):
    """The stand-in core server on port 22201 of the case's own address."""

    def __init__(self, host, web_port):
        super().__init__(CORE_SERVER, CORE_PB, host, PYTHON)
        self.cmd(cmd="set_script", messages=[
            {"type": "core.netbar_info", "fields": {"netbar_id": VENUE, "netbar_token": TOKEN}},
            {"type": "core.http_svr_info", "fields": {"port": str(web_port)}}])


class WebServer:
    """The stand-in venue web server over testbed/web/site, recording every request."""

    def __init__(self, host, record):
        self.record = record
        self.proc = subprocess.Popen(
            [PYTHON, os.path.join(TESTBED_WEB, "venue_web.py"), "--host", host, "--port", "0",
             "--root", os.path.join(TESTBED_WEB, "site"), "--record", record],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])

    def reports(self):
        """The pages' reports, each as a dict of its query."""
        return harness.page_reports(self.record)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


class ProgramCase(unittest.TestCase):
    """A tallyra of its own with its stand-in servers, and what the cases ask of it."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tallyra-window-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.dir = os.path.join(self.tmp, "program")
        os.makedirs(os.path.join(self.dir, "config"))
        shutil.copy(TALLYRA, os.path.join(self.dir, "tallyra"))
        shutil.copytree(os.path.join(os.path.dirname(TALLYRA), "web-extensions"),
                        os.path.join(self.dir, "web-extensions"))
        self.host = own_loopback()
        self.web = WebServer(self.host, os.path.join(self.tmp, "record.jsonl"))
        self.addCleanup(self.web.close)
        self.core = CoreServer(self.host, self.web.port)
        self.addCleanup(self.core.close)
        self.proc = None

    def tearDown(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()  # the process this case started, by its id
            self.proc.wait()

    # ---- helpers ----

    def start(self, *args, settings=""):
        with open(os.path.join(self.dir, "config", "config.ini"), "w") as f:
            f.write("[config]\r\nserverip=%s\r\n%s" % (self.host, settings))
        env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1", GTK_IM_MODULE="gtk-im-context-simple")
        self.proc = subprocess.Popen([os.path.join(self.dir, "tallyra")] + list(args), cwd=self.tmp, env=env)

    def windows(self):
        """The shown windows of the program, by name."""
        found = {}
        for window in run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), ".*").split():
            found[run("xdotool", "getwindowname", window).strip()] = window
        return found

    def window(self, title):
        return wait_for(lambda: self.windows().get(title), "the window " + title)

    def setting(self, key):
        return harness.setting(os.path.join(self.dir, "config", "config.ini"), key)

    def report(self, what, **match):
        """The first report that has the given values, waited for."""
        def found():
            for r in self.web.reports():
                if all(r.get(k) == v for k, v in match.items()):
                    return r
            return None
        return wait_for(found, what)

    def wait_geometry(self, window, expected, what):
        wait_for(lambda: geometry(window) == expected, "%s: %s, not %s" % (what, expected, geometry(window)))

    def normal_rect(self):
        width, height = screen_size()
        return ((width - 1366) // 2, (height - 768) // 2, 1366, 768)


class DisplayWindow(ProgramCase):

    def test_full_screen_seat_map_gets_the_venue_and_is_full_then_esc_and_close_requests(self):
        self.start("kestrine")
        window = self.window(SEAT_MAP)
        self.wait_geometry(window, (0, 0) + screen_size(), "full screen")

        # The seat map of the venue, the token whole; the page learns that it is full screen,
        # and the reload after the first load shows it the value on loading.
        page = urllib.parse.urlsplit(self.report("the page's report", event="load")["page"])
        self.assertEqual(page.path, "/html/dorvel/view.html")
        self.assertEqual(urllib.parse.parse_qs(page.query), {
            "netbar_id": [str(VENUE)], "netbar_token": [TOKEN], "ipconfig": ["%s:%d" % (self.host, self.web.port)]})
        self.report("is_full written", event="set_is_full", is_full="true")
        self.report("the reload", event="load", load="2", is_full="true", bridge="function")
        self.assertEqual(self.setting("dorvel"), "1")

        # Esc leaves full screen for the normal window, centred; a second Esc does nothing.
        press(window, "Escape")
        self.wait_geometry(window, self.normal_rect(), "normal after Esc")
        self.report("is_full false", event="set_is_full", is_full="false")
        press(window, "Escape")
        time.sleep(0.5)
        self.assertIsNone(self.proc.poll())
        self.assertEqual(geometry(window), self.normal_rect())

        # The normal window ends on the first close request, writing dorvel "0".
        request_close(window)
        self.assertEqual(self.proc.wait(timeout=WAIT), 0)
        self.assertEqual(self.setting("dorvel"), "0")

    def test_a_close_request_in_full_screen_restores_first_and_the_second_ends(self):
        self.start(settings="dorvel=1\r\n")
        window = self.window(RANKING)  # the seat map chosen by the setting keeps this title
        self.wait_geometry(window, (0, 0) + screen_size(), "full screen")
        self.report("the page", event="load", page="/html/dorvel/view.html?netbar_id=%d&netbar_token=%s&ipconfig=%s"
                    % (VENUE, urllib.parse.quote(TOKEN, safe=""), urllib.parse.quote("%s:%d" % (self.host, self.web.port), safe=":")))
        request_close(window)
        self.wait_geometry(window, self.normal_rect(), "normal after the first close request")
        self.assertEqual(self.setting("dorvel"), "0")
        self.assertIsNone(self.proc.poll())
        request_close(window)
        self.assertEqual(self.proc.wait(timeout=WAIT), 0)

    def test_client_window_and_show_normal_from_the_page(self):
        self.start("client")
        window = self.window(RANKING)
        x, y, width, height = geometry(window)
        self.assertEqual((width, height), (1360, 768))
        self.report("the ranking board", event="load", load="2", is_full="false",
                    page="/html/rank/index.html?big_screen=0")
        self.assertEqual(self.setting("dorvel"), "0")
        request_close(window)
        self.assertEqual(self.proc.wait(timeout=WAIT), 0)

        # Full screen; a click in the page calls show_normal, which leaves it.
        self.start()
        window = self.window(RANKING)
        self.wait_geometry(window, (0, 0) + screen_size(), "full screen")
        self.report("the full-screen board", event="load", page="/html/rank/index.html?big_screen=1",
                    is_full="true", load="2")
        run("xdotool", "mousemove", "--sync", "200", "200", "click", "1")
        self.wait_geometry(window, self.normal_rect(), "normal after show_normal")
        self.report("is_full false", event="set_is_full", is_full="false", page="/html/rank/index.html?big_screen=1")
        self.assertIsNone(self.proc.poll())

    def test_f12_opens_the_web_inspector_in_a_window_of_its_own(self):
        self.start("client")
        window = self.window(RANKING)
        self.report("the page", event="load", load="2")
        # The key is pressed again while no inspector shows: a key sent while the window settles
        # may be lost.
        def inspector_shown():
            press(window, "F12")
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                shown = self.windows().get("DevTools")
                if shown:
                    return shown
                time.sleep(0.1)
            return None
        inspector = wait_for(inspector_shown, "the inspector's window")
        self.assertNotEqual(geometry(inspector)[2:], (1, 1))
        # Closing the inspector's window closes the inspector only.
        request_close(inspector)
        wait_for(lambda: "DevTools" not in self.windows(), "the inspector's window to close")
        self.assertIsNone(self.proc.poll())
        wait_for(lambda: RANKING in self.windows(), "the display window to stay")
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=WAIT), 0)


ABOUT = "关于 Vemora-排行榜"
ABOUT_SIZE = (360, 170)


class AboutBox(ProgramCase):
    """Alt+Space in the display window opens the window menu at its top-left corner; its one
    item shows the About box, modal and centred on the display window."""

    def open_menu(self, window):
        press(window, "alt+space")
        menu = self.window("menu")
        # At the window's corner, kept on the screen (the display is smaller than a normal window).
        x, y = (max(0, value) for value in geometry(window)[:2])
        wait_for(lambda: geometry(menu)[:2] == (x, y), "the menu at the window's corner %s, not %s"
                 % ((x, y), geometry(menu)[:2]))
        return menu

    def about(self, over):
        """The About box, waited for, and checked to be centred on the window `over`."""
        about = self.window(ABOUT)
        x, y, width, height = geometry(over)
        centred = (x + (width - ABOUT_SIZE[0]) // 2, y + (height - ABOUT_SIZE[1]) // 2) + ABOUT_SIZE
        self.wait_geometry(about, centred, "the About box centred on the display window")
        self.assertNotIn("menu", self.windows())
        return about

    def closed(self, what):
        wait_for(lambda: ABOUT not in self.windows(), what)

    def test_the_item_shows_the_box_which_holds_the_window_up_until_ok(self):
        self.start("client")
        window = self.window(RANKING)
        self.report("the page", event="load", load="2")

        menu = self.open_menu(window)
        x, y, width, _ = geometry(menu)
        run("xdotool", "mousemove", "--sync", str(x + width // 2), str(y + 13), "click", "1")
        about = self.about(window)

        # Modal: the display window's close request is dropped while the box is open.
        request_close(window)
        time.sleep(0.5)
        self.assertIsNone(self.proc.poll())
        self.assertIn(ABOUT, self.windows())

        # "确定" (bottom right) closes it.
        x, y, width, height = geometry(about)
        run("xdotool", "mousemove", "--sync", str(x + width - 16 - 44), str(y + height - 14 - 15), "click", "1")
        self.closed("the box to close on its button")

        # The window works as before: a close request ends the normal window.
        request_close(window)
        self.assertEqual(self.proc.wait(timeout=WAIT), 0)
        self.assertEqual(self.setting("dorvel"), "0")

    def test_keys_choose_the_item_and_close_the_box_and_a_quit_ends_the_program(self):
        self.start("kestrine")
        window = self.window(SEAT_MAP)
        full = (0, 0) + screen_size()
        self.wait_geometry(window, full, "full screen")
        self.report("the page", event="load", load="2")

        # Esc closes the menu without a choice.
        self.open_menu(window)
        run("xdotool", "key", "Escape")
        wait_for(lambda: "menu" not in self.windows(), "the menu to close")
        self.assertNotIn(ABOUT, self.windows())

        # The item's key; Esc then closes the box only: the window stays full screen.
        self.open_menu(window)
        run("xdotool", "key", "a")
        self.about(window)
        run("xdotool", "key", "Escape")
        self.closed("the box to close on Esc")
        time.sleep(0.3)
        self.assertEqual(geometry(window), full)

        # Down and Return; a close request to the box closes it.
        self.open_menu(window)
        run("xdotool", "key", "Down", "Return")
        request_close(self.about(window))
        self.closed("the box to close on a close request")

        # The window still takes its keys: Esc leaves full screen, and the menu and the box
        # follow it to its new place.
        press(window, "Escape")
        self.wait_geometry(window, self.normal_rect(), "normal after Esc")
        self.open_menu(window)
        run("xdotool", "key", "a")
        self.about(window)
        run("xdotool", "key", "Return")
        self.closed("the box to close on Return")

        # A quit while the box is open ends the program.
        self.open_menu(window)
        run("xdotool", "key", "a")
        self.about(window)
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(timeout=WAIT), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
