#!/usr/bin/env python3
"""The stand-ins' listeners: they bind by address without looking any name up (a name server
that cannot be reached must not hold their start), and an address already in use ends them at
once with one line that names it, without a traceback.
Usage: standin_test.py <testbed folder> <folder of the core server's generated classes>"""
import os
import socket
import subprocess
import sys
import threading
import types
import unittest
import urllib.request

TESTBED = os.path.abspath(sys.argv.pop(1))
PB_DIR = os.path.abspath(sys.argv.pop(1))
PYTHON = "/usr/bin/python3"
sys.path.insert(0, os.path.join(TESTBED, "web"))
import standin_http  # noqa: E402
import venue_web  # noqa: E402


class NoNameLookup(unittest.TestCase):
    def setUp(self):
        def refused(*args):
            raise AssertionError("a name was looked up: %r" % (args,))

        saved = {name: getattr(socket, name) for name in ("getfqdn", "gethostbyaddr", "gethostbyname_ex")}
        for name in saved:
            setattr(socket, name, refused)
        self.addCleanup(lambda: [setattr(socket, name, f) for name, f in saved.items()])

    def test_a_server_binds_and_serves_without_a_name_lookup(self):
        site = os.path.join(TESTBED, "web", "site")
        for host in ("127.0.0.1", "127.0.0.2"):
            with self.subTest(host=host):
                args = types.SimpleNamespace(host=host, port=0, record=None, cert=None, key=None)
                server = standin_http.make_server(args, venue_web.VenueHandler, root=site, stall_paths=set(),
                                                  stall_seconds=0, hold_paths=set(), hold_until="")
                self.addCleanup(server.server_close)
                port = server.server_address[1]
                self.assertEqual((server.server_name, server.server_port), (host, port))
                server.timeout = 30
                url = "http://%s:%d/html/console/html/print.html" % (host, port)
                answer = {}

                def fetch():
                    with urllib.request.urlopen(url, timeout=30) as reply:
                        answer["body"] = reply.read()

                client = threading.Thread(target=fetch)
                client.start()
                server.handle_request()
                client.join()
                self.assertIn(b"<title>receipt</title>", answer["body"])


class AddressInUse(unittest.TestCase):
    def test_a_stand_in_whose_address_is_taken_ends_with_one_line_naming_it(self):
        with socket.socket() as held:
            held.bind(("127.0.0.1", 0))
            held.listen(1)
            port = str(held.getsockname()[1])
            web = os.path.join(TESTBED, "web")
            cases = {
                "web API": [os.path.join(web, "web_api.py"), "--port", port],
                "venue receipt port": [os.path.join(web, "venue_web.py"), "--port", "0", "--receipt-port", port],
                "core server": [os.path.join(TESTBED, "core_server", "core_server.py"), "--pb-dir", PB_DIR,
                                "--port", port],
            }
            for name, command in cases.items():
                with self.subTest(name):
                    run = subprocess.run([PYTHON] + command + ["--host", "127.0.0.1"], capture_output=True,
                                         text=True, timeout=120)
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertEqual(run.stdout, "")
                    self.assertNotIn("Traceback", run.stderr)
                    self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                    self.assertIn("127.0.0.1:%s is already in use (another demo or program?)" % port, run.stderr)


if __name__ == "__main__":
    unittest.main()
