"""The programs started without a window system to show windows on.

Each case copies one program into a fresh program folder (it finds config/, log/ and Dump/
beside itself), starts it with DISPLAY and WAYLAND_DISPLAY unset (or naming no display, or one
that cannot be opened) and checks its standard error, its exit code, its log, that it left no
crash report and that config/ is as it was. The programs that need windows tell why they have
none and end with exit code 1; tallyra runs headless and says nothing of a display.
Usage: no_display_e2e.py <console> <print> <glimmet> <hubrello> <tallyra>
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from harness import todays_log, wait_until  # noqa: E402

TALLYRA = os.path.abspath(sys.argv.pop(5))
HUBRELLO = os.path.abspath(sys.argv.pop(4))
GLIMMET = os.path.abspath(sys.argv.pop(3))
PRINT = os.path.abspath(sys.argv.pop(2))
CONSOLE = os.path.abspath(sys.argv.pop(1))

NONE_NAMED = "neither DISPLAY nor WAYLAND_DISPLAY names a window system\n"

# What each program that needs windows says, and the log it says it in (the console has no
# log file of its own).
NEEDS_WINDOWS = [
    (CONSOLE, "the console needs a window system", None),
    (PRINT, "the receipt page cannot be shown", "web_print"),
    (GLIMMET, "the page window needs a window system", "glimmet"),
    (HUBRELLO, "the message centre needs a window system", "console_sarvello"),
]

# The display settings a program is started with, and the line that tells what is wrong with
# them.
DISPLAYS = [
    ({}, NONE_NAMED),
    ({"DISPLAY": ""}, NONE_NAMED),
    ({"DISPLAY": "no-such-display"}, 'the window system DISPLAY="no-such-display" cannot be reached\n'),
]

CONFIG = "[config]\r\nserverip=%s\r\n"


class NoDisplay(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="no-display-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.runs = 0

    def program_folder(self, program):
        """A fresh folder with the program and a config/config.ini whose core server is an
        address of the test's own; the folder and the settings file's bytes."""
        self.runs += 1
        folder = os.path.join(self.tmp, "run%d" % self.runs)
        os.makedirs(os.path.join(folder, "config"))
        shutil.copy(program, folder)
        settings = (CONFIG % harness.own_loopback_address(100)).encode()
        with open(os.path.join(folder, "config", "config.ini"), "wb") as f:
            f.write(settings)
        return folder, settings

    def environment(self, displays):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(displays)
        # Per-user files, if a program wrote any, stay in the test's folder.
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env[name] = os.path.join(self.tmp, name.lower())
        return env

    def assert_left_alone(self, folder, settings):
        self.assertEqual(os.listdir(os.path.join(folder, "config")), ["config.ini"])
        with open(os.path.join(folder, "config", "config.ini"), "rb") as f:
            self.assertEqual(f.read(), settings)
        self.assertFalse(os.path.exists(os.path.join(folder, "Dump")), "a crash report was written")

    def test_a_program_that_needs_windows_says_it_has_no_display_and_ends_with_1(self):
        for program, need, log_name in NEEDS_WINDOWS:
            name = os.path.basename(program)
            for displays, cause in DISPLAYS:
                with self.subTest(program=name, displays=displays):
                    folder, settings = self.program_folder(program)
                    run = subprocess.run([os.path.join(folder, name)], cwd=self.tmp, env=self.environment(displays),
                                         stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                    err = run.stderr.decode("utf-8", "replace")
                    self.assertEqual(err, cause + "%s: no display: %s\n" % (name, need))
                    self.assertEqual(run.returncode, 1, err)
                    self.assertEqual(run.stdout, b"")
                    if log_name:
                        self.assertIn("error [no display: %s]" % need, todays_log(folder, log_name))
                    self.assert_left_alone(folder, settings)

    def test_tallyra_runs_headless_and_says_nothing_of_a_display(self):
        folder, settings = self.program_folder(TALLYRA)
        proc = subprocess.Popen([os.path.join(folder, "tallyra")], cwd=self.tmp, env=self.environment({}),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # Without a core server the window shows no page; it has its title and look.
            wait_until(lambda: "info [window title[" in todays_log(folder, "tallyra", "gbk") or proc.poll() is not None,
                       "tallyra's headless window")
            self.assertIsNone(proc.poll(), "tallyra ended without a display")
            proc.send_signal(signal.SIGTERM)
            out, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertEqual(err, b"")
        self.assertEqual(out, b"")
        self.assertEqual(proc.returncode, 0)
        self.assertIn("info [window title[Vemora-排行榜]]", todays_log(folder, "tallyra", "gbk"))
        self.assert_left_alone(folder, settings)


if __name__ == "__main__":
    unittest.main()
