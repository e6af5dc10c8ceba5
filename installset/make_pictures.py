#!/usr/bin/env python3
"""Draws the web view's six pictures and writes them as GIF89a files.

Usage: make_pictures.py OUTPUT_DIR

Every picture is described here in code, so the tree carries no image binaries. Only the
standard library is used: the build machines have python3 and nothing more.
"""

import os
import struct
import sys

# The web view's palette: the blue of the section heads, the grey of control borders.
ACCENT = (0x3A, 0x6E, 0xA5)
INK = (0x1E, 0x3F, 0x66)
BORDER = (0x7F, 0x9D, 0xB9)
WHITE = (0xFF, 0xFF, 0xFF)
PANE_TOP = (0xDC, 0xE6, 0xF2)
PANE_BOTTOM = (0xF7, 0xF9, 0xFC)


class Picture:
    """An indexed picture: palette entries (r, g, b), one palette index per pixel, row by row."""

    def __init__(self, width, height, palette, transparent=None):
        self.width = width
        self.height = height
        self.palette = list(palette)
        self.transparent = transparent
        self.pixels = [0] * (width * height)

    def set(self, x, y, index):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = index


def blend(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def lzw_compress(indices, min_code_size):
    """GIF's variable-width LZW: codes packed least significant bit first, clear code first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, width):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def fresh_table():
        return {(i,): i for i in range(clear)}

    table = fresh_table()
    next_code = end + 1
    width = min_code_size + 1
    emit(clear, width)
    prefix = ()
    for index in indices:
        candidate = prefix + (index,)
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            # The decoder widens its codes one code later than the encoder adds the entry.
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            # The 12-bit table is full: start again so that the decoder stays in step.
            emit(clear, width)
            table = fresh_table()
            next_code = end + 1
            width = min_code_size + 1
        prefix = (index,)
    if prefix:
        emit(table[prefix], width)
    emit(end, width)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def gif_bytes(picture):
    """The whole GIF89a file: header, global colour table, optional transparency, one image."""
    bits = 1
    while (1 << bits) < len(picture.palette):
        bits += 1
    table_size = 1 << bits
    palette = picture.palette + [(0, 0, 0)] * (table_size - len(picture.palette))

    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", picture.width, picture.height, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    for r, g, b in palette:
        data += bytes((r, g, b))
    if picture.transparent is not None:
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x01, 0, picture.transparent, 0)
    data += struct.pack("<BHHHHB", 0x2C, 0, 0, picture.width, picture.height, 0)
    min_code_size = max(2, bits)
    data.append(min_code_size)
    compressed = lzw_compress(picture.pixels, min_code_size)
    for start in range(0, len(compressed), 255):
        block = compressed[start:start + 255]
        data.append(len(block))
        data += block
    data.append(0)
    data.append(0x3B)
    return bytes(data)


def checkbox(checked):
    """13 x 13, the size of a classic check box: border, white face, a tick when checked."""
    picture = Picture(13, 13, [BORDER, WHITE, INK])
    for y in range(13):
        for x in range(13):
            edge = x in (0, 12) or y in (0, 12)
            picture.set(x, y, 0 if edge else 1)
    if checked:
        # A tick: down from (3, 6) to (5, 8), then up to (9, 4), three pixels thick.
        for i in range(3):
            for dy in range(3):
                picture.set(3 + i, 5 + i + dy, 2)
        for i in range(5):
            for dy in range(3):
                picture.set(5 + i, 7 - i + dy, 2)
    return picture


def thin_line():
    """A one-pixel rule under the banner that fades from the accent colour into the pane."""
    steps = 16
    # The colour of the pane's background where the banner ends.
    pane = blend(PANE_TOP, PANE_BOTTOM, 0.15)
    palette = [blend(ACCENT, pane, i / (steps - 1)) for i in range(steps)]
    picture = Picture(192, 1, palette)
    for x in range(192):
        picture.set(x, 0, min(steps - 1, x * steps // 192))
    return picture


def arrow(direction):
    """9 x 9 solid triangle on a transparent ground: "down" for an open section, "right" for a closed one."""
    picture = Picture(9, 9, [WHITE, ACCENT], transparent=0)
    for row in range(4):
        for col in range(row, 7 - row):
            if direction == "down":
                picture.set(1 + col, 2 + row, 1)
            else:
                picture.set(2 + row, 1 + col, 1)
    return picture


def pane_background():
    """A tall strip, tiled across the information pane: a soft vertical gradient."""
    steps = 32
    height = 480
    palette = [blend(PANE_TOP, PANE_BOTTOM, i / (steps - 1)) for i in range(steps)]
    picture = Picture(8, height, palette)
    for y in range(height):
        index = min(steps - 1, y * steps // height)
        for x in range(8):
            picture.set(x, y, index)
    return picture


def pictures():
    return {
        "chk-on.gif": checkbox(True),
        "chk-off.gif": checkbox(False),
        "wvline.gif": thin_line(),
        "down.gif": arrow("down"),
        "mainback.gif": pane_background(),
        "right.gif": arrow("right"),
    }


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_pictures.py OUTPUT_DIR\n")
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, picture in pictures().items():
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(gif_bytes(picture))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
