#!/usr/bin/env python3
"""Stand-in for the venue's web server: serves files (update file lists and the files they
name, the console's pages) from --root, ignoring the query string ("?random=N"), and, with
--receipt-port, the same tree on a second port for the receipt page. Records every request.
Paths that would leave the root are refused with 403."""

import mimetypes
import os

import standin_http

HERE = os.path.dirname(os.path.abspath(__file__))


class VenueHandler(standin_http.StandinHandler):
    def do_GET(self):
        self.server.recorder.record(self, b"")
        path = self.path.partition("?")[0].partition("#")[0]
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
    args = parser.parse_args()
    servers = [standin_http.make_server(args, VenueHandler, root=args.root)]
    if args.receipt_port is not None:
        servers.append(standin_http.make_server(args, VenueHandler, port=args.receipt_port, root=args.root))
    standin_http.serve(servers)


if __name__ == "__main__":
    standin_http.main_guard(main)
