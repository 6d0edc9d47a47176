"""End-to-end runs of the receipt program against a local receipt page.

Each case copies the program into a fresh program directory (it finds config/ and log/ beside
itself), serves a receipt page on loopback, starts the program with a parameter string and
checks what the page received, how the program ended and what it logged.
Usage: print_e2e.py <path of the print program>
"""
import datetime
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PRINT = os.path.abspath(sys.argv.pop(1))

PAGE = b"""<!DOCTYPE html><html><body><script>
var content = window.external.GET_Print_Content();
fetch('/report', {method: 'POST', body: JSON.stringify({content: content, type: typeof content})})
  .then(function () {
    window.external.process_http_data('8', '');
    window.external.Process_Http_Data('3', 'x');
    window.external.process_http_data(7, 'done');
  });
</script></body></html>"""


class Server(http.server.ThreadingHTTPServer):
    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.reports = []

    def __enter__(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.shutdown()
        self.server_close()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        self.server.reports.append(json.loads(body))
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
        name = "web_print-%s.log" % datetime.date.today().strftime("%Y%m%d")
        path = os.path.join(self.dir, "log", name)
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("gbk", errors="replace")

    def start(self, *args):
        env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1")
        return subprocess.Popen([os.path.join(self.dir, "print"), *args], env=env, cwd="/")

    def run_page(self, title="小票"):
        with Server() as server:
            url = "http://127.0.0.1:%d/print.html" % server.server_port
            proc = self.start("url=%s|w=300|h=200|title=%s|svr_info=127.0.0.1:80" % (url, title))
            try:
                code = proc.wait(timeout=90)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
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

    def test_without_an_argument_it_logs_and_waits_for_a_page(self):
        proc = self.start()
        try:
            deadline = time.monotonic() + 60
            while "app input params is empty." not in self.log_text():
                self.assertIsNone(proc.poll(), "the program ended without a page")
                self.assertLess(time.monotonic(), deadline, "no log line")
                time.sleep(0.2)
            self.assertIn(" error [app input params is empty.]", self.log_text())
        finally:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
