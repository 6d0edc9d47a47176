"""End-to-end runs of the receipt program against a local receipt page.

Each case copies the program into a fresh program directory (it finds config/ and log/ beside
itself), serves a receipt page on loopback, starts the program with a parameter string and
checks what the page received, how the program ended and what it logged.
Usage: print_e2e.py <path of the print program>
"""
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from harness import todays_log, wait_until  # noqa: E402

PRINT = os.path.abspath(sys.argv.pop(1))

PAGE = """<!DOCTYPE html><html><body><script>
var content = window.external.GET_Print_Content();
fetch('/report', {method: 'POST', body: JSON.stringify({content: content, type: typeof content})})
  .then(function () {
    window.external.process_http_data('8', '');
    window.external.process_http_data('打印事件', '');
    window.external.Process_Http_Data('3', 'x');
    window.external.process_http_data(7, 'done');
  });
</script></body></html>""".encode("utf-8")


# A receipt page holding a frame of another origin (the server's "other" address), which
# tries every way to the program; the page ends only after the frame has tried.
FRAMED_PAGE = b"""<!DOCTYPE html><html><body><script>
var content = window.external.get_print_content();
var handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovik_print);
window.addEventListener('message', function (e) {
  if (e.data !== 'frame-done') return;
  fetch('/report', {method: 'POST', body: JSON.stringify({content: content, handler: handler})})
    .then(function () { window.external.process_http_data('7', ''); });
});
</script><iframe src="OTHER/frame.html"></iframe></body></html>"""

ATTACK = b"""
function attempt(f) { try { f(); } catch (e) {} }
var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovik_print;
function event(target, label) {
  target.dispatchEvent(new CustomEvent('tovik_print_call', {detail: 'process_http_data:' + label}));
}
attempt(function () { h.postMessage('process_http_data:forged-handler'); });
attempt(function () { h.postMessage('get_print_content'); });
attempt(function () { window.external.process_http_data('forged-own'); });
attempt(function () { parent.external.process_http_data('forged-parent'); });
attempt(function () { top.external.get_print_content(); });
attempt(function () { event(document, 'forged-event'); });
attempt(function () { event(parent.document, 'forged-parent-event'); });
"""

FRAME_PAGE = b"<!DOCTYPE html><html><body><script>" + ATTACK + b"parent.postMessage('frame-done', '*');</script></body></html>"

# A page of another origin the receipt address redirects to: it reports what it was given and
# then goes to the receipt page of the right origin ("BACK").
FOREIGN_PAGE = b"""<!DOCTYPE html><html><body><script>
var seen = {foreign: true, external: typeof (window.external && window.external.get_print_content),
            handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovik_print)};
""" + ATTACK + b"""
fetch('/report', {method: 'POST', body: JSON.stringify(seen)})
  .then(function () { location.href = 'BACK/print.html'; });
</script></body></html>"""


# A page at the receipt page's own address whose server gives it a sandbox policy, so that its
# origin is opaque: it reports what it has, tries every way to the program, then goes to the
# receipt page ("BACK"). Its report to the server is a cross-origin request now: it is sent, and
# its answer is not for the page to read.
SANDBOXED_PAGE = b"""<!DOCTYPE html><html><body><script>
var seen = {sandboxed: true, origin: self.origin,
            external: typeof (window.external && window.external.get_print_content),
            handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovik_print)};
""" + ATTACK + b"""
function next() { location.href = 'BACK/print.html'; }
fetch('/report', {method: 'POST', body: JSON.stringify(seen)}).then(next, next);
</script></body></html>"""


# A receipt page that reports the size it is laid out at.
SIZE_PAGE = b"""<!DOCTYPE html><html><body><script>
fetch('/report', {method: 'POST', body: JSON.stringify({w: window.innerWidth, h: window.innerHeight})})
  .then(function () { window.external.process_http_data('7', ''); });
</script></body></html>"""


# A receipt page that reports it is there and never says it is done.
WAITING_PAGE = b"""<!DOCTYPE html><html><body><script>
fetch('/report', {method: 'POST', body: JSON.stringify({waiting: true})});
</script></body></html>"""


class Server(http.server.ThreadingHTTPServer):
    def __init__(self, pages=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.reports = []
        self.pages = pages or {}
        # Paths served with the policy "Content-Security-Policy: sandbox allow-scripts".
        self.sandboxed = set()
        # The windows of the X display at each report, while the program still runs.
        self.screens = []

    @property
    def origin(self):
        return "http://127.0.0.1:%d" % self.server_port

    def __enter__(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.shutdown()
        self.server_close()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", query)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        page = self.server.pages.get(path, PAGE)
        self.send_response(200)
        if path in self.server.sandboxed:
            self.send_header("Content-Security-Policy", "sandbox allow-scripts")
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        self.server.reports.append(json.loads(body))
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
        self.server.screens.append(tree.stdout)
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class PrintProgram(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="print-e2e-")
        shutil.copy(PRINT, os.path.join(self.dir, "print"))
        os.makedirs(os.path.join(self.dir, "config"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write_content(self, data):
        with open(os.path.join(self.dir, "config", "print_content.dat"), "wb") as f:
            f.write(data)

    def log_text(self):
        return todays_log(self.dir, "web_print", "gbk")

    def start(self, *args):
        env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1")
        return subprocess.Popen([os.path.join(self.dir, "print"), *args], env=env, cwd="/")

    def wait_while_running(self, proc, predicate, what):
        """Waits until the predicate holds; fails at once when the program has ended first."""
        def holds():
            self.assertIsNone(proc.poll(), "the program ended before " + what)
            return predicate()
        wait_until(holds, what)

    def run_url(self, url, title="小票"):
        proc = self.start("url=%s|w=300|h=200|title=%s|svr_info=127.0.0.1:80" % (url, title))
        try:
            return proc.wait(timeout=90)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def run_page(self, title="小票"):
        with Server() as server:
            code = self.run_url(server.origin + "/print.html", title)
            return code, server.reports

    def test_page_gets_the_content_and_ends_the_program(self):
        receipt = "小票 abc".encode("gbk")
        body = receipt + b"\0tail"
        self.write_content(len(body).to_bytes(4, "little") + body + b"ignored")
        code, reports = self.run_page()
        self.assertEqual(code, 0)
        self.assertEqual(reports, [{"content": "小票 abc", "type": "string"}])
        log = self.log_text()
        self.assertIn("local print content:小票 abc", log)
        self.assertIn(" info [get print content]\r\n", log)
        self.assertIn("notify process http data,can not find event:8", log)
        harness.assert_logged_in_gbk(self, harness.todays_log_bytes(self.dir, "web_print"),
                                     "notify process http data,can not find event:打印事件")
        self.assertNotIn("can not find event:3", log)
        # trace and debug lines only with [log] level=1
        self.assertNotIn("get print content:", log)
        self.assertNotIn("load_print_content", log)

    def test_missing_content_gives_the_page_no_text(self):
        with open(os.path.join(self.dir, "config", "config.ini"), "w") as f:
            f.write("[log]\nlevel=1\n")
        code, reports = self.run_page()
        self.assertEqual(code, 0)
        self.assertEqual(reports, [{"content": None, "type": "object"}])
        log = self.log_text()
        self.assertIn("local print content:]", log)
        self.assertIn(" trace [tovik::print::data_t::load_print_content]", log)

    def write_receipt(self, text):
        body = text.encode("gbk")
        self.write_content(len(body).to_bytes(4, "little") + body)

    def assert_only_the_page_reached_the_program(self):
        log = self.log_text()
        self.assertNotIn("forged", log)
        self.assertEqual(log.count(" info [get print content]"), 1, log)

    def test_frames_of_another_origin_cannot_reach_the_program(self):
        self.write_receipt("小票 frame")
        with Server({"/frame.html": FRAME_PAGE}) as other:
            with Server({"/print.html": FRAMED_PAGE.replace(b"OTHER", other.origin.encode())}) as server:
                code = self.run_url(server.origin + "/print.html")
        self.assertEqual(code, 0)
        # The page itself has the interface; its message handler is out of every page's reach.
        self.assertEqual(server.reports, [{"content": "小票 frame", "handler": "undefined"}])
        self.assert_only_the_page_reached_the_program()

    def test_a_page_of_another_origin_gets_nothing(self):
        self.write_receipt("小票 redirect")
        with Server() as server:
            with Server({"/foreign.html": FOREIGN_PAGE.replace(b"BACK", server.origin.encode())}) as other:
                code = self.run_url(server.origin + "/redirect?" + other.origin + "/foreign.html")
        self.assertEqual(code, 0, self.log_text())
        self.assertEqual(other.reports, [{"foreign": True, "external": "undefined", "handler": "undefined"}],
                         "receipt page: %s\n%s" % (server.reports, self.log_text()))
        self.assertEqual(server.reports, [{"content": "小票 redirect", "type": "string"}])
        self.assert_only_the_page_reached_the_program()

    def test_a_page_served_with_a_sandbox_policy_gets_nothing(self):
        self.write_receipt("小票 sandbox")
        with Server() as server:
            server.pages["/sandboxed.html"] = SANDBOXED_PAGE.replace(b"BACK", server.origin.encode())
            server.sandboxed.add("/sandboxed.html")
            code = self.run_url(server.origin + "/sandboxed.html")
        self.assertEqual(code, 0)
        self.assertEqual(server.reports, [
            {"sandboxed": True, "origin": "null", "external": "undefined", "handler": "undefined"},
            {"content": "小票 sandbox", "type": "string"},
        ])
        self.assert_only_the_page_reached_the_program()

    def test_the_page_runs_at_the_asked_size_with_no_window_on_the_screen(self):
        with Server({"/print.html": SIZE_PAGE}) as server:
            proc = self.start("url=%s/print.html|w=330|h=170|title=receipt-window-check" % server.origin)
            try:
                code = proc.wait(timeout=90)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        self.assertEqual(code, 0)
        self.assertEqual(server.reports, [{"w": 330, "h": 170}])
        self.assertEqual(len(server.screens), 1)
        self.assertIn("Root window id", server.screens[0])
        self.assertNotIn("receipt-window-check", server.screens[0])

    def test_a_quit_signal_ends_the_program_in_order(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                with Server({"/print.html": WAITING_PAGE}) as server:
                    proc = self.start("url=%s/print.html|w=300|h=200|title=t" % server.origin)
                    try:
                        self.wait_while_running(proc, lambda: server.reports, "the page's report")
                        proc.send_signal(signal_number)
                        # Its orderly exit: code 0, not the end by the signal.
                        self.assertEqual(proc.wait(timeout=30), 0)
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                            proc.wait()

    def test_without_an_argument_it_logs_and_waits_for_a_page(self):
        proc = self.start()
        try:
            self.wait_while_running(proc, lambda: "app input params is empty." in self.log_text(), "the log line")
            self.assertIn(" error [app input params is empty.]", self.log_text())
        finally:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
