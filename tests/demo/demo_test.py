#!/usr/bin/env python3
"""scripts/demo ends everything it started, however it ends: after each way of ending, no
process that the demo started is left (its stand-ins, the console and whatever the console
started from the demo's program folder, the page processes), and the program folder is gone.
Its console is its own (a console the user runs does not take its start), and a console that
ends before the demo is done fails the demo, in the demo's own words at every step of a run
without a display. The demos of tallyra and hubrello show their pages, and the X server a demo
starts for itself leaves every other server alone.

The demo runs with the given build folder (it builds nothing there when nothing is missing), on
the display of private_display.sh and in the network of private_network.sh: its stand-ins listen
on their fixed addresses. The processes of one run are told apart by a variable of their
environment, which every process started below the demo inherits.
Usage: demo_test.py <source tree> <build folder>
"""
import contextlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

ROOT = os.path.abspath(sys.argv.pop(1))
BUILD = os.path.abspath(sys.argv.pop(1))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from harness import wait_until  # noqa: E402

MARK = "TOVIK_DEMO_TEST_RUN"
HOST, ACCOUNT, PASSWORD = "127.0.0.2", "demo", "demo123"
# The sample home page's buttons: 30 px high, 8 px apart, from 56 px below the top and 16 px
# from the left of the page; "print a receipt" is the fifth.
RECEIPT_BUTTON = (16 + 110, 56 + 4 * 38 + 15)


def marked_processes(mark):
    """{pid: command line} of the processes whose environment carries the mark."""
    found = {}
    needle = ("%s=%s" % (MARK, mark)).encode()
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if needle not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % name, "rb") as f:
                found[int(name)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
    return found


def program_of(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=60).stdout.split()


def geometry(window):
    """(x, y, width, height) of a window, None once it is gone."""
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                           timeout=60).stdout.split()
    values = dict(line.split("=", 1) for line in shell)
    try:
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
    except KeyError:
        return None


def visible_windows(pid):
    return xdotool("search", "--onlyvisible", "--pid", pid)


class DemoRun:
    """One run of scripts/demo on the test's display, its output in files."""

    def __init__(self, tmp, before=None):
        """`before(env)` runs before the demo starts, with the environment the demo will get
        (the user's runtime folder is tmp/run)."""
        self.mark = uuid.uuid4().hex
        self.tmp = tmp
        run_dir = os.path.join(tmp, "run")
        os.mkdir(run_dir, 0o700)
        env = dict(os.environ, TOVIK_BUILD_DIR=BUILD, XDG_RUNTIME_DIR=run_dir, TMPDIR=tmp,
                   GTK_IM_MODULE="gtk-im-context-simple")
        if before:
            before(dict(env))
        env[MARK] = self.mark
        self.out = open(os.path.join(tmp, "out.txt"), "w+")
        self.err = open(os.path.join(tmp, "err.txt"), "w+")
        self.proc = subprocess.Popen([os.path.join(ROOT, "scripts", "demo")], env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=self.err)
        self.console = None

    def programs(self, name):
        """Processes of the run whose program is `name` in the demo's program folder."""
        return [pid for pid in marked_processes(self.mark)
                if program_of(pid).endswith("/program/" + name)]

    def wait_console(self):
        pids = wait_until(lambda: self.programs("console") or self.proc.poll() is not None, "the console")
        self.check_running()
        self.console = pids[0]

        def logon():
            # Only a window of this console: the search may also give another console's.
            return [window for window in xdotool("search", "--onlyvisible", "--pid", self.console, "--name", "Vemora")
                    if xdotool("getwindowpid", window) == [str(self.console)]]

        return wait_until(logon, "the logon window")[0]

    def check_running(self):
        if self.proc.poll() is not None:
            raise AssertionError("the demo ended early: %s" % self.output())

    def log_on(self):
        logon = self.wait_console()
        x, y, _, _ = wait_until(lambda: geometry(logon), "the logon window's place")
        xdotool("mousemove", x + 162, y + 153, "click", 1)
        xdotool("type", "--delay", 40, HOST)
        xdotool("key", "Tab")
        xdotool("type", "--delay", 40, ACCOUNT)
        xdotool("key", "Tab")
        xdotool("type", "--delay", 40, PASSWORD)
        xdotool("key", "Return")

        def main_window():
            for window in visible_windows(self.console):
                place = geometry(window)
                if place and place[2] >= 1000:
                    return place
            return None

        return wait_until(main_window, "the main window")

    def print_receipt(self, main):
        """Clicks the home page's receipt button until `print` runs (the page may still load)."""
        x, y = main[0] + RECEIPT_BUTTON[0], main[1] + RECEIPT_BUTTON[1]

        def started():
            found = self.programs("print")
            if not found:
                xdotool("mousemove", x, y, "click", 1)
                self.check_running()
            return found

        return wait_until(started, "the receipt program")[0]

    def stuck_receipt_program(self, main):
        """A receipt program that takes no SIGTERM: one caught running and stopped (SIGSTOP)."""

        def stopped():
            pid = self.print_receipt(main)
            os.kill(pid, signal.SIGSTOP)
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().rpartition(")")[2].split()[0] == "T" and pid
            except OSError:
                return None

        return wait_until(stopped, "a receipt program to stop")

    def exit_from_tray(self):
        """Right-clicks the tray icon and takes the menu's last item, "退出"."""
        # The tray host embeds the icon when it gets to it, and sizes it: on a busy machine that
        # can come after the main window and the receipt.
        seen = {}

        def icon():
            seen.clear()
            seen.update((window, geometry(window)) for window in visible_windows(self.console))
            return [place for place in seen.values() if place and place[2] <= 64 and place[3] <= 64]

        try:
            x, y, w, h = wait_until(icon, "the tray icon")[0]
        except AssertionError:
            raise AssertionError("the tray icon is not on the screen; the console's windows: %s" % seen)
        windows = list(seen)
        xdotool("mousemove", x + w // 2, y + h // 2, "click", 3)
        menu = wait_until(lambda: [geometry(n) for n in visible_windows(self.console) if n not in windows],
                          "the tray menu")
        x, y, w, h = menu[0]
        xdotool("mousemove", x + w // 2, y + h - 13, "click", 1)

    def finish(self):
        """The demo's exit status; a demo the case left running is ended first (SIGTERM, then
        SIGKILL), and so is any process of the run that is still there after that (so that
        the next case finds the addresses free)."""
        try:
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
            return self.proc.wait(timeout=120)
        finally:
            self.out.close()
            self.err.close()

    def end_leftovers(self):
        for pid in marked_processes(self.mark):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def output(self):
        with open(self.err.name) as f:
            return f.read()


class UsersConsole:
    """A console the user already runs (as the README's table starts it), from a program
    folder of its own, in the user's runtime folder: it holds the console's single instance
    there."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.proc = None

    def __call__(self, env):
        folder = os.path.join(self.tmp, "users")
        os.makedirs(os.path.join(folder, "skin"))
        shutil.copy(os.path.join(BUILD, "bin", "console"), folder)
        shutil.copy(os.path.join(BUILD, "bin", "skin", "consoleskin.zip"), os.path.join(folder, "skin"))
        env = dict(env, XDG_CONFIG_HOME=os.path.join(folder, "xdg"), WEBKIT_DISABLE_COMPOSITING_MODE="1")
        self.proc = subprocess.Popen([os.path.join(folder, "console")], cwd=folder, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.proc.poll() is not None or
                   xdotool("search", "--onlyvisible", "--pid", self.proc.pid, "--name", "Vemora"),
                   "the user's console")
        if self.proc.poll() is not None:
            raise AssertionError("the user's console ended: %s" % self.proc.returncode)

    def end(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
        if self.proc:
            self.proc.wait()


def display_number():
    return int(os.environ["DISPLAY"].lstrip(":").split(".")[0])


@contextlib.contextmanager
def lower_displays_held():
    """Holds, in this test's network namespace, the abstract sockets of every display number
    below the test's own display. An X server started here that picked its number itself would
    then take the test's display: its abstract socket lies outside this namespace, so only its
    socket file says that it is in use."""
    held = []
    try:
        for number in range(display_number()):
            s = socket.socket(socket.AF_UNIX)
            s.bind("\0/tmp/.X11-unix/X%d" % number)
            s.listen(1)
            held.append(s)
        yield
    finally:
        for s in held:
            s.close()


def reachable(display):
    return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60).returncode == 0


def run_demo_without_display(tmp, *args, during=None):
    """scripts/demo with ARGS and no display, to its end (`during(mark)` runs while it runs);
    its exit status and its output. Every process of the run is ended afterwards."""
    mark = uuid.uuid4().hex
    run_dir = os.path.join(tmp, "run")
    os.mkdir(run_dir, 0o700)
    env = dict(os.environ, TOVIK_BUILD_DIR=BUILD, XDG_RUNTIME_DIR=run_dir, TMPDIR=tmp)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env[MARK] = mark
    out_path = os.path.join(tmp, "out.txt")
    try:
        with open(out_path, "w+") as out:
            proc = subprocess.Popen([os.path.join(ROOT, "scripts", "demo")] + list(args), env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            try:
                if during:
                    during(mark)
                code = proc.wait(timeout=300)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
    finally:
        for pid in marked_processes(mark):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    with open(out_path) as f:
        return code, f.read()


def hold(address):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(address)
    s.listen(1)
    return s


class DemoLeavesNothing(unittest.TestCase):
    # (how the demo ends, the demo's exit status)
    CASES = [
        ("escape at the logon window", 0),
        ("the tray menu's exit after a receipt", 0),
        ("SIGINT while a receipt program hangs", 130),
        ("SIGTERM", 143),
        ("SIGHUP", 129),
        ("the web API's address is taken", 1),
        # The demo's console is not handed over to a console the user already runs.
        ("SIGTERM beside the user's running console", 143),
        # A console that ends before the demo is done ends the demo with a failure.
        ("SIGKILL to the demo's console", 1),
    ]

    def test_every_way_of_ending_leaves_no_process_and_no_folder(self):
        trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                   "--height", "32", "--SetDockType", "false"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(trayer.wait)
        self.addCleanup(trayer.terminate)
        for how, status in self.CASES:
            with self.subTest(how), tempfile.TemporaryDirectory() as tmp:
                held = hold(("127.0.0.1", 18081)) if "address is taken" in how else None
                users = UsersConsole(tmp) if "user's running console" in how else None
                try:
                    demo = DemoRun(tmp, users)
                    try:
                        self.run_case(demo, how, status)
                    finally:
                        demo.end_leftovers()
                    if users:
                        self.assertIsNone(users.proc.poll(), "the user's console ended")
                finally:
                    if users:
                        users.end()
                    if held:
                        held.close()

    def run_case(self, demo, how, status):
        try:
            seen = self.end_demo(demo, how)
        finally:
            code = demo.finish()
        self.assertGreater(seen, 0)
        left = {}

        def nothing_left():
            left.clear()
            left.update(marked_processes(demo.mark))
            return not left

        try:
            wait_until(nothing_left, "the demo's processes to end", bound=20)
        except AssertionError:
            self.fail("left behind: %s" % left)
        self.assertEqual([n for n in os.listdir(demo.tmp) if n.startswith("tovik-demo.")], [])
        errors = demo.output()
        self.assertEqual(code, status, errors)
        self.assertNotIn("Traceback", errors)

    def end_demo(self, demo, how):
        """Runs the demo to the case's end; returns how many of its processes ran at that point."""
        if "address is taken" in how:
            # The venue stand-in starts first and must be ended; the web API's stand-in cannot listen.
            wait_until(lambda: demo.proc.poll() is not None or
                       any("venue_web.py" in c for c in marked_processes(demo.mark).values()), "the venue stand-in")
            seen = len(marked_processes(demo.mark))
            demo.proc.wait(timeout=120)
            errors = demo.output()
            self.assertIn("the stand-in web API (127.0.0.1:18081) did not start", errors)
            self.assertIn("127.0.0.1:18081 is already in use (another demo or program?)", errors)
            return seen
        if how.startswith("the tray"):
            demo.print_receipt(demo.log_on())
            # The sample receipt page finishes the flow: the receipt program ends by itself.
            wait_until(lambda: not demo.programs("print"), "the receipt program to end by itself")
            seen = len(marked_processes(demo.mark))
            demo.exit_from_tray()
        elif how.startswith("SIGKILL"):
            demo.wait_console()
            seen = len(marked_processes(demo.mark))
            os.kill(demo.console, signal.SIGKILL)
            demo.proc.wait(timeout=120)
            self.assertIn("demo: the console was ended by signal 9 (KILL) before the demo was done", demo.output())
            return seen
        elif how.startswith("SIGINT"):
            demo.stuck_receipt_program(demo.log_on())
            seen = len(marked_processes(demo.mark))
            os.kill(demo.proc.pid, signal.SIGINT)
        else:
            logon = demo.wait_console()
            seen = len(marked_processes(demo.mark))
            if how.startswith("escape"):
                x, y, _, _ = wait_until(lambda: geometry(logon), "the logon window's place")
                xdotool("mousemove", x + 162, y + 153, "click", 1)
                xdotool("key", "Escape")
            else:
                os.kill(demo.proc.pid, getattr(signal, how.split()[0]))
        demo.proc.wait(timeout=120)
        return seen


class DemoOfTheOtherPrograms(unittest.TestCase):
    """`scripts/demo tallyra` and `scripts/demo hubrello` without a display: each program finds
    the stand-in core server through its settings and shows the venue web server's page."""

    # (program, what the venue web server must have served, what the program's log must hold)
    CASES = [
        ("tallyra", "/html/rank/index.html", "info [rec netbar_info ok:]"),
        ("hubrello", "/html/console/html/message.html",
         "html/console/html/message.html] done.]"),
    ]

    def test_each_shows_its_page_from_the_stand_in_venue(self):
        shots = os.path.join(BUILD, "demo")
        own_display = os.environ["DISPLAY"]
        own_socket = "/tmp/.X11-unix/X%d" % display_number()
        for program, page, logged in self.CASES:
            with self.subTest(program), tempfile.TemporaryDirectory() as tmp:
                # A picture of an earlier run must neither pass for this one's nor stay.
                shutil.rmtree(shots, ignore_errors=True)
                os.makedirs(shots)
                with open(os.path.join(shots, "stale.png"), "wb") as f:
                    f.write(b"stale")
                before = os.stat(own_socket).st_ino
                with lower_displays_held():
                    code, out = run_demo_without_display(tmp, program)
                self.assertEqual(code, 0, out)
                self.assertIn('"path": "%s"' % page, out)
                self.assertIn(logged, out)
                self.assertIn("%s ended with exit code 0" % program, out)
                self.assertEqual(sorted(os.listdir(shots)), [program + ".png"])
                self.assertTrue(os.path.getsize(os.path.join(shots, program + ".png")) > 0)
                if program == "tallyra":
                    # Its 1360 x 768 window lies wholly on the virtual screen (the demo fails otherwise).
                    self.assertRegex(out, r"tallyra's window: 1360x768 at \d+,\d+ on the \d+x\d+ screen")
                # The demo's X server left the test's own alone: same socket file, reachable from
                # this network namespace.
                self.assertEqual(os.stat(own_socket).st_ino, before, "the test's display lost its socket file")
                self.assertTrue(reachable(own_display), "the test's display cannot be reached after the demo")


class DemoWithoutDisplayTellsAnEndedConsole(unittest.TestCase):
    """Without a display the demo drives the console itself: a console killed at any step of it
    is told in the demo's own words, and a display that cannot be reached ends the demo at once."""

    # When the console is killed: once it runs; once its logon window shows, at once and after a
    # while (the demo is then typing the logon).
    MOMENTS = [("once it runs", None), ("as its window shows", 0.0), ("0.6 s after its window shows", 0.6),
               ("2 s after its window shows", 2.0)]

    def test_a_console_killed_at_any_step_fails_the_demo_in_its_words(self):
        for moment, after_window in self.MOMENTS:
            with self.subTest(moment), tempfile.TemporaryDirectory() as tmp:
                def kill_console(mark):
                    def console():
                        return [pid for pid in marked_processes(mark) if program_of(pid).endswith("/program/console")]

                    pid = wait_until(console, "the demo's console")[0]
                    if after_window is not None:
                        with open("/proc/%d/environ" % pid, "rb") as f:
                            env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
                        display = env[b"DISPLAY"].decode()
                        wait_until(lambda: subprocess.run(
                            ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "Vemora"],
                            env=dict(os.environ, DISPLAY=display), capture_output=True, timeout=60).stdout.strip(),
                            "the console's logon window")
                        time.sleep(after_window)
                    os.kill(pid, signal.SIGKILL)

                code, out = run_demo_without_display(tmp, during=kill_console)
                self.assertEqual(code, 1, out)
                self.assertIn("demo: the console was ended by signal 9 (KILL) before the demo was done", out)
                for noise in ("X Error", "unbound variable", "Killed", "Traceback"):
                    self.assertNotIn(noise, out)

    def test_a_display_that_cannot_be_reached_ends_the_demo(self):
        # A number with no socket file: in this network namespace nothing answers on it.
        number = next(n for n in range(4000, 5000) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        with tempfile.TemporaryDirectory() as tmp:
            run_dir = os.path.join(tmp, "run")
            os.mkdir(run_dir, 0o700)
            env = dict(os.environ, TOVIK_BUILD_DIR=BUILD, XDG_RUNTIME_DIR=run_dir, TMPDIR=tmp,
                       DISPLAY=":%d" % number)
            env.pop("WAYLAND_DISPLAY", None)
            done = subprocess.run([os.path.join(ROOT, "scripts", "demo"), "tallyra"], env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn('demo: the display DISPLAY=":%d" cannot be reached' % number, done.stderr)


if __name__ == "__main__":
    unittest.main()
