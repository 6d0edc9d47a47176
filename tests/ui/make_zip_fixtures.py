#!/usr/bin/env python3
"""Writes the ZIP fixtures of the toolkit tests with independent tools: Python's zipfile,
the `zip` command, and byte-level edits of their output for the damaged archives.

Usage: make_zip_fixtures.py <skin-script> <output-dir>
"""
import os
import random
import runpy
import shutil
import struct
import subprocess
import sys
import tempfile
import types
import zipfile

# The skin script's picture drawing, without running its main part.
skin = types.SimpleNamespace(**runpy.run_path(sys.argv[1]))
out = sys.argv[2]
os.makedirs(out, exist_ok=True)

DATE = (2020, 5, 6, 7, 8, 10)
UT_MTIME = 1700000000


def solid(width, height, colour):
    p = skin.Picture(width, height)
    p.rect(0, 0, width, height, colour)
    return p.png()


def entry(archive, name, data, method=zipfile.ZIP_DEFLATED, extra=b"", external=0o100644 << 16):
    info = zipfile.ZipInfo(name, date_time=DATE)
    info.compress_type = method
    info.extra = extra
    info.external_attr = external
    archive.writestr(info, data)


def path(name):
    return os.path.join(out, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


# The main archive: stored and deflated entries, several compressed chunks, upper-case
# names, state pictures, an extended timestamp holding only the last-write time, a folder.
payload = random.Random(1).randbytes(60000)
with zipfile.ZipFile(path("basic.zip"), "w") as z:
    entry(z, "docs/stored.txt", b"stored entry\n" * 10, zipfile.ZIP_STORED)
    entry(z, "data/random.bin", payload)
    entry(z, "Skin/Upper.PNG", solid(20, 20, (0, 0, 255, 255)))
    entry(z, "skin/red-n.png", solid(20, 20, (255, 0, 0, 255)))
    entry(z, "skin/green-m.png", solid(20, 20, (0, 255, 0, 255)))
    entry(z, "skin/blue-p.png", solid(20, 20, (0, 0, 255, 128)))
    entry(z, "skin/wide-m.png", solid(21, 20, (0, 255, 0, 255)))
    entry(z, "skin/broken.png", b"\x89PNG\r\n\x1a\nnot really a picture")
    entry(z, "times/ut.txt", b"times", extra=b"UT" + struct.pack("<HBI", 5, 1, UT_MTIME))
    entry(z, "folder/", b"", zipfile.ZIP_STORED, external=(0o40755 << 16) | 0x10)
write("loose.png", solid(3, 2, (0x10, 0x20, 0x30, 255)))
with open(path("random.bin"), "wb") as f:
    f.write(payload)

basic = open(path("basic.zip"), "rb").read()
write("prefixed.zip", b"SELF-EXTRACTING STUB " * 9 + basic)

with zipfile.ZipFile(path("comment_ok.zip"), "w") as z:
    entry(z, "a.txt", b"a")
    z.comment = b"c" * 65000
with zipfile.ZipFile(path("comment_too_long.zip"), "w") as z:
    entry(z, "a.txt", b"a")
    z.comment = b"c" * 65530

end_only = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0)
write("empty_at_zero.zip", end_only)
write("empty_prefixed.zip", b"x" + end_only)

# The zip command stores an extended timestamp of its own (last write and access).
with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "stamped.txt"), "wb") as f:
        f.write(b"made by the zip command\n" * 50)
    os.utime(os.path.join(work, "stamped.txt"), (UT_MTIME + 100, UT_MTIME))
    if os.path.exists(path("zipcmd.zip")):
        os.remove(path("zipcmd.zip"))
    subprocess.run([shutil.which("zip") or "zip", "-q", "-9", path("zipcmd.zip"), "stamped.txt"], cwd=work,
                   check=True)


# Damaged archives, each made from a small valid one by editing its bytes.
def small():
    with tempfile.SpooledTemporaryFile() as f:
        with zipfile.ZipFile(f, "w") as z:
            entry(z, "skin/pic.png", solid(8, 8, (10, 20, 30, 255)))
            entry(z, "plain.txt", b"plain text " * 20, zipfile.ZIP_STORED)
        f.seek(0)
        return bytearray(f.read())


def offsets(data):
    """(local header offsets, central header offsets, end record offset)."""
    end = data.rfind(b"PK\x05\x06")
    count, _, cd_offset = struct.unpack_from("<HII", data, end + 10)
    central, local, pos = [], [], cd_offset
    for _ in range(count):
        central.append(pos)
        local.append(struct.unpack_from("<I", data, pos + 42)[0])
        n, e, c = struct.unpack_from("<HHH", data, pos + 28)
        pos += 46 + n + e + c
    return local, central, end


def damaged(name, edit):
    data = small()
    edit(data, *offsets(data))
    write(name, bytes(data))


write("good_small.zip", bytes(small()))


def crc_mismatch(d, local, central, end):
    crc = struct.unpack_from("<I", d, central[0] + 16)[0] ^ 0x1
    struct.pack_into("<I", d, local[0] + 14, crc)
    struct.pack_into("<I", d, central[0] + 16, crc)


def local_offset_past_end(d, local, central, end):
    struct.pack_into("<I", d, central[0] + 42, 0xFFFFFF00)


def directory_past_end(d, local, central, end):
    struct.pack_into("<I", d, end + 16, 0x7FFFFFF0)


def local_extra_past_end(d, local, central, end):
    struct.pack_into("<H", d, local[0] + 28, 0xFFFF)


def huge_size(d, local, central, end):
    struct.pack_into("<I", d, local[0] + 22, 0x7FFFFFF0)
    struct.pack_into("<I", d, central[0] + 24, 0x7FFFFFF0)


def huge_size_unsigned(d, local, central, end):
    struct.pack_into("<I", d, local[0] + 22, 0xFFFFFFFF)
    struct.pack_into("<I", d, central[0] + 24, 0xFFFFFFFF)


def compressed_past_end(d, local, central, end):
    struct.pack_into("<I", d, local[0] + 18, 0x7FFFFFF0)
    struct.pack_into("<I", d, central[0] + 20, 0x7FFFFFF0)


def name_past_directory(d, local, central, end):
    struct.pack_into("<H", d, central[1] + 28, 0xFFF0)


def count_too_big(d, local, central, end):
    struct.pack_into("<HH", d, end + 8, 50, 50)


def deflate_garbage(d, local, central, end):
    n, e = struct.unpack_from("<HH", d, local[0] + 26)
    start = local[0] + 30 + n + e
    size = struct.unpack_from("<I", d, central[0] + 20)[0]
    d[start:start + size] = bytes([0xFF]) * size


def truncated(d, local, central, end):
    del d[len(d) // 2:]


for name, edit in [("crc_mismatch.zip", crc_mismatch), ("local_offset_past_end.zip", local_offset_past_end),
                   ("directory_past_end.zip", directory_past_end),
                   ("local_extra_past_end.zip", local_extra_past_end), ("huge_size.zip", huge_size),
                   ("huge_size_unsigned.zip", huge_size_unsigned), ("compressed_past_end.zip", compressed_past_end),
                   ("name_past_directory.zip", name_past_directory), ("count_too_big.zip", count_too_big),
                   ("deflate_garbage.zip", deflate_garbage), ("truncated.zip", truncated)]:
    damaged(name, edit)

# An extra block whose stated size runs past the end of its field.
with zipfile.ZipFile(path("extra_block_overrun.zip"), "w") as z:
    entry(z, "t.txt", b"t", extra=b"UT" + struct.pack("<HB", 0xFF00, 1) + b"\x01\x02")

# A block stepping past the end of its field, with a timestamp block right behind the field
# (in the stored data) that must not be read.
with zipfile.ZipFile(path("extra_step_overrun.zip"), "w") as z:
    entry(z, "s.txt", b"UT\x05\x00\x01" + struct.pack("<I", 1234567890), zipfile.ZIP_STORED,
          extra=b"AB" + struct.pack("<H", 2) + b"\x00")
