#!/usr/bin/env python3
"""Draws Tessary's product icon, the one Add or Remove Programs shows, and writes it as a .ico.

Usage: make_icon.py OUTPUT.ico

The icon is a drawing sheet: a white page with a folded corner, a blue title block and a few
lines of a plan, at 16, 32 and 48 pixels. Each image is a 32-bit BGRA DIB (a BITMAPINFOHEADER
whose height counts the colour rows and the AND mask's rows, bottom-up), which every Windows
since XP reads, followed by its 1-bit AND mask (all zero: the alpha channel decides).
Only the standard library is used.
"""

import struct
import sys

ACCENT = (0x3A, 0x6E, 0xA5)
INK = (0x1E, 0x3F, 0x66)
BORDER = (0x7F, 0x9D, 0xB9)
WHITE = (0xFF, 0xFF, 0xFF)
FOLD = (0xDC, 0xE6, 0xF2)


def draw(size):
    """The icon at size x size pixels: rows top-down of (r, g, b, a)."""
    clear = (0, 0, 0, 0)
    rows = [[clear] * size for _ in range(size)]
    left, right = size // 8, size - size // 8 - 1
    top, bottom = size // 16, size - size // 16 - 1
    fold = max(3, size // 4)

    def put(x, y, colour):
        if 0 <= x < size and 0 <= y < size:
            rows[y][x] = colour + (0xFF,)

    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - (right - fold) > y - top:
                continue  # cut off by the folded corner
            edge = x in (left, right) or y in (top, bottom) or x - (right - fold) == y - top
            put(x, y, BORDER if edge else WHITE)
    for i in range(fold):  # the fold's underside
        for j in range(i + 1):
            put(right - fold + i + 1 - j, top + i, FOLD if j else BORDER)
    # The title block along the bottom right, and a plan: two walls and a door.
    block = max(2, size // 6)
    for y in range(bottom - block, bottom):
        for x in range(left + (right - left) // 2, right):
            put(x, y, ACCENT)
    plan_top, plan_bottom = top + fold + 1, bottom - block - 2
    plan_left, plan_right = left + 2, right - 2
    for x in range(plan_left, plan_right + 1):
        put(x, plan_top, INK)
        if x < plan_left + (plan_right - plan_left) // 3 or x > plan_left + (plan_right - plan_left) // 2:
            put(x, plan_bottom, INK)
    for y in range(plan_top, plan_bottom + 1):
        put(plan_left, y, INK)
        put(plan_right, y, INK)
    return rows


def dib(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_stride * size)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico")
    images = [dib(draw(size)) for size in (16, 32, 48)]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip((16, 32, 48), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
