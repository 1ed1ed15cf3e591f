#!/usr/bin/env python3
"""Draws the example pictures that the README's examples use and writes them
as BMP files beside this script. Plain Python, no packages.

    python3 make_examples.py          # (re)write the files
    python3 make_examples.py --check  # exit 1 if a file differs from what it draws

logo.bmp    84 x 48, 1 bit: a frame with both diagonals
smiley.bmp  84 x 48, 1 bit: a face
shades.bmp  84 x 48, 24 bit: six grey bands from black to white, for --threshold
"""
import math
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
WIDTH, HEIGHT = 84, 48

# The BMP writing of the window's own pictures.
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE.parents[1] / "window" / "resources"))
from make_resources import bmp, info_header, write_or_check  # noqa: E402


def bmp_1bit(black):
    """Palette entry 0 black, 1 white, as the terminal's own pictures are."""
    pixels = [[0 if black(x, y) else 1 for x in range(WIDTH)] for y in range(HEIGHT)]
    return bmp(pixels, 1, [(0, 0, 0), (255, 255, 255)])


def bmp_24bit(grey):
    stride = ((WIDTH * 3 + 3) // 4) * 4
    rows = bytearray()
    for y in reversed(range(HEIGHT)):
        row = bytearray(stride)
        for x in range(WIDTH):
            row[3 * x:3 * x + 3] = bytes((grey(x, y),) * 3)
        rows += row
    offset = 14 + 40
    return (struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
            + info_header(WIDTH, HEIGHT, 24, 0, len(rows))
            + bytes(rows))


def logo(x, y):
    frame = x in (0, WIDTH - 1) or y in (0, HEIGHT - 1)
    return frame or x == y or x == WIDTH - 1 - y


def smiley(x, y):
    r = math.hypot(x - 41.5, y - 23.5)
    outline = 20.5 <= r < 22.5
    eye = math.hypot(abs(x - 41.5) - 8, y - 16.5) < 3
    mouth = 12 <= r < 14 and y > 26
    return outline or eye or mouth


def shades(x, y):
    return min(255, (x // 14) * 51)


def products():
    return {
        "logo.bmp": bmp_1bit(logo),
        "smiley.bmp": bmp_1bit(smiley),
        "shades.bmp": bmp_24bit(shades),
    }


def main(argv):
    return write_or_check(products(), HERE, "make_examples.py", argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
