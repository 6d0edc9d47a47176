"""End-to-end runs of the tallyra program against the stand-in core server and venue web server.

Each case copies the program into a fresh program folder (it finds config/ and log/ beside
itself), points [config] serverip at a loopback address of the case's own, where the stand-in
core server listens on the fixed port 22201 and the stand-in venue web server on a free port,
starts the program and reads what it logged, wrote and fetched, and what the core server got.
Usage: tallyra_e2e.py <tallyra> <core_server.py> <its pb folder> <venue_web.py>
"""
import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

VENUE_WEB = os.path.abspath(sys.argv.pop(4))
CORE_PB = os.path.abspath(sys.argv.pop(3))
CORE_SERVER = os.path.abspath(sys.argv.pop(2))
TALLYRA = os.path.abspath(sys.argv.pop(1))
PYTHON = sys.executable

RANKING = "Vemora-排行榜"
SEAT_MAP = "Vemora-机位图"
TOKEN = "t&k=1 #x"


def own_loopback():
    """A loopback address of this process's own, a new one for each call."""
    return harness.own_loopback_address(32)


def crc_hex(data):
    return "%08X" % (zlib.crc32(data) & 0xFFFFFFFF)


def tallyra_processes(folder):
    """Ids of the processes that run the folder's tallyra (also after its file was replaced)."""
    program = os.path.join(folder, "tallyra")
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % entry)
        except OSError:
            continue
        if exe.endswith(" (deleted)"):
            exe = exe[: -len(" (deleted)")]
        if exe in (program, program + ".~tmp"):
            found.append(int(entry))
    return found


def arguments(pid):
    """The arguments of a process after its program path (None once it has gone)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")[1:-1]
    except OSError:
        return None


def end_process(pid):
    """Ends a process that a case caused to start (found by its executable) and reaps it."""
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return
    try:
        os.waitpid(pid, 0)  # a child of ours through the subreaper
    except ChildProcessError:
        wait_until(lambda: not os.path.exists("/proc/%d/exe" % pid) or not os.readlink("/proc/%d/exe" % pid),
                   "process %d to end" % pid)


class CoreServer(harness.CoreServer):
    def __init__(self, host, script):
        super().__init__(CORE_SERVER, CORE_PB, host, PYTHON)
        self.cmd(cmd="set_script", messages=script)

    def frames(self, type_name):
        return self.cmd(cmd="frames", type=type_name)["frames"]


class VenueWeb:
    def __init__(self, host, root, record):
        self.proc = subprocess.Popen([PYTHON, VENUE_WEB, "--host", host, "--port", "0", "--root", root,
                                      "--record", record], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])
        self.record = record

    def requests(self):
        return harness.recorded_requests(self.record)

    def list_requests(self):
        return harness.recorded_requests(self.record, "/big_screen/big_screen.xml")

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


class Tallyra(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Programs that the executor starts are orphans; they come to this process to be reaped.
        ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tallyra-e2e-")
        self.dir = os.path.join(self.tmp, "program")
        self.site = os.path.join(self.tmp, "site")
        os.makedirs(os.path.join(self.dir, "config"))
        os.makedirs(os.path.join(self.site, "big_screen"))
        shutil.copy(TALLYRA, os.path.join(self.dir, "tallyra"))
        self.host = own_loopback()
        self.web = VenueWeb(self.host, self.site, os.path.join(self.tmp, "record.jsonl"))
        self.serve_list([])
        self.core = None
        self.running = []

    def tearDown(self):
        for proc in self.running:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if proc.stderr:
                proc.stderr.close()
        for pid in tallyra_processes(self.dir):
            end_process(pid)
        self.web.close()
        if self.core:
            self.core.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- helpers ----

    def start_core(self, script=None):
        if script is None:
            script = [{"type": "core.netbar_info", "fields": {"netbar_id": 4711, "netbar_token": TOKEN}},
                      {"type": "core.http_svr_info", "fields": {"port": str(self.web.port)}}]
        self.core = CoreServer(self.host, script)

    def settings(self, text):
        with open(os.path.join(self.dir, "config", "config.ini"), "w", encoding="utf-8") as f:
            f.write("[config]\r\nserverip=%s\r\n%s" % (self.host, text))

    def setting(self, key):
        return harness.setting(os.path.join(self.dir, "config", "config.ini"), key)

    def serve_list(self, entries):
        xml = '<?xml version="1.0" encoding="utf-8"?>\r\n<filelist>\r\n'
        for name, url, crc in entries:
            xml += '  <file name="%s" url="%s" crc="%s" time="5a0b3c1d" del="0" ver="1.0.0.2"/>\r\n' % (name, url, crc)
        with open(os.path.join(self.site, "big_screen", "big_screen.xml"), "w") as f:
            f.write(xml + "</filelist>\r\n")

    def site_file(self, path, data):
        full = os.path.join(self.site, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    def program_file(self, path, data=None):
        full = os.path.join(self.dir, path)
        if data is not None:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
            return None
        with open(full, "rb") as f:
            return f.read()

    def log(self):
        # The log is GBK text.
        text = ""
        for path in sorted(glob.glob(os.path.join(self.dir, "log", "tallyra-*.log"))):
            with open(path, "rb") as f:
                text += f.read().decode("gbk", "replace")
        return text

    def log_bytes(self):
        data = b""
        for path in sorted(glob.glob(os.path.join(self.dir, "log", "tallyra-*.log"))):
            with open(path, "rb") as f:
                data += f.read()
        return data

    def wait_log(self, text, count=1):
        wait_until(lambda: self.log().count(text) >= count, "log line " + text + "\n" + self.log())

    def start(self, *args, display=None):
        # Without a display: the program runs headless and logs what its window would show
        # (the window on the screen has tests of its own, tests/tallyra_window).
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        if display is not None:
            env["DISPLAY"] = display
        proc = subprocess.Popen([os.path.join(self.dir, "tallyra")] + list(args), cwd=self.tmp, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.running.append(proc)
        return proc

    def stop(self, proc):
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=30), 0, proc.stderr.read())

    def clear_run(self):
        open(self.web.record, "w").close()
        for path in glob.glob(os.path.join(self.dir, "log", "tallyra-*.log")):
            os.remove(path)

    # ---- cases ----

    def test_each_mode_shows_its_page_and_title_and_writes_dorvel(self):
        self.start_core()
        seat_map = "/html/dorvel/view.html?netbar_id=4711&netbar_token=***&ipconfig=%s:%d" % (self.host, self.web.port)
        ranking = "/html/rank/index.html?big_screen="
        cases = [
            ((), "", RANKING, ranking + "1", "0", True),
            ((), "dorvel=1\r\n", RANKING, seat_map, "1", True),
            ((), "dorvel=seat\r\n", RANKING, ranking + "1", "0", True),
            ((), "dorvel=座位\r\n", RANKING, ranking + "1", "0", True),
            (("client",), "dorvel=1\r\n", RANKING, ranking + "0", "0", False),
            (("kestrine",), "", SEAT_MAP, seat_map, "1", True),
            (("kestrine", "x"), "dorvel=1\r\n", SEAT_MAP, ranking + "1", "0", True),
            (("other",), "dorvel=1\r\n", RANKING, ranking + "1", "0", True),
        ]
        for args, settings, title, page, dorvel, updates in cases:
            with self.subTest(args=args, settings=settings):
                self.clear_run()
                self.settings(settings)
                announced = len(self.core.frames("session_type"))
                proc = self.start(*args)
                self.wait_log("show page[")
                log = self.log()
                self.assertIn("info [window title[%s]]" % title, log)
                self.assertIn("info [show page[http://%s:%d%s]]" % (self.host, self.web.port, page), log)
                self.assertIn("info [rec netbar_info ok:]", log)
                dorvel_setting = settings[len("dorvel="):].strip()
                if dorvel_setting and not dorvel_setting.isdigit():
                    # The setting is named in its line, in GBK as every line.
                    harness.assert_logged_in_gbk(self, self.log_bytes(), "dorvel[%s] is no number" % dorvel_setting)
                self.assertNotIn("t&k", log)
                self.assertEqual(self.setting("dorvel"), dorvel)
                self.assertIn("info [window size[%s]]" % ("maximized" if args != ("client",) else "1360x768"), log)
                types = [f["fields"]["type"] for f in self.core.frames("session_type")[announced:]]
                self.assertEqual(types, ["tallyra_session"])
                if updates:
                    # The display list is fetched as soon as the web port is known.
                    wait_until(lambda: self.web.list_requests(), "the display list")
                    self.wait_log("info [[update] over]")
                else:
                    time.sleep(1.0)
                    self.assertEqual(self.web.list_requests(), [])
                    self.assertNotIn("[update] start auto update", self.log())
                self.stop(proc)
                self.assertIn("info [stop connector[tallyra %s 22201]...]" % self.host, self.log())
        lines = [f for f in self.core.frames("log_message") if f["file_name"] == "tallyra"]
        self.assertTrue(lines, "no log line reached the core server")

    def test_a_server_named_in_chinese_is_logged_in_gbk(self):
        # Nothing answers under the name: the attempts name it in the log.
        self.settings("")
        with open(os.path.join(self.dir, "config", "config.ini"), "w", encoding="utf-8") as f:
            f.write("[config]\r\nserverip=服务器\r\n")
        proc = self.start()
        self.wait_log("connect server[服务器 22201]")
        self.stop(proc)
        for text in ("connect main server[服务器]...", "connect server[服务器 22201]"):
            with self.subTest(text=text):
                harness.assert_logged_in_gbk(self, self.log_bytes(), text)

    def test_a_display_that_cannot_be_opened_is_named_and_the_board_runs_headless(self):
        self.start_core()
        self.settings("")
        proc = self.start(display="no-such-display")
        self.wait_log("show page[")
        proc.send_signal(signal.SIGTERM)
        code = proc.wait(timeout=30)
        err = proc.stderr.read().decode("utf-8", "replace")
        self.assertEqual(code, 0, err)
        self.assertIn('the window system DISPLAY="no-such-display" cannot be reached\n', err)

    def test_changed_display_files_are_downloaded_checked_and_replaced_within_the_folder(self):
        self.start_core()
        self.settings("")
        outside = os.path.join(self.tmp, "outside.txt")
        with open(outside, "wb") as f:
            f.write(b"sentinel")
        self.program_file("big_screen/rank.png", b"old picture")
        self.program_file("big_screen/same.txt", b"same")
        new_picture = b"\x89PNG new picture"
        self.site_file("files/rank.png", new_picture)
        self.site_file("files/same.txt", b"same")
        self.site_file("files/evil.txt", b"evil")
        self.serve_list([
            ("%root%\\big_screen\\rank.png", "files/rank.png", crc_hex(new_picture)),
            ("%root%/big_screen/same.txt", "files/same.txt", crc_hex(b"same")),
            ("%root%/../outside.txt", "files/evil.txt", crc_hex(b"evil")),
            ("%root%\\..\\outside.txt", "files/evil.txt", crc_hex(b"evil")),
            (outside, "files/evil.txt", crc_hex(b"evil")),
        ])
        proc = self.start("kestrine")
        self.wait_log("info [[update] over]")
        self.assertEqual(self.program_file("big_screen/rank.png"), new_picture)
        self.assertEqual(self.program_file("big_screen/same.txt"), b"same")
        with open(outside, "rb") as f:
            self.assertEqual(f.read(), b"sentinel")
        fetched = [r["path"] for r in self.web.requests()]
        self.assertIn("/files/rank.png", fetched)
        self.assertNotIn("/files/same.txt", fetched)
        log = self.log()
        self.assertIn("error [[update] refuse file name[%root%/../outside.txt]]", log)
        self.assertIn("error [[update] refuse file name[%root%\\..\\outside.txt]]", log)
        self.assertEqual(glob.glob(os.path.join(self.dir, "**", "*.~tmp"), recursive=True), [])
        self.assertFalse(os.path.exists(os.path.join(self.dir, "UpdateTemp")))
        self.stop(proc)

        # A download whose bytes do not match the list's CRC-32 replaces nothing.
        self.clear_run()
        self.site_file("files/rank.png", b"tampered picture")
        self.program_file("big_screen/rank.png", b"old picture")
        proc = self.start("kestrine")
        self.wait_log("info [[update] over]")
        self.assertIn("crc not equal", self.log())
        self.assertEqual(self.program_file("big_screen/rank.png"), b"old picture")
        self.stop(proc)

    def test_a_new_tallyra_restarts_the_program_through_its_executor(self):
        self.start_core()
        self.settings("")
        with open(TALLYRA, "rb") as f:
            new_program = f.read() + b"\n-- build 2 --\n"
        self.site_file("files/tallyra", new_program)
        self.serve_list([("%root%/tallyra", "files/tallyra", crc_hex(new_program))])
        old = self.start()
        self.assertEqual(old.wait(timeout=60), -signal.SIGKILL, self.log())
        # The executor ends and the new tallyra runs without arguments.
        # An ending executor may read with no arguments for a moment: wait until one tallyra is left.
        def only_the_new_one():
            running = tallyra_processes(self.dir)
            return running if len(running) == 1 and arguments(running[0]) == [] else None
        new = wait_until(only_the_new_one, "the executor to end and the new tallyra to run")
        time.sleep(0.5)
        self.assertEqual(tallyra_processes(self.dir), new)
        self.assertEqual(self.program_file("tallyra"), new_program)
        log = self.log()
        self.assertIn("info [[update] start auto update params...]", log)
        self.assertIn("info [[update] run auto update executor[auto_update]]", log)
        # The new program runs from the new file and finds its list current.
        self.wait_log("info [[update] over]", count=2)
        self.assertEqual(self.log().count("info [[update] download files...]"), 1)

    def test_the_executor_ends_only_a_tallyra_of_ours(self):
        self.settings("")  # nothing listens: the programs keep trying
        other = os.path.join(self.tmp, "other")
        os.makedirs(other)
        shutil.copy("/bin/sleep", os.path.join(other, "tallyra"))
        shutil.copy("/bin/sleep", os.path.join(self.dir, "glimmet"))
        foreign_tallyra = subprocess.Popen([os.path.join(other, "tallyra"), "60"])
        ours_not_tallyra = subprocess.Popen([os.path.join(self.dir, "glimmet"), "60"])
        gone = subprocess.Popen(["/bin/true"])
        gone.wait()
        self.running += [foreign_tallyra, ours_not_tallyra]
        dummy = self.start("client")
        wait_until(lambda: tallyra_processes(self.dir) == [dummy.pid], "the dummy tallyra")

        for target in [str(foreign_tallyra.pid), str(ours_not_tallyra.pid), str(gone.pid), "abc", str(os.getpid())]:
            with self.subTest(target=target):
                executor = self.start("auto_update", target)
                self.assertEqual(executor.wait(timeout=30), 0)
                self.assertIsNone(foreign_tallyra.poll())
                self.assertIsNone(ours_not_tallyra.poll())
                self.assertIsNone(dummy.poll())
                self.assertEqual(tallyra_processes(self.dir), [dummy.pid])
        self.assertIn("info [[update] run auto update executor[auto_update]]", self.log())

        # The dummy is a tallyra of ours: it is ended and tallyra starts again.
        executor = self.start("auto_update", str(dummy.pid))
        self.assertEqual(executor.wait(timeout=30), 0)
        self.assertEqual(dummy.wait(timeout=10), -signal.SIGKILL)
        wait_until(lambda: [p for p in tallyra_processes(self.dir) if arguments(p) == []], "the new tallyra")
        self.assertIsNone(foreign_tallyra.poll())
        self.assertIsNone(ours_not_tallyra.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
