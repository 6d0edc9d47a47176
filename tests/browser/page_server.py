#!/usr/bin/env python3
"""Web server of the browser tests: serves the files under --root, answers /redirect?<address>
with a 302 to that address, serves /sandboxed/<file> as <file> with the policy
"Content-Security-Policy: sandbox allow-scripts" (its document gets an opaque origin), answers
/attachment?<percent-encoded name> with a download of that suggested name, and prints
"listening <port>" once it accepts connections. Standard library only; no header beyond
what a plain server sends (no CORS headers)."""

import argparse
import os
import sys
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote


SANDBOXED = "/sandboxed/"


class Handler(SimpleHTTPRequestHandler):
    sandboxed = False

    def end_headers(self):
        if self.sandboxed:
            self.send_header("Content-Security-Policy", "sandbox allow-scripts")
        super().end_headers()

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path.startswith(SANDBOXED):
            self.sandboxed = True
            self.path = self.path[len(SANDBOXED) - 1:]
            path = path[len(SANDBOXED) - 1:]
        if path == "/attachment":
            body = b"attachment body\n"
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + query)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", unquote(query))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    def handler(*a, **k):
        return Handler(*a, directory=root, **k)

    server = ThreadingHTTPServer((args.host, 0), handler)
    print("listening %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
