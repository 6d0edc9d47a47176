#!/usr/bin/env python3
"""Stand-in web server with the awkward cases an HTTP client must survive:

  /ok                      200 "hello, client" with Content-Length
  /empty                   200 with an empty body
  /chunked                 200, body sent in chunks
  /bytes/N                 200 with N bytes (0x00..0xff repeating)
  /status/N                status N with a body; ?stall=1 announces a body and never sends it
  /stall                   reads the request, then never answers
  /trickle/N/MS            200, N pieces of body with MS milliseconds between them
  /trickle-head/MS         status line and headers one byte at a time, MS milliseconds apart,
                           then the body "arrived"; ?silent=1 stops in the middle of a header
                           and keeps the connection open without a word
  /redirect/N              302 to /redirect/N-1 ... /redirect/0 answers 200 "arrived"
  /redirect-to?code=C&url=U  status C with Location U
  /claims-huge             Content-Length of a terabyte, then one byte
  /claims/N                Content-Length N, then nothing (the connection stays open)
  /pattern/N?framing=F     200 with N bytes of 8-byte little-endian words counting up from 0
                           (byte p is the byte p % 8 of p // 8), framed as F: "length"
                           (Content-Length), "chunked", "close" (neither: the body ends with the
                           connection) or "short-length" (chunked, with a Content-Length of 10)
  /short-body              Content-Length 100, 10 bytes, then the connection closes
  /garbage                 bytes that are not HTTP
  /hang-up                 closes the connection without a word
  /echo                    200 with a JSON account of the request (method, target, headers, body)

Every request is recorded with --record."""

import array
import functools
import json
import re
import sys
import time
from urllib.parse import parse_qs

import standin_http


@functools.lru_cache(maxsize=2)
def pattern(size):
    words = array.array("Q", range((size + 7) // 8))
    if sys.byteorder != "little":
        words.byteswap()
    return memoryview(words.tobytes())[:size]


class CasesHandler(standin_http.StandinHandler):
    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def handle_any(self):
        body = self.read_body()
        self.server.recorder.record(self, body)
        path, _, query = self.path.partition("?")
        params = {k: v[0] for k, v in parse_qs(query).items()}

        if path == "/ok":
            self.reply(200, "hello, client")
        elif path == "/empty":
            self.reply(200, b"")
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            for piece in (b"first ", b"second ", b"third"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            self.close_connection = True
        elif re.fullmatch(r"/bytes/\d+", path):
            n = int(path.split("/")[2])
            self.reply(200, bytes(i & 0xFF for i in range(n)), "application/octet-stream")
        elif re.fullmatch(r"/status/\d+", path):
            status = int(path.split("/")[2])
            if params.get("stall"):
                self.send_response(status)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.stall()
            else:
                self.reply(status, "body of a %d response" % status)
        elif path == "/stall":
            self.stall()
        elif re.fullmatch(r"/trickle/\d+/\d+", path):
            _, _, pieces, pause = path.split("/")
            self.send_response(200)
            self.send_header("Content-Length", str(int(pieces)))
            self.send_header("Connection", "close")
            self.end_headers()
            for _ in range(int(pieces)):
                self.wfile.write(b"t")
                self.wfile.flush()
                time.sleep(int(pause) / 1000.0)
            self.close_connection = True
        elif re.fullmatch(r"/trickle-head/\d+", path):
            pause = int(path.split("/")[2]) / 1000.0
            head = b"HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n"
            if params.get("silent"):
                head = head[: head.index(b"Length")]
            for i in range(len(head)):
                self.wfile.write(head[i : i + 1])
                self.wfile.flush()
                time.sleep(pause)
            if params.get("silent"):
                self.stall()
            else:
                self.raw(b"arrived")
        elif re.fullmatch(r"/redirect/\d+", path):
            n = int(path.split("/")[2])
            if n == 0:
                self.reply(200, "arrived")
            else:
                self.reply(302, "", headers=[("Location", "/redirect/%d" % (n - 1))])
        elif path == "/redirect-to":
            self.reply(int(params.get("code", "302")), "", headers=[("Location", params.get("url", "/ok"))])
        elif path == "/claims-huge":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\nConnection: close\r\n\r\nx")
        elif re.fullmatch(r"/claims/\d+", path):
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %s\r\n\r\n" % path.split("/")[2].encode())
            self.stall()
        elif re.fullmatch(r"/pattern/\d+", path):
            self.send_pattern(pattern(int(path.split("/")[2])), params.get("framing", "length"))
        elif path == "/short-body":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789")
        elif path == "/garbage":
            self.raw(b"\x00\x01\x02 this is not a status line\r\n\r\n")
        elif path == "/hang-up":
            self.close_connection = True
        elif path == "/echo":
            account = {
                "method": self.command,
                "target": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("latin-1"),
            }
            self.reply(200, json.dumps(account), "application/json")
        else:
            self.reply(404, "no such case")

    def send_pattern(self, body, framing):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        if framing == "length":
            self.send_header("Content-Length", str(len(body)))
        elif framing in ("chunked", "short-length"):
            if framing == "short-length":
                self.send_header("Content-Length", "10")
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        # Chunks of an odd size, so that no piece lines up with a buffer's.
        step = 65521 if framing in ("chunked", "short-length") else 1 << 20
        for at in range(0, len(body), step):
            piece = body[at : at + step]
            if framing in ("chunked", "short-length"):
                self.wfile.write(b"%x\r\n" % len(piece))
                self.wfile.write(piece)
                self.wfile.write(b"\r\n")
            else:
                self.wfile.write(piece)
        if framing in ("chunked", "short-length"):
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        self.close_connection = True


def main():
    parser = standin_http.common_arguments(__doc__.splitlines()[0])
    args = parser.parse_args()
    standin_http.serve([standin_http.make_server(args, CasesHandler)])


if __name__ == "__main__":
    standin_http.main_guard(main)
