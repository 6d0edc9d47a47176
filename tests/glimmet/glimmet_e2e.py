"""End-to-end runs of glimmet under an X display: the test run's for the groups Page and Link,
a display of the group's own for Window (it presses keys, and a key goes to the window that has
the focus, which every glimmet that starts takes) and for Front (it reads the stacking order and
the focus).

Each run copies the program (with the page bridge's web-process part) into a fresh program
directory, since it finds config/ and log/ beside itself, gives it a runtime folder of its own
(where it listens for its starter's hand-over) and starts it with a command line.
Pages come from the stand-in venue web server (testbed/web/venue_web.py, which records every
request), the core server is the stand-in of testbed/core_server on port 22201 of a loopback
address of the test's own, and the desktop's address launcher is a script of the test's own,
first on PATH. The starter's hand-over goes through the platform layer's client
(tests/glimmet/hand_over_client.cpp).

Usage: glimmet_e2e.py <glimmet> <hand-over client> <testbed/web dir> <core_server.py> <its pb dir>
                      [unittest args]
"""
import base64
import ipaddress
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from harness import screen_size, wait_until  # noqa: E402,F401

GLIMMET = os.path.abspath(sys.argv.pop(1))
HAND_OVER_CLIENT = os.path.abspath(sys.argv.pop(1))
TESTBED_WEB = os.path.abspath(sys.argv.pop(1))
CORE_SERVER = os.path.abspath(sys.argv.pop(1))
CORE_SERVER_PB = os.path.abspath(sys.argv.pop(1))
PYTHON = "/usr/bin/python3"
WAIT = harness.WAIT


def own_loopback_address():
    return harness.own_loopback_address(200)


class Program:
    """glimmet in a program directory of its own."""

    def __init__(self, server_address=None):
        self.dir = tempfile.mkdtemp(prefix="glimmet-e2e-")
        shutil.copy(GLIMMET, os.path.join(self.dir, "glimmet"))
        shutil.copytree(os.path.join(os.path.dirname(GLIMMET), "web-extensions"),
                        os.path.join(self.dir, "web-extensions"))
        os.makedirs(os.path.join(self.dir, "config"))
        # Without a core server of the test's own, the link goes to an address nothing serves.
        with open(os.path.join(self.dir, "config", "config.ini"), "w") as f:
            f.write("[config]\r\nserverip=%s\r\n[log]\r\nlevel=1\r\n" % (server_address or own_loopback_address()))
        # The runtime folder: only its owner may enter it.
        self.runtime = tempfile.mkdtemp(prefix="glimmet-run-")
        self.proc = None

    def start(self, argument=None, path=None):
        # The toolkit's own input method, whatever the desktop would choose: keys reach the
        # window as typed.
        env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1", GTK_IM_MODULE="gtk-im-context-simple",
                   XDG_RUNTIME_DIR=self.runtime)
        if path is not None:
            env["PATH"] = path
        args = [os.path.join(self.dir, "glimmet")] + ([argument] if argument is not None else [])
        self.proc = subprocess.Popen(args, env=env, cwd="/")

    def wait(self, bound=WAIT):
        try:
            return self.proc.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            raise AssertionError("glimmet did not end by itself")

    def terminate(self):
        """Asks the program to end (SIGTERM) and returns its exit status."""
        self.proc.send_signal(signal.SIGTERM)
        return self.wait()

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()  # the process we started, by its id
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def log_text(self):
        return harness.todays_log(self.dir, "glimmet")

    def log_bytes(self):
        return harness.todays_log_bytes(self.dir, "glimmet")

    def wait_log(self, text):
        wait_until(lambda: text in self.log_text(), "log line " + text)

    def exec_start_param_name(self):
        return "_glimmet_exec_start_param.%d" % self.proc.pid

    def socket_path(self):
        return os.path.join(self.runtime, "tovik", self.exec_start_param_name() + ".sock")

    def hand_over(self, text=""):
        """What the starter's hand-over to this process came to (delivered, no_listener ...)."""
        out = subprocess.run([HAND_OVER_CLIENT, self.exec_start_param_name(), text], capture_output=True,
                             text=True, env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime), timeout=WAIT)
        return out.stdout.strip()


def window_info(name):
    """xwininfo of the window with that caption: its geometry and its shape's extents."""
    out = subprocess.run(["xwininfo", "-shape", "-name", name], capture_output=True, text=True)
    if out.returncode != 0 or "Map State: IsViewable" not in out.stdout:
        return None
    info = {"id": re.search(r"Window id: (0x[0-9a-f]+)", out.stdout).group(1)}
    for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                       ("width", "Width"), ("height", "Height")):
        info[key] = int(re.search(r"\n\s*%s:\s*(-?\d+)" % label, out.stdout).group(1))
    shape = re.search(r"[Ss]hape extents:\s*(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", out.stdout)
    info["shape"] = tuple(int(v) for v in shape.groups()) if shape else None
    return info


class WebServer:
    """The stand-in venue web server over testbed/web/site, recording every request."""

    def __init__(self, stall=()):
        self.record = tempfile.NamedTemporaryFile(prefix="glimmet-web-", suffix=".jsonl", delete=False).name
        command = [PYTHON, os.path.join(TESTBED_WEB, "venue_web.py"), "--host", "127.0.0.1", "--port", "0",
                   "--record", self.record]
        for path in stall:
            command += ["--stall", path, "--stall-seconds", "120"]
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        self.origin = "http://127.0.0.1:%d" % int(line.split()[1])

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        os.unlink(self.record)

    def requests(self, path=None):
        return harness.recorded_requests(self.record, path)

    def reports(self):
        """The page's reports, each as a dict of its query."""
        return harness.page_reports(self.record)

    def page(self, **query):
        items = []
        for key, value in query.items():
            for v in value if isinstance(value, list) else [value]:
                items.append((key, v))
        return self.origin + "/html/glimmet/page.html?" + urllib.parse.urlencode(items)


class CoreServer(harness.CoreServer):
    def __init__(self, address):
        super().__init__(CORE_SERVER, CORE_SERVER_PB, address, PYTHON)


class Case(unittest.TestCase):
    def program(self, server_address=None):
        program = Program(server_address)
        self.addCleanup(program.close)
        return program


class Window(Case):
    def open_window(self, program, caption):
        # The window's outline is given again once the window is mapped: wait for both.
        def shown():
            info = window_info(caption)
            return info if info and info["shape"] else None
        return wait_until(shown, "the window " + caption + " with its outline")

    def test_size_and_place_follow_the_command_line(self):
        web = WebServer()
        self.addCleanup(web.close)
        screen_width, screen_height = screen_size()
        cases = [
            # argument, caption, width, height
            (None, "Vemora-", 522, 364),
            ("title=T|url=%s|app_name=W1|svr_info=127.0.0.1:1|width=800|height=600" % web.page(),
             "Vemora-W1", 800, 600),
            ("app_name=W2|width=abc|height=600", "Vemora-W2", 522, 600),  # each read on its own
            ("height=600|app_name=W3|width=800", "Vemora-W3", 800, 600),
            ("app_name=W4|width=20|height=99999", "Vemora-W4", 100, 4096),  # held to the bounds
        ]
        for argument, caption, width, height in cases:
            with self.subTest(argument=argument):
                program = self.program()
                program.start(argument)
                info = self.open_window(program, caption)
                if "url=" in (argument or ""):
                    # The page's first load, the push and the second load.
                    wait_until(lambda: len(web.reports()) == 2, "the page's second load")
                self.assertEqual((info["width"], info["height"]), (width, height))
                # Centred on the screen, the division truncating toward zero.
                self.assertEqual(info["x"], int((screen_width - width) / 2))
                self.assertEqual(info["y"], int((screen_height - height) / 2))
                # Cut to the rounded rectangle from (6, 6) to (width - 3, height - 3).
                self.assertEqual(info["shape"], (width - 9, height - 9, 6, 6))
                self.assertEqual(program.terminate(), 0)
                log = program.log_text()
                self.assertIn(" info [stop ok]\r\n", log)
                if argument is None:
                    self.assertIn(" info [app input params[empty]]\r\n", log)
                    self.assertIn(" error [app input params is empty.]\r\n", log)
                else:
                    self.assertNotIn("app input params is empty.", log)
        # Only the page of the one case with an address was asked for.
        self.assertEqual(len(web.requests("/html/glimmet/page.html")), 2)

    def test_esc_closes_the_program(self):
        program = self.program()
        program.start("app_name=Esc")
        info = self.open_window(program, "Vemora-Esc")
        # A key the window system hands over while the window is still settling may be lost:
        # press again.
        def ended():
            harness.press_keys(info["id"], "Escape")
            try:
                return program.proc.wait(timeout=2) is not None
            except subprocess.TimeoutExpired:
                return False
        wait_until(ended, "the program to end on Esc")
        self.assertEqual(program.proc.returncode, 0)
        self.assertIn(" info [stop ok]\r\n", program.log_text())

    def test_only_web_addresses_are_shown(self):
        for url in ("file:///etc/passwd", "javascript:alert(1)", "file:///tmp/文件"):
            with self.subTest(url=url):
                program = self.program()
                program.start("url=%s|app_name=Refused" % url)
                self.open_window(program, "Vemora-Refused")
                program.wait_log("url[%s] refused: only http and https addresses are shown" % url)
                harness.assert_logged_in_gbk(self, program.log_bytes(), "url[%s] refused" % url)
                self.assertEqual(program.terminate(), 0)


class Page(Case):
    def setUp(self):
        self.web = WebServer()
        self.addCleanup(self.web.close)

    def test_the_page_gets_bar_http_once_and_is_loaded_again_then_closes(self):
        # Quotes, backslashes and a script end travel as a string; the line feed is dropped.
        svr_info = "h'\"\\);alert(1)//</script>=:80\n81"
        program = self.program()
        program.start("title=T|url=%s|app_name=P|svr_info=%s" % (self.web.page(then="close", x="1"), svr_info))
        self.assertEqual(program.wait(), 0, program.log_text())
        reports = self.web.reports()
        self.assertEqual([(r["load"], r["stored"], r["bridge"]) for r in reports],
                         [("1", "false", "function"), ("2", "true", "function")])
        self.assertEqual(reports[1]["bar_http"], "http://h'\"\\);alert(1)//</script>=:8081")
        # The whole address, query included, was loaded both times.
        self.assertEqual([r["query"] for r in self.web.requests("/html/glimmet/page.html")],
                         ["then=close&x=1", "then=close&x=1"])
        log = program.log_text()
        self.assertIn(" info [close window[name=page]]\r\n", log)
        self.assertEqual(log.count(" info [stop ok]\r\n"), 1)

    def test_texts_of_the_command_line_and_the_page_are_logged_in_gbk(self):
        program = self.program()
        page = self.web.page(then="close", name="关闭窗口")
        program.start("title=测试窗口|url=%s|app_name=中文名|svr_info=127.0.0.1:80" % page)
        self.assertEqual(program.wait(), 0, program.log_text())
        log = program.log_bytes()
        for text in ("app input params[title=测试窗口|url=", "|app_name=中文名|svr_info=127.0.0.1:80]",
                     "close window[name=关闭窗口]"):
            with self.subTest(text=text):
                harness.assert_logged_in_gbk(self, log, text)

    def test_the_first_load_end_of_any_frame_loads_the_page_again_once(self):
        # The page's own load never ends (a picture of it is never answered) while its frames
        # load: the first frame's load end pushes "bar_http" and loads the page again, and no
        # later load end does.
        web = WebServer(stall=["/html/glimmet/stalled.png"])
        self.addCleanup(web.close)
        self.web = web
        program = self.program()
        program.start("url=%s|app_name=F|svr_info=127.0.0.1:80" % web.page(then="close", frames="3", stall="1"))
        self.assertEqual(program.wait(), 0, program.log_text())
        reports = self.web.reports()
        self.assertEqual([(r["load"], r["stored"]) for r in reports], [("1", "false"), ("2", "true")])
        self.assertEqual(len(self.web.requests("/html/glimmet/page.html")), 2)
        self.assertGreaterEqual(len(self.web.requests("/html/glimmet/frame.html")), 3)

    def test_close_win_twice_ends_the_program_once(self):
        program = self.program()
        program.start("url=%s|app_name=Twice|svr_info=127.0.0.1:80" % self.web.page(then="close_twice"))
        self.assertEqual(program.wait(), 0, program.log_text())
        log = program.log_text()
        self.assertIn(" info [close window[name=first]]\r\n", log)
        self.assertEqual(log.count(" info [stop ok]\r\n"), 1)

    def launcher(self):
        """A stand-in for the desktop's address launcher, first on PATH: records every call
        (argument count and arguments) and refuses file addresses; an address with
        "status-3" in it makes it end with status 3."""
        folder = tempfile.mkdtemp(prefix="glimmet-launcher-")
        self.addCleanup(shutil.rmtree, folder, True)
        script = os.path.join(folder, "xdg-open")
        with open(script, "w") as f:
            f.write('#!/bin/sh\n'
                    'printf "%s\\n" "$#" >> "$(dirname "$0")/calls"\n'
                    'for a in "$@"; do printf "%s\\0" "$a" >> "$(dirname "$0")/calls"; done\n'
                    'case "$1" in file:*) exit 1;; *status-3*) exit 3;; esac\n'
                    'exit 0\n')
        os.chmod(script, stat.S_IRWXU)
        calls = os.path.join(folder, "calls")

        def read_calls():
            if not os.path.exists(calls):
                return []
            with open(calls, "rb") as f:
                return f.read().decode("utf-8").split("\0")[:-1]
        return folder, read_calls

    def test_open_in_default_browser_hands_over_web_addresses_only(self):
        folder, calls = self.launcher()
        address = "http://example.test/a?b=1&c=d e'f\"g;$(id)&q=测试"
        program = self.program()
        page = self.web.page(then="open", u=["file:///etc/passwd", "javascript:alert(1)", address])
        program.start("url=%s|app_name=Open|svr_info=127.0.0.1:80" % page,
                      path=folder + ":" + os.environ["PATH"])
        self.assertEqual(program.wait(), 0, program.log_text())
        # One call, with the address as its one argument.
        self.assertEqual(calls(), ["1\n" + address])
        log = program.log_text()
        for refused in ("file:///etc/passwd", "javascript:alert(1)"):
            self.assertIn(" error [open_in_default_browser refused[url=%s]: only http and https addresses "
                          "are opened]\r\n" % refused, log)
        self.assertIn(" info [open_in_default_browser[url=%s]]\r\n" % address, log)
        harness.assert_logged_in_gbk(self, program.log_bytes(), "open_in_default_browser[url=%s]" % address)
        self.assertNotIn("open_in_default_browser failed", log)

    def test_a_launcher_that_fails_is_logged(self):
        folder, calls = self.launcher()
        program = self.program()
        page = self.web.page(then="open", u="https://example.test/status-3?token=s3cret")
        program.start("url=%s|app_name=Fail|svr_info=127.0.0.1:80" % page, path=folder + ":" + os.environ["PATH"])
        self.assertEqual(program.wait(), 0, program.log_text())
        self.assertEqual(calls(), ["1\nhttps://example.test/status-3?token=s3cret"])
        log = program.log_text()
        self.assertIn(" error [open_in_default_browser failed[url=https://example.test/status-3?token=***]: "
                      "the address launcher ended with status 3]\r\n", log)

    def test_without_a_launcher_the_window_stays(self):
        empty = tempfile.mkdtemp(prefix="glimmet-nopath-")
        self.addCleanup(shutil.rmtree, empty, True)
        program = self.program()
        page = self.web.page(then="open", u="https://example.test/")
        program.start("url=%s|app_name=NoLauncher|svr_info=127.0.0.1:80" % page, path=empty)
        program.wait_log(" error [open_in_default_browser failed[xdg-open: No such file or directory]]\r\n")
        self.assertIsNotNone(window_info("Vemora-NoLauncher"))
        self.assertEqual(program.terminate(), 0)


class Link(Case):
    def test_announces_glimmet_session_and_keeps_credentials_out_of_its_logs(self):
        address = own_loopback_address()
        server = CoreServer(address)
        self.addCleanup(server.close)
        server.cmd(cmd="set_script", messages=[{"type": "core.http_svr_info", "fields": {"port": "8080"}}])
        web = WebServer()
        self.addCleanup(web.close)
        program = self.program(address)
        program.start("url=%s|password=s3cret-2|app_name=Link|svr_info=127.0.0.1:80"
                      % web.page(token="s3cret-1"))
        self.assertEqual(server.cmd(cmd="wait", type="session_type", count=1, timeout=WAIT)["count"], 1)
        frames = server.cmd(cmd="frames", type="session_type")["frames"]
        self.assertEqual(frames[0]["fields"]["type"], "glimmet_session")

        def log_clients():
            server.cmd(cmd="send", type="core.netbar_login",
                       fields={"name": "front desk", "password": "s3cret-3"}, conn=1)
            return [line[0] for line in server.cmd(cmd="log_lines")["lines"]]
        clients = wait_until(log_clients, "the log connection")
        # "glimmet_" and the core link's local address.
        self.assertTrue(clients[0].startswith("glimmet_"), clients[0])
        ipaddress.IPv4Address(clients[0][len("glimmet_"):])

        self.assertEqual(program.terminate(), 0)
        log = program.log_text()
        self.assertIn(" info [connect main server[%s]...]\r\n" % address, log)
        self.assertIn(" info [system version: ", log)
        self.assertIn("|password=***|", log)
        self.assertIn("?token=***", log)
        sent = "".join(base64.b64decode(line[1]).decode("utf-8", "replace")
                       for line in server.cmd(cmd="log_lines")["lines"])
        self.assertIn("stop connector", sent)
        for secret in ("s3cret-1", "s3cret-2", "s3cret-3"):
            self.assertNotIn(secret, log)
            self.assertNotIn(secret, sent)

    def test_two_programs_open_two_windows_and_two_links(self):
        address = own_loopback_address()
        server = CoreServer(address)
        self.addCleanup(server.close)
        first, second = self.program(address), self.program(address)
        first.start("app_name=One")
        second.start("app_name=Two")
        self.assertEqual(server.cmd(cmd="wait", type="session_type", count=2, timeout=WAIT)["count"], 2,
                         "first:\n" + first.log_text() + "\nsecond:\n" + second.log_text())
        self.assertEqual([f["fields"]["type"] for f in server.cmd(cmd="frames", type="session_type")["frames"]],
                         ["glimmet_session", "glimmet_session"])
        self.assertEqual(server.cmd(cmd="stats")["active"], 2)
        for caption in ("Vemora-One", "Vemora-Two"):
            wait_until(lambda: window_info(caption), "the window " + caption)
        self.assertEqual(first.terminate(), 0)
        self.assertEqual(second.terminate(), 0)


def stacking_order():
    """The viewable children of the root window from the top down (xwininfo lists them so);
    without a window manager, the programs' windows are children of the root themselves."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    order = []
    for child in re.findall(r"^\s+(0x[0-9a-f]+) ", out, re.M):
        attrs = subprocess.run(["xwininfo", "-id", child], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in attrs:
            order.append(int(child, 16))
    return order


def focused_window():
    out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else 0


class Front(Case):
    """The starter's hand-over ("_glimmet_exec_start_param.<pid>" in the runtime folder) brings the
    window to the front. On a display of the test's own, without a window manager."""

    def open_window(self, caption):
        return int(wait_until(lambda: window_info(caption), "the window " + caption)["id"], 16)

    def assert_in_front(self, window, what):
        wait_until(lambda: stacking_order()[:1] == [window], what + ": the window on top")
        wait_until(lambda: focused_window() == window, what + ": the window with the focus")

    def test_a_hand_over_brings_the_window_to_the_front_until_the_program_ends(self):
        back, cover = self.program(), self.program()
        back.start("app_name=Back")
        back_window = self.open_window("Vemora-Back")
        # The same size at the same place: the later window covers the first one whole.
        cover.start("app_name=Cover")
        cover_window = self.open_window("Vemora-Cover")
        self.assert_in_front(cover_window, "the later start")
        wait_until(lambda: os.path.exists(back.socket_path()), "the first program's socket")
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(back.socket_path())).st_mode), 0o700)

        # Covered by another window.
        self.assertEqual(back.hand_over("any text"), "delivered")
        self.assert_in_front(back_window, "covered")
        # Hidden (unmapped behind the program's back), with the other one in front.
        subprocess.run(["xdotool", "windowunmap", "--sync", str(back_window)], check=True)
        self.assertNotIn(back_window, stacking_order())
        self.assertEqual(back.hand_over(), "delivered")
        self.assert_in_front(back_window, "hidden")
        # And back to the other one: each process answers for its own window.
        self.assertEqual(cover.hand_over(), "delivered")
        self.assert_in_front(cover_window, "the other program")
        self.assertIn(back_window, stacking_order())

        # Ended: the socket is gone and nobody answers any more.
        self.assertEqual(back.terminate(), 0)
        self.assertFalse(os.path.exists(back.socket_path()))
        self.assertEqual(back.hand_over(), "no_listener")
        log = back.log_text()
        self.assertIn(" info [stop ok]\r\n", log)
        self.assertNotIn("_glimmet_exec_start_param", log)
        self.assertEqual(cover.terminate(), 0)

    def test_without_a_usable_runtime_folder_the_window_works_all_the_same(self):
        cases = [
            # what stands at <runtime>/tovik, the reason logged
            ("a file", lambda p: open(p, "w").close(), "is not a folder"),
            ("a folder open to others", lambda p: os.mkdir(p, 0o755), "is open to other users"),
        ]
        for what, make, reason in cases:
            with self.subTest(what):
                program = self.program()
                folder = os.path.join(program.runtime, "tovik")
                make(folder)
                os.chmod(folder, 0o755)
                program.start("app_name=NoFolder")
                self.open_window("Vemora-NoFolder")
                program.wait_log(" error [listen for _glimmet_exec_start_param failed[%s %s]]\r\n"
                                 % (folder, reason))
                self.assertEqual(program.hand_over(), "failed")
                self.assertEqual(program.terminate(), 0)
                self.assertIn(" info [stop ok]\r\n", program.log_text())


if __name__ == "__main__":
    unittest.main()
