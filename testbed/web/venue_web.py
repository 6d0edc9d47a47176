#!/usr/bin/env python3
"""Stand-in for the venue's web server: serves files (update file lists and the files they
name, the console's pages) from --root, ignoring the query string ("?random=N"), and, with
--receipt-port, the same tree on a second port for the receipt page. Records every request.
Paths that would leave the root are refused with 403. Paths given with --stall are held open
without an answer for --stall-seconds and then closed (a web server that hangs). Paths given
with --hold are answered only once the file --hold-until exists (a slow download that a test
lets go when it is ready)."""

import mimetypes
import os
import time

import standin_http

HERE = os.path.dirname(os.path.abspath(__file__))


class VenueHandler(standin_http.StandinHandler):
    def do_GET(self):
        self.server.recorder.record(self, b"")
        path = self.path.partition("?")[0].partition("#")[0]
        if path in self.server.stall_paths:
            self.stall(self.server.stall_seconds)
            return
        if path in self.server.hold_paths:
            deadline = time.monotonic() + 60
            while not os.path.exists(self.server.hold_until) and time.monotonic() < deadline:
                time.sleep(0.01)
        relative = standin_http.unquote_to_bytes(path).decode("utf-8", "replace").lstrip("/")
        root = os.path.realpath(self.server.root)
        full = os.path.realpath(os.path.join(root, relative))
        if full != root and not full.startswith(root + os.sep):
            self.reply(403, "outside the site")
            return
        if os.path.isdir(full):
            full = os.path.join(full, "index.html")
        if not os.path.isfile(full):
            self.reply(404, "not found: " + path)
            return
        with open(full, "rb") as f:
            data = f.read()
        content_type = mimetypes.guess_type(full)[0] or "application/octet-stream"
        self.reply(200, data, content_type)


def main():
    parser = standin_http.common_arguments(__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(HERE, "site"), help="folder served as the site")
    parser.add_argument("--receipt-port", type=int, help="also serve the site on this port (0: any)")
    parser.add_argument("--stall", action="append", default=[], help="a path held open without an answer")
    parser.add_argument("--stall-seconds", type=float, default=3.0, help="how long a --stall path is held")
    parser.add_argument("--hold", action="append", default=[], help="a path answered once --hold-until exists")
    parser.add_argument("--hold-until", default="", help="the file that lets the --hold paths go (at most 60 s)")
    args = parser.parse_args()
    stalls = {"stall_paths": set(args.stall), "stall_seconds": args.stall_seconds,
              "hold_paths": set(args.hold), "hold_until": args.hold_until}
    servers = [standin_http.make_server(args, VenueHandler, root=args.root, **stalls)]
    if args.receipt_port is not None:
        servers.append(standin_http.make_server(args, VenueHandler, port=args.receipt_port, root=args.root, **stalls))
    standin_http.serve(servers)


if __name__ == "__main__":
    standin_http.main_guard(main)
