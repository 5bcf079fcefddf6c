#!/usr/bin/python3
"""Draws the program's icon from its own screen: the letter Z of the built-in CGA 8 x 8 glyph table over
two of the full-width lines the benchmark draws, white on the black two-colour screen, in a grey frame.
The picture is a 16 x 16 grid of whole pixels; it is written as PNGs at whole multiples of that grid
(each grid pixel a square of device pixels, so every size is sharp) and as an SVG of the same squares.

Usage: /usr/bin/python3 tools/make_icons.py [output folder]     (default: packaging/icons)
Needs nothing beyond Python's standard library; the generated files are committed, so building does not.
"""
import re
import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FONT_DATA = ROOT / "runtime" / "surfaces" / "font_data.cpp"
SIZES = [16, 32, 48, 64, 128, 256]
GRID = 16

# Colours as the program's palettes give them: the screen's black and white, the frame in the CGA greys.
TRANSPARENT = None
FRAME = (0x55, 0x55, 0x55)
FRAME_LIGHT = (0xAA, 0xAA, 0xAA)
SCREEN = (0x00, 0x00, 0x00)
INK = (0xFF, 0xFF, 0xFF)


def glyph_8x8(code):
    """The rows of one glyph of the CGA table, read from the bytes the program itself is built with."""
    text = FONT_DATA.read_text()
    body = re.search(r"stored_glyphs_8x8\[[^\]]*\]\s*=\s*\{(.*?)\};", text, re.S).group(1)
    body = re.sub(r"//[^\n]*", "", body)
    pixels = [int(value, 16) for value in re.findall(r"0x([0-9A-Fa-f]{2})", body)]
    if len(pixels) != 256 * 64:
        sys.exit(f"make_icons: expected {256 * 64} pixels in the 8 x 8 table, found {len(pixels)}")
    start = code * 64
    return [[pixels[start + row * 8 + column] != 0 for column in range(8)] for row in range(8)]


def picture():
    """The 16 x 16 grid, rows of colours (None where the frame's corners are cut off)."""
    grid = [[FRAME for _ in range(GRID)] for _ in range(GRID)]
    for corner_row, corner_column in [(0, 0), (0, GRID - 1), (GRID - 1, 0), (GRID - 1, GRID - 1)]:
        grid[corner_row][corner_column] = TRANSPARENT
    for column in range(1, GRID - 1):  # light along the top edge, as if lit from above
        grid[0][column] = FRAME_LIGHT
    for row in range(1, GRID - 1):
        for column in range(1, GRID - 1):
            grid[row][column] = SCREEN
    letter = glyph_8x8(ord("Z"))
    for row in range(7):
        for column in range(7):
            if letter[row][column]:
                grid[2 + row][4 + column] = INK
    for row in (11, 13):  # two of the benchmark's full-width lines
        for column in range(2, GRID - 2):
            grid[row][column] = INK
    return grid


def png(grid, size):
    scale = size // GRID
    raw = bytearray()
    for row in grid:
        line = bytearray()
        for colour in row:
            pixel = bytes([0, 0, 0, 0]) if colour is None else bytes(colour) + b"\xff"
            line += pixel * scale
        raw += (b"\x00" + bytes(line)) * scale

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def svg(grid):
    """One rectangle per run of equal colour in a row."""
    shapes = []
    for y, row in enumerate(grid):
        x = 0
        while x < GRID:
            end = x
            while end < GRID and row[end] == row[x]:
                end += 1
            if row[x] is not None:
                fill = "#%02x%02x%02x" % row[x]
                shapes.append(f'  <rect x="{x}" y="{y}" width="{end - x}" height="1" fill="{fill}"/>')
            x = end
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{GRID}" height="{GRID}" '
            f'viewBox="0 0 {GRID} {GRID}" shape-rendering="crispEdges">\n'
            "  <title>Zantrel</title>\n" + "\n".join(shapes) + "\n</svg>\n")


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "packaging" / "icons"
    grid = picture()
    for size in SIZES:
        folder = out / f"{size}x{size}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "zantrel.png").write_bytes(png(grid, size))
    folder = out / "scalable"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "zantrel.svg").write_text(svg(grid))


if __name__ == "__main__":
    main()
