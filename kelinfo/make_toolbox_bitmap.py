#!/usr/bin/env python3
"""Draws the preview control's toolbox bitmap: a framed sheet with a small plan on it.

Usage: make_toolbox_bitmap.py OUTPUT.bmp

A 16 x 15 picture, the size form designers show for a control, as a 24-bit Windows bitmap file
(the resource compiler takes the file header off). Described here so the tree holds no binaries.
"""

import struct
import sys

WIDTH, HEIGHT = 16, 15
# Designers treat the colour of the bottom-left pixel as transparent.
BACKGROUND = (0xC0, 0xC0, 0xC0)
SHEET = (0xFF, 0xFF, 0xFF)
FRAME = (0x40, 0x40, 0x40)
PLAN = (0x3A, 0x6E, 0xA5)


def draw():
    rows = [[BACKGROUND] * WIDTH for _ in range(HEIGHT)]

    def put(x, y, colour):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            rows[y][x] = colour

    for y in range(1, 14):
        for x in range(1, 15):
            edge = x in (1, 14) or y in (1, 13)
            put(x, y, FRAME if edge else SHEET)
    # A room with a door: the walls of a small floor plan.
    for x in range(4, 12):
        put(x, 4, PLAN)
        put(x, 10, PLAN)
    for y in range(4, 11):
        put(4, y, PLAN)
        put(11, y, PLAN)
    for y in range(6, 9):
        put(8, y, PLAN)
    put(11, 7, SHEET)
    put(11, 8, SHEET)
    return rows


def bitmap_file(rows):
    stride = (WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + bytes(pixels)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(bitmap_file(draw()))


if __name__ == "__main__":
    main()
