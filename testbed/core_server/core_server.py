#!/usr/bin/python3
"""Stand-in core server for tests and the demo.

Speaks the message frame with its own code (struct, zlib.adler32):

    u32 adler32 of bytes 8..end | u32 total length | u32 N | type name | u32 M | body

all little-endian. It checks every checksum, records every frame, answers `session_type`
with a scripted sequence of messages and takes `heartbeat` and `log_message` silently.

A control port takes one JSON object per line and answers one JSON object per line; see
Control.handle for the commands (send any message, inject raw or malformed bytes, drop the
connections, stop accepting, stall new connects, read back what arrived).

Usage: core_server.py --pb-dir DIR [--host H] [--port P] [--control-port C] [--script FILE]
Prints "READY <port> <control port>" once it listens.
"""
import argparse
import base64
import errno
import glob
import importlib
import json
import os
import socket
import struct
import sys
import threading
import time
import zlib

MAX_TOTAL = 10 * 1024 * 1024 - 1
HEADER = 8

_symbols = None


def load_schemas(pb_dir):
    """Imports every generated *_pb2 module so that messages can be found by full name."""
    global _symbols
    sys.path.insert(0, pb_dir)
    for path in sorted(glob.glob(os.path.join(pb_dir, "*_pb2.py"))):
        importlib.import_module(os.path.basename(path)[:-3])
    from google.protobuf import symbol_database
    _symbols = symbol_database.Default()


def message_class(type_name):
    try:
        return _symbols.GetSymbol(type_name)
    except KeyError:
        return None


def build_message(type_name, fields):
    from google.protobuf import json_format
    cls = message_class(type_name)
    if cls is None:
        raise ValueError("unknown message type " + type_name)
    msg = cls()
    json_format.ParseDict(fields or {}, msg)
    return msg


def frame_bytes(type_name, body):
    name = type_name.encode()
    rest = struct.pack("<I", len(name)) + name + struct.pack("<I", len(body)) + body
    total = HEADER + len(rest)
    return struct.pack("<II", zlib.adler32(rest) & 0xFFFFFFFF, total) + rest


def frame_of(type_name, fields):
    msg = build_message(type_name, fields)
    return frame_bytes(type_name, msg.SerializePartialToString())


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def sized_failed_frame(total):
    """A `failed` frame whose total length is exactly `total` (its msg filled with 'x')."""
    body_size = total - (HEADER + 4 + len("failed") + 4)
    for width in range(1, 6):
        size = body_size - 1 - width
        if size >= 0 and len(varint(size)) == width:
            return frame_bytes("failed", b"\x0a" + varint(size) + b"x" * size)
    raise ValueError("no failed frame of total %d" % total)


def recv_exact(sock, n):
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


class Server:
    def __init__(self, host, port, script):
        self.host = host
        self.port = port
        self.script = script or []
        self.lock = threading.Condition()
        self.frames = []          # every frame received, in arrival order
        self.type_counts = {}     # type name (None: unreadable) -> frames of it received
        self.connections = {}     # id -> socket, the live ones
        self.peers = {}           # id -> the client's address, of every connection accepted
        self.accepted = 0
        self.bad_checksums = 0
        self.listener = None
        self.mode = "listening"
        self.stall_sockets = []
        self._listen()

    # ---- listening ----

    def _listen(self, backlog=64):
        s = socket.socket(socket.AF_INET6 if ":" in self.host else socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.host, self.port))
        s.listen(backlog)
        self.port = s.getsockname()[1]
        self.listener = s

    def start(self):
        threading.Thread(target=self._accept_loop, args=(self.listener,), daemon=True).start()

    def _accept_loop(self, listener):
        while True:
            try:
                conn, peer = listener.accept()
            except OSError:
                return
            with self.lock:
                if listener is not self.listener or self.mode != "listening":
                    conn.close()
                    return
                self.accepted += 1
                conn_id = self.accepted
                self.connections[conn_id] = conn
                self.peers[conn_id] = peer[0]
                self.lock.notify_all()
            threading.Thread(target=self._read_loop, args=(conn_id, conn), daemon=True).start()

    def stop_listening(self):
        with self.lock:
            self.mode = "closed"
            self._close_listener()

    def _close_listener(self):
        if self.listener is not None:
            try:
                self.listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.listener.close()
            self.listener = None
        for s in self.stall_sockets:
            s.close()
        self.stall_sockets = []

    def stall(self):
        """Listens without accepting and fills the accept queue: new connects get no answer."""
        with self.lock:
            self._close_listener()
            self.mode = "stalled"
            self._listen(backlog=0)
            for _ in range(3):
                c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                c.setblocking(False)
                try:
                    c.connect((self.host, self.port))
                except OSError:
                    pass
                self.stall_sockets.append(c)

    def resume(self):
        with self.lock:
            self._close_listener()
            self.mode = "listening"
            self._listen()
        self.start()

    # ---- connections ----

    def drop(self):
        with self.lock:
            conns = list(self.connections.values())
            self.connections.clear()
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            c.close()

    def send(self, data, split=False, conn_id=None):
        with self.lock:
            if conn_id is None:
                targets = list(self.connections.items())[-1:]
            else:
                targets = [(conn_id, self.connections[conn_id])] if conn_id in self.connections else []
        for _, c in targets:
            try:
                if split:
                    for i in range(len(data)):
                        c.sendall(data[i:i + 1])
                        time.sleep(0.001)
                else:
                    c.sendall(data)
            except OSError:
                pass  # the peer may close while a frame it refuses is on its way
        return len(targets)

    def _record(self, entry):
        with self.lock:
            entry["seq"] = len(self.frames)
            self.frames.append(entry)
            self.type_counts[entry["type"]] = self.type_counts.get(entry["type"], 0) + 1
            if not entry["checksum_ok"]:
                self.bad_checksums += 1
            self.lock.notify_all()

    def _read_loop(self, conn_id, conn):
        try:
            while True:
                header = recv_exact(conn, HEADER)
                if header is None:
                    break
                checksum, total = struct.unpack("<II", header)
                if total < HEADER or total > MAX_TOTAL:
                    self._record({"conn": conn_id, "type": None, "checksum_ok": False, "parse_ok": False,
                                  "size": total, "error": "bad total length"})
                    break
                rest = recv_exact(conn, total - HEADER)
                if rest is None:
                    break
                self._handle(conn_id, conn, header + rest, checksum, rest)
        except OSError:
            pass
        finally:
            with self.lock:
                if self.connections.get(conn_id) is conn:
                    del self.connections[conn_id]
            conn.close()

    def _handle(self, conn_id, conn, raw, checksum, rest):
        entry = {"conn": conn_id, "size": len(raw), "checksum_ok": (zlib.adler32(rest) & 0xFFFFFFFF) == checksum,
                 "type": None, "parse_ok": False}
        if len(raw) <= 4096:
            entry["hex"] = raw.hex()
        msg = None
        try:
            (n,) = struct.unpack_from("<I", rest, 0)
            if 4 + n + 4 > len(rest):
                raise ValueError("name length past the end")
            type_name = rest[4:4 + n].decode("utf-8", "replace")
            (m,) = struct.unpack_from("<I", rest, 4 + n)
            if 8 + n + m > len(rest):
                raise ValueError("body length past the end")
            body = rest[8 + n:8 + n + m]
            entry["type"] = type_name
            cls = message_class(type_name)
            if cls is not None:
                msg = cls()
                msg.ParseFromString(body)
                entry["parse_ok"] = msg.IsInitialized()
                if type_name == "log_message":  # many of them: only what the tests read
                    entry["file_name"] = msg.file_name
                    entry["content_b64"] = base64.b64encode(msg.content).decode()
                else:
                    from google.protobuf import json_format, text_format
                    entry["text"] = text_format.MessageToString(msg, as_one_line=True)
                    entry["fields"] = json_format.MessageToDict(msg, preserving_proto_field_name=True)
        except Exception as e:  # noqa: BLE001 -- a malformed frame is recorded, never fatal
            entry["error"] = str(e)
        self._record(entry)
        if entry["checksum_ok"] and entry["type"] == "session_type":
            for item in self.script:
                if "raw_hex" in item:
                    conn.sendall(bytes.fromhex(item["raw_hex"]))
                else:
                    conn.sendall(frame_of(item["type"], item.get("fields")))


class Control:
    def __init__(self, server, host, port):
        self.server = server
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((host, port))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]

    def start(self):
        threading.Thread(target=self._accept_loop, daemon=True).start()

    def _accept_loop(self):
        while True:
            conn, _ = self.listener.accept()
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        f = conn.makefile("rwb")
        for line in f:
            try:
                reply = self.handle(json.loads(line))
                reply.setdefault("ok", True)
            except Exception as e:  # noqa: BLE001 -- reported to the test
                reply = {"ok": False, "error": str(e)}
            f.write((json.dumps(reply) + "\n").encode())
            f.flush()

    def _wait(self, predicate, timeout):
        s = self.server
        deadline = time.monotonic() + timeout
        with s.lock:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                s.lock.wait(left)

    def handle(self, req):
        s = self.server
        cmd = req["cmd"]
        if cmd == "ping":
            return {}
        if cmd == "frames":  # {type?, since?}
            with s.lock:
                frames = [f for f in s.frames[req.get("since", 0):]
                          if req.get("type") is None or f["type"] == req["type"]]
            return {"frames": frames}
        if cmd == "wait":  # {type?, count, timeout}
            # Counted as frames arrive: a waiter woken by every frame must not walk them all.
            def count():
                return len(s.frames) if req.get("type") is None else s.type_counts.get(req["type"], 0)
            self._wait(lambda: count() >= req["count"], req.get("timeout", 10))
            with s.lock:
                return {"count": count()}
        if cmd == "wait_connections":  # {count, timeout}: accepted connections so far
            self._wait(lambda: s.accepted >= req["count"], req.get("timeout", 10))
            with s.lock:
                return {"accepted": s.accepted}
        if cmd == "stats":
            with s.lock:
                return {"accepted": s.accepted, "active": len(s.connections), "frames": len(s.frames),
                        "bad_checksums": s.bad_checksums, "mode": s.mode}
        if cmd == "peers":  # the client address of every accepted connection, by connection id
            with s.lock:
                return {"peers": {str(k): v for k, v in s.peers.items()}}
        if cmd == "log_lines":  # every log_message, in arrival order
            with s.lock:
                frames = [f for f in s.frames if f["type"] == "log_message" or not f["checksum_ok"]]
            return {"bad_frames": sum(1 for f in frames if not f["checksum_ok"] or not f["parse_ok"]),
                    "lines": [[f.get("file_name", ""), f.get("content_b64", "")] for f in frames
                              if f["type"] == "log_message"]}
        if cmd == "send":  # {type, fields?, conn?}
            return {"sent": s.send(frame_of(req["type"], req.get("fields")), conn_id=req.get("conn"))}
        if cmd == "send_raw":  # {hex, split?, conn?}
            return {"sent": s.send(bytes.fromhex(req["hex"]), split=req.get("split", False),
                                   conn_id=req.get("conn"))}
        if cmd == "send_sized":  # {total, conn?}: a `failed` frame of exactly that total length
            return {"sent": s.send(sized_failed_frame(req["total"]), conn_id=req.get("conn"))}
        if cmd == "frame_hex":  # {type, fields?}: the frame bytes, for building malformed ones
            return {"hex": frame_of(req["type"], req.get("fields")).hex()}
        if cmd == "set_script":  # {messages: [{type, fields} | {raw_hex}]}
            s.script = req["messages"]
            return {}
        if cmd == "drop":
            s.drop()
            return {}
        if cmd == "stop_listening":
            s.stop_listening()
            return {}
        if cmd == "stall":
            s.stall()
            return {}
        if cmd == "resume":
            s.resume()
            return {}
        if cmd == "clear":
            with s.lock:
                s.frames = []
                s.type_counts = {}
            return {}
        raise ValueError("unknown command " + cmd)


def listen_error(host, port, error):
    """The one line a listener that cannot be opened ends the server with (no traceback)."""
    address = "[%s]:%d" % (host, port) if ":" in host else "%s:%d" % (host, port)
    if error.errno == errno.EADDRINUSE:
        return "core_server.py: %s is already in use (another demo or program?)" % address
    return "core_server.py: cannot listen on %s: %s" % (address, error.strerror or error)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=22201)
    p.add_argument("--control-port", type=int, default=0)
    p.add_argument("--pb-dir", required=True, help="folder of the generated *_pb2.py modules")
    p.add_argument("--script", help="JSON file: the messages that answer session_type")
    args = p.parse_args()
    load_schemas(args.pb_dir)
    script = []
    if args.script:
        with open(args.script) as f:
            script = json.load(f)
    try:
        server = Server(args.host, args.port, script)
    except OSError as error:
        sys.exit(listen_error(args.host, args.port, error))
    try:
        control = Control(server, "127.0.0.1", args.control_port)
    except OSError as error:
        sys.exit(listen_error("127.0.0.1", args.control_port, error))
    server.start()
    control.start()
    print("READY %d %d" % (server.port, control.port), flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
