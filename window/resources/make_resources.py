#!/usr/bin/env python3
"""Draws the window's pictures and writes them as the BMP and ICO files beside
this script: the four arrow glyphs, the default picture of Image1 and the
program icon. Plain Python, no packages.

    python3 make_resources.py          # (re)write the files
    python3 make_resources.py --check  # exit 1 if a file differs from what it draws
"""
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

# The 16 colours of the classic Windows palette, in its usual order.
VGA16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)


def palette_bytes(colours):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in colours)


def pack_rows(pixels, width, height, bits):
    """Bottom-up rows of palette indices, each padded to four bytes."""
    out = bytearray()
    per_byte = 8 // bits
    stride = ((width * bits + 31) // 32) * 4
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            shift = 8 - bits * (x % per_byte + 1)
            row[x // per_byte] |= pixels[y][x] << shift
        out += row
    return bytes(out)


def info_header(width, height, bits, colours, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 3780, 3780, colours, colours)


def bmp(pixels, bits, colours):
    height, width = len(pixels), len(pixels[0])
    data = pack_rows(pixels, width, height, bits)
    pal = palette_bytes(colours)
    offset = 14 + 40 + len(pal)
    return (struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
            + info_header(width, height, bits, len(colours), len(data)) + pal + data)


def ico(pixels, transparent):
    """One 32 x 32 image of 16 colours; cells in `transparent` go to the AND mask."""
    height, width = len(pixels), len(pixels[0])
    xor = pack_rows(pixels, width, height, 4)
    mask = pack_rows([[1 if (x, y) in transparent else 0 for x in range(width)] for y in range(height)],
                     width, height, 1)
    pal = palette_bytes(VGA16)
    image = info_header(width, height * 2, 4, 16, len(xor) + len(mask)) + pal + xor + mask
    return (struct.pack("<HHH", 0, 1, 1)
            + struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(image), 6 + 16) + image)


# --- arrows ------------------------------------------------------------------

def arrow_up_shape():
    """Cells of a 16 x 16 up arrow: a head widening by one cell a row, and a stem."""
    cells = set()
    for row in range(2, 9):
        half = row - 2
        for col in range(7 - half, 9 + half):
            cells.add((col, row))
    for row in range(9, 14):
        for col in range(5, 11):
            cells.add((col, row))
    return cells


def turned(cells, direction):
    if direction == "up":
        return set(cells)
    if direction == "down":
        return {(x, 15 - y) for x, y in cells}
    if direction == "left":
        return {(y, x) for x, y in cells}
    return {(15 - y, x) for x, y in cells}  # right


def arrow_bitmap(direction):
    """Normal glyph (red, black outline) and disabled glyph (embossed) side by side on olive."""
    shape = turned(arrow_up_shape(), direction)
    pixels = [[OLIVE] * 32 for _ in range(16)]
    for x, y in shape:
        inside = all(n in shape for n in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)))
        pixels[y][x] = RED if inside else BLACK
    for x, y in shape:  # highlight first, so the grey face covers all but its lower right edge
        if x + 1 < 16 and y + 1 < 16:
            pixels[y + 1][16 + x + 1] = WHITE
    for x, y in shape:
        pixels[y][16 + x] = GREY
    return bmp(pixels, 4, VGA16)


# --- default picture of Image1 -------------------------------------------------

FONT5X7 = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    " ": ["00000"] * 7,
}


def draw_text(canvas, text, left, top, scale=1):
    x = left
    for ch in text:
        for row, bits in enumerate(FONT5X7[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            canvas[top + row * scale + dy][x + col * scale + dx] = 0
        x += 6 * scale


def text_width(text, scale=1):
    return (len(text) * 6 - 1) * scale


def default_picture():
    """84 x 48, one bit a pixel: palette entry 0 black, entry 1 white."""
    w, h = 84, 48
    canvas = [[1] * w for _ in range(h)]
    for x in range(1, w - 1):  # frame with cut corners
        canvas[0][x] = canvas[h - 1][x] = 0
    for y in range(1, h - 1):
        canvas[y][0] = canvas[y][w - 1] = 0
    title = "VUVI"
    draw_text(canvas, title, (w - text_width(title, 2)) // 2, 4, scale=2)
    for x in range(8, w - 8):  # rule under the title
        canvas[20][x] = 0
    for line, top in (("KWELO-VADO", 24), ("NOKIA 3310", 35)):
        draw_text(canvas, line, (w - text_width(line)) // 2, top)
    return bmp(canvas, 1, [(0, 0, 0), (0xFF, 0xFF, 0xFF)])


# --- program icon --------------------------------------------------------------

def program_icon():
    """A small terminal: grey case, green LCD showing a V, a keypad; corners transparent."""
    n = 32
    px = [[BLACK] * n for _ in range(n)]
    transparent = set()
    for y in range(n):
        for x in range(n):
            if x < 4 or x > 27:
                transparent.add((x, y))
    for y in range(n):  # case: silver with a dark outline and rounded corners
        for x in range(4, 28):
            corner = (x in (4, 27)) and (y in (0, 31))
            if corner:
                transparent.add((x, y))
            elif x in (4, 27) or y in (0, 31):
                px[y][x] = BLACK
            else:
                px[y][x] = SILVER
    for y in range(3, 15):  # LCD window
        for x in range(7, 25):
            px[y][x] = BLACK if x in (7, 24) or y in (3, 14) else GREEN
    for i, (x, y) in enumerate([(11, 5), (12, 6), (12, 7), (13, 8), (14, 9), (15, 10),
                                (16, 10), (17, 9), (18, 8), (19, 7), (19, 6), (20, 5)]):
        px[y][x] = BLACK
    for row in range(4):  # keypad: 3 x 4 keys
        for col in range(3):
            kx, ky = 9 + col * 5, 17 + row * 3
            for dx in range(3):
                px[ky][kx + dx] = NAVY if (row, col) != (0, 1) else RED
                px[ky + 1][kx + dx] = GREY
    return ico(px, transparent)


def products():
    files = {f"arrow_{d}.bmp": arrow_bitmap(d) for d in ("up", "down", "left", "right")}
    files["image1_default.bmp"] = default_picture()
    files["vuvi.ico"] = program_icon()
    return files


def write_or_check(files, folder, script, argv):
    """Writes each of files (name: bytes) into folder; with --check, writes
    nothing and returns 1 if one there differs. The docs' example pictures
    are made the same way."""
    check = "--check" in argv[1:]
    stale = []
    for name, data in files.items():
        path = folder / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(name)
        else:
            path.write_bytes(data)
    if stale:
        print("out of date: " + ", ".join(stale) + f" (run {script})", file=sys.stderr)
        return 1
    return 0


def main(argv):
    return write_or_check(products(), HERE, "make_resources.py", argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
