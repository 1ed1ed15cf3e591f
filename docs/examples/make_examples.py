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


def bmp_1bit(black):
    """Palette entry 0 black, 1 white, as the terminal's own pictures are."""
    stride = ((WIDTH + 31) // 32) * 4
    rows = bytearray()
    for y in reversed(range(HEIGHT)):  # bottom-up
        row = bytearray(stride)
        for x in range(WIDTH):
            if not black(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        rows += row
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    offset = 14 + 40 + len(palette)
    return (struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
            + struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 1, 0, len(rows), 3780, 3780, 2, 2)
            + palette + bytes(rows))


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
            + struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(rows), 3780, 3780, 0, 0)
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
    check = "--check" in argv[1:]
    stale = []
    for name, data in products().items():
        path = HERE / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(name)
        else:
            path.write_bytes(data)
    if stale:
        print("out of date: " + ", ".join(stale) + " (run make_examples.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
