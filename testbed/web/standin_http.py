"""Shared plumbing of the stand-in web servers: listening (plain or TLS), announcing the
port, recording every request, and raw replies for the cases a well-behaved server never
sends. Standard library only."""

import argparse
import errno
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote_to_bytes


def common_arguments(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free port)")
    parser.add_argument("--cert", help="PEM certificate chain: serve https")
    parser.add_argument("--key", help="PEM private key of --cert")
    parser.add_argument("--record", help="append one JSON line per request to this file")
    return parser


class Recorder:
    """Appends one JSON object per request: method, target, path, query, headers in the
    order received, and the body (latin-1, so bytes survive)."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def record(self, handler, body):
        if not self.path:
            return
        target = handler.path
        path, _, query = target.partition("?")
        entry = {
            "method": handler.command,
            "target": target,
            "path": path,
            "query": query,
            "headers": [[k, v] for k, v in handler.headers.items()],
            "body": body.decode("latin-1"),
        }
        with self.lock:
            with open(self.path, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry, ensure_ascii=False) + "\n")


class StandinHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin/1.0"

    def log_message(self, fmt, *args):  # keep stderr quiet; the record file is the log
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def reply(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.close_connection = True

    def raw(self, data):
        """Sends bytes exactly as given and closes the connection."""
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    def stall(self, seconds=120):
        """Keeps the connection open without sending, until the peer goes or time runs out."""
        self.wfile.flush()
        self.connection.settimeout(0.2)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                if self.connection.recv(1024) == b"":
                    break
            except socket.timeout:
                continue
            except OSError:
                break
        self.close_connection = True


def query_bytes(query):
    """The values of a query string as raw bytes, in order: [(name, value-bytes)]."""
    pairs = []
    for part in query.split("&"):
        if not part:
            continue
        name, _, value = part.partition("=")
        pairs.append((name, unquote_to_bytes(value)))
    return pairs


def serve(servers):
    """Announces every listener's port on stdout ("listening <port>", one line each, in
    order), then serves them all until terminated."""
    for server in servers:
        print("listening %d" % server.server_address[1], flush=True)
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    try:
        for t in threads:
            t.join()
    except KeyboardInterrupt:
        pass


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def server_bind(self):
        # HTTPServer.server_bind looks the host's name up (socket.getfqdn), which waits for a
        # name server that cannot be reached; the stand-ins bind by address and need no name.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        # Peers that hang up or refuse our certificate are part of the tests.
        pass


class ListenError(Exception):
    """A listener that cannot be opened; its text names the address."""


def listen_error(host, port, error):
    address = "[%s]:%d" % (host, port) if ":" in host else "%s:%d" % (host, port)
    if error.errno == errno.EADDRINUSE:
        return ListenError("%s is already in use (another demo or program?)" % address)
    return ListenError("cannot listen on %s: %s" % (address, error.strerror or error))


def make_server(args, handler_class, port=None, **attributes):
    address = (args.host, args.port if port is None else port)
    try:
        server = QuietServer(address, handler_class)
    except OSError as error:
        raise listen_error(*address, error) from None
    server.recorder = Recorder(args.record)
    for name, value in attributes.items():
        setattr(server, name, value)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        # The handshake happens in the request's own thread, so one silent client cannot
        # hold up the listener.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    return server


def main_guard(run):
    """Runs a stand-in's main: a listener that cannot be opened ends it with one line on stderr
    and status 1 (no traceback)."""
    try:
        run()
    except ListenError as error:
        print("%s: %s" % (os.path.basename(sys.argv[0]), error), file=sys.stderr, flush=True)
        sys.exit(1)
    except BrokenPipeError:
        pass
    sys.exit(0)


if __name__ == "__main__":
    print("a module of the stand-ins; run web_api.py, venue_web.py or http_cases.py", file=sys.stderr)
    sys.exit(2)
