#!/usr/bin/env python3
"""Draws the toolkit's own simple skin pictures and packs them into the skin archive.

Usage: make_skin.py <output.zip>

The pictures are plain shapes drawn here (PNG written with zlib, no imaging library), under
the entry names the console's windows ask for. Entries carry a fixed time stamp so that the
archive is the same on every build.
"""
import math
import struct
import sys
import zlib
import zipfile


class Picture:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width = width
        self.height = height
        self.pixels = [list(fill) for _ in range(width * height)]

    def blend(self, x, y, colour, coverage=1.0):
        """Source-over of a straight-alpha colour with the given coverage."""
        if not (0 <= x < self.width and 0 <= y < self.height) or coverage <= 0:
            return
        r, g, b, a = colour
        sa = a / 255.0 * min(coverage, 1.0)
        dst = self.pixels[y * self.width + x]
        da = dst[3] / 255.0
        oa = sa + da * (1 - sa)
        if oa <= 0:
            self.pixels[y * self.width + x] = [0, 0, 0, 0]
            return
        out = [round((c * sa + d * da * (1 - sa)) / oa) for c, d in zip((r, g, b), dst[:3])]
        self.pixels[y * self.width + x] = out + [round(oa * 255)]

    def rect(self, x, y, w, h, colour):
        for j in range(y, y + h):
            for i in range(x, x + w):
                self.blend(i, j, colour)

    def round_rect(self, x, y, w, h, radius, colour):
        for j in range(y, y + h):
            for i in range(x, x + w):
                cx = min(max(i + 0.5, x + radius), x + w - radius)
                cy = min(max(j + 0.5, y + radius), y + h - radius)
                d = math.hypot(i + 0.5 - cx, j + 0.5 - cy)
                self.blend(i, j, colour, radius + 0.5 - d)

    def disc(self, cx, cy, radius, colour):
        for j in range(self.height):
            for i in range(self.width):
                d = math.hypot(i + 0.5 - cx, j + 0.5 - cy)
                self.blend(i, j, colour, radius + 0.5 - d)

    def line(self, x1, y1, x2, y2, width, colour):
        length = math.hypot(x2 - x1, y2 - y1) or 1.0
        for j in range(self.height):
            for i in range(self.width):
                px, py = i + 0.5, j + 0.5
                t = max(0.0, min(1.0, ((px - x1) * (x2 - x1) + (py - y1) * (y2 - y1)) / length ** 2))
                d = math.hypot(px - (x1 + t * (x2 - x1)), py - (y1 + t * (y2 - y1)))
                self.blend(i, j, colour, width / 2 + 0.5 - d)

    def png(self):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                raw.extend(self.pixels[y * self.width + x])

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def shadow():
    p = Picture(40, 40)
    for y in range(40):
        for x in range(40):
            # Distance into the band from the outer edge; darkest next to the frame, which the
            # band's inner edge touches on the right and bottom; the centre stays clear.
            d = min(x, y, 39 - x, 39 - y)
            if d < 15:
                p.pixels[y * 40 + x] = [0, 0, 0, round(70 * (d + 1) / 15)]
    return p


def close_button(background, cross):
    """One cell of the frame's close button, 12 x 12 as the console's windows place it."""
    p = Picture(12, 12)
    if background:
        p.round_rect(0, 0, 12, 12, 2, background)
    p.line(3, 3, 9, 9, 1.5, cross)
    p.line(9, 3, 3, 9, 1.5, cross)
    return p


def roadblock():
    p = Picture(64, 64)
    p.rect(6, 20, 52, 16, (220, 40, 40, 255))
    for k in range(4):
        p.line(10 + k * 13, 36, 18 + k * 13, 20, 4, (255, 255, 255, 255))
    p.rect(12, 36, 6, 22, (90, 90, 90, 255))
    p.rect(46, 36, 6, 22, (90, 90, 90, 255))
    return p


def logon_background():
    """The logon window's banner under its title band: rows 0-21 stay clear (the window paints
    its dark title band there), then a blue band with the console's emblem."""
    w, h = 490, 130
    p = Picture(w, h)
    for y in range(22, h):
        t = (y - 22) / (h - 23)
        row = [round(24 + 26 * t), round(92 + 44 * t), round(176 + 44 * t), 255]
        for x in range(w):
            p.pixels[y * w + x] = list(row)
    # A soft light arc across the band.
    for x in range(w):
        for y in range(22, h):
            d = math.hypot((x - 380) / 1.6, y - 190)
            if 120 < d < 150:
                p.blend(x, y, (255, 255, 255, 255), 0.08)
    # The emblem: a white rounded square with a blue "V".
    p.round_rect(205, 40, 80, 72, 14, (255, 255, 255, 240))
    p.line(222, 56, 245, 98, 9, (32, 104, 196, 255))
    p.line(268, 56, 245, 98, 9, (32, 104, 196, 255))
    return p


def bang():
    p = Picture(16, 16)
    p.disc(8, 8, 7, (240, 150, 30, 255))
    p.rect(7, 4, 2, 5, (255, 255, 255, 255))
    p.rect(7, 10, 2, 2, (255, 255, 255, 255))
    return p


def request():
    p = Picture(16, 16)
    p.disc(8, 8, 7, (40, 120, 220, 255))
    p.disc(8, 8, 4, (255, 255, 255, 255))
    return p


def check_box(checked):
    p = Picture(16, 16)
    p.rect(1, 1, 14, 14, (120, 130, 140, 255))
    p.rect(2, 2, 12, 12, (255, 255, 255, 255))
    if checked:
        p.line(4, 8, 7, 11, 2, (40, 120, 220, 255))
        p.line(7, 11, 12, 4, 2, (40, 120, 220, 255))
    return p


def logon_button(colour):
    """One cell of the logon button (230 x 30); the window writes its caption on it."""
    p = Picture(230, 30)
    p.round_rect(0, 0, 230, 30, 4, colour)
    return p


def open_icon():
    p = Picture(16, 16)
    p.rect(1, 3, 6, 2, (230, 180, 60, 255))
    p.rect(1, 5, 14, 9, (245, 200, 80, 255))
    return p


PICTURES = {
    "consoleskin/shadow.png": shadow,
    "consoleskin/frame-close-n.png": lambda: close_button(None, (225, 232, 245, 255)),
    "consoleskin/frame-close-m.png": lambda: close_button((232, 17, 35, 255), (255, 255, 255, 255)),
    "consoleskin/frame-close-p.png": lambda: close_button((170, 10, 25, 255), (255, 255, 255, 255)),
    "consoleskin/excdlg/roadblock.png": roadblock,
    "consoleskin/logon/bg.png": logon_background,
    "consoleskin/logon/bang.png": bang,
    "consoleskin/logon/request.png": request,
    "consoleskin/logon/check.png": lambda: check_box(True),
    "consoleskin/logon/uncheck.png": lambda: check_box(False),
    "consoleskin/logon/btn-logon-n.png": lambda: logon_button((40, 120, 220, 255)),
    "consoleskin/logon/btn-logon-m.png": lambda: logon_button((70, 145, 235, 255)),
    "consoleskin/logon/btn-logon-p.png": lambda: logon_button((25, 95, 185, 255)),
    "menu/open.png": open_icon,
}


def main():
    out = sys.argv[1]
    import os
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    temp = out + ".tmp"
    with zipfile.ZipFile(temp, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, draw in PICTURES.items():
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            archive.writestr(info, draw().png())
    os.replace(temp, out)


if __name__ == "__main__":
    main()
