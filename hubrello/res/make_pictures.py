#!/usr/bin/env python3
"""Draws the message centre's tray and window icons and writes them as a C++ source of PNG bytes.

Usage: make_pictures.py <output.cpp>

Resource 128 is the icon of a connected message centre, 312 that of a disconnected one (and the
icon at start); both 32 x 32. They are drawn with the console's drawing helpers
(console/pages/res/make_pictures.py) in colours of their own: a green rounded square with a
white wave when connected, a grey one crossed by a red stroke when not. The output is the same on
every build.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "console", "pages", "res"))
import make_pictures as drawing  # noqa: E402


def main():
    pictures = [
        ("connected_icon", drawing.icon((30, 160, 80, 255), False)),
        ("disconnected_icon", drawing.icon((150, 150, 150, 255), True)),
    ]
    drawing.write_source(sys.argv[1], "hubrello/res/make_pictures.py", "tovik::hubrello::pictures", pictures)


if __name__ == "__main__":
    main()
