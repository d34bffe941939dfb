#!/usr/bin/python3
"""Draws the page's app icons from the console font the page draws with, and
writes the web app manifest that names them: "KW" in the title's cyan over
K's code "-∙-" in the practice screen's yellow, on black, each glyph pixel
a square block of whole pixels.

    draw_icons.py FONT.psf.gz OUTPUT_FOLDER SIZE...

writes OUTPUT_FOLDER/icons/keywarbler-SIZE.png for each size and
OUTPUT_FOLDER/manifest.webmanifest.
"""

import json
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "font"))
from psf_to_cc import PSF1_MAGIC, PSF2_MAGIC, psf1, psf2, read_font_file  # noqa: E402

CYAN = (0x00, 0xAA, 0xAA)
YELLOW = (0xFF, 0xFF, 0x55)
BLACK = (0, 0, 0)
# The VGA's text cell: the font's 8 pixels and a blank 9th.
CELL_WIDTH = 9
LINES = [("KW", CYAN), ("-\u2219-", YELLOW)]
# The text fills this share of the icon's side at most, leaving the margin
# that systems which round the icon's corners cut into.
TEXT_SHARE = 0.75

MANIFEST = {
    "name": "KEYWARBLER",
    "short_name": "KEYWARBLER",
    "description": "A Morse code teaching aid: press a key, see its code and hear it.",
    "start_url": "./",
    "scope": "./",
    "display": "standalone",
    "orientation": "any",
    "background_color": "#000000",
    "theme_color": "#000000",
}


def load_font(path):
    data = read_font_file(path)
    if data[:2] == PSF1_MAGIC:
        width, height, _, glyphs, characters = psf1(data)
    elif data[:4] == PSF2_MAGIC:
        width, height, _, glyphs, characters = psf2(data)
    else:
        sys.exit(path + " is not a PSF font")
    if width != 8:
        sys.exit("the font is %d pixels wide; 8 are needed" % width)
    return height, glyphs, characters


def text_bitmap(font):
    """The icon's text as rows of colours (None for the background), each
    line centred on the widest."""
    height, glyphs, characters = font
    columns = max(len(text) for text, _ in LINES) * CELL_WIDTH
    rows = []
    for text, colour in LINES:
        indent = (columns - len(text) * CELL_WIDTH) // 2
        for line in range(height):
            row = [None] * columns
            for i, character in enumerate(text):
                glyph = characters.get(ord(character))
                if glyph is None:
                    sys.exit("the font has no %r" % character)
                bits = glyphs[glyph * height + line]
                for x in range(8):
                    if bits & (0x80 >> x):
                        row[indent + i * CELL_WIDTH + x] = colour
            rows.append(row)
    return rows


def png(size, pixels):
    """A PNG of `size` by `size` RGB pixels (rows of (r, g, b))."""
    raw = b"".join(b"\x00" + bytes(value for pixel in row for value in pixel) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon(size, bitmap):
    scale = max(1, int(size * TEXT_SHARE) // max(len(bitmap), len(bitmap[0])))
    left = (size - len(bitmap[0]) * scale) // 2
    top = (size - len(bitmap) * scale) // 2
    pixels = []
    for y in range(size):
        source_y = (y - top) // scale
        row = []
        for x in range(size):
            source_x = (x - left) // scale
            colour = None
            if 0 <= source_y < len(bitmap) and 0 <= source_x < len(bitmap[0]):
                colour = bitmap[source_y][source_x]
            row.append(colour or BLACK)
        pixels.append(row)
    return png(size, pixels)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    font_path, output = sys.argv[1], sys.argv[2]
    sizes = [int(size) for size in sys.argv[3:]]
    bitmap = text_bitmap(load_font(font_path))
    os.makedirs(os.path.join(output, "icons"), exist_ok=True)
    icons = []
    for size in sizes:
        name = "icons/keywarbler-%d.png" % size
        with open(os.path.join(output, name), "wb") as file:
            file.write(icon(size, bitmap))
        icons.append({"src": name, "sizes": "%dx%d" % (size, size), "type": "image/png",
                      "purpose": "any"})
    with open(os.path.join(output, "manifest.webmanifest"), "w") as file:
        json.dump({**MANIFEST, "icons": icons}, file, indent=2)
        file.write("\n")


if __name__ == "__main__":
    main()
