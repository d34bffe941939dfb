#!/usr/bin/python3
"""Converts a Linux console font (PSF 1 or 2, gzipped or not, with its
Unicode table) into the C++ source of a console::ConsoleFont: the glyphs and
the Unicode characters each shows, sorted, for the page to pick code page
437's glyphs from. Only fonts 8 pixels wide are taken.

    psf_to_cc.py FONT.psf.gz OUTPUT.cc
"""

import gzip
import struct
import sys

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE_512 = 0x01
PSF1_MODE_HAS_TABLE = 0x02
PSF1_SEPARATOR = 0xFFFF
PSF1_SEQUENCE_START = 0xFFFE
PSF2_MAGIC = b"\x72\xb5\x4a\x86"
PSF2_HAS_TABLE = 0x01
PSF2_SEPARATOR = 0xFF
PSF2_SEQUENCE_START = 0xFE


def read_font_file(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data


def psf1(data):
    mode, height = data[2], data[3]
    count = 512 if mode & PSF1_MODE_512 else 256
    glyphs = data[4 : 4 + count * height]
    if not mode & PSF1_MODE_HAS_TABLE:
        sys.exit("the font has no Unicode table")
    table = data[4 + count * height :]
    characters = {}
    glyph, in_sequence = 0, False
    for (value,) in struct.iter_unpack("<H", table[: len(table) // 2 * 2]):
        if glyph >= count:
            break
        if value == PSF1_SEPARATOR:
            glyph, in_sequence = glyph + 1, False
        elif value == PSF1_SEQUENCE_START:
            in_sequence = True
        elif not in_sequence:
            characters.setdefault(value, glyph)
    return 8, height, count, glyphs, characters


def psf2(data):
    _, _, header_size, flags, count, size, height, width = struct.unpack_from("<8I", data)
    if not flags & PSF2_HAS_TABLE:
        sys.exit("the font has no Unicode table")
    glyphs = data[header_size : header_size + count * size]
    table = data[header_size + count * size :]
    characters = {}
    for glyph, entry in enumerate(table.split(bytes([PSF2_SEPARATOR]))[:count]):
        singles = entry.split(bytes([PSF2_SEQUENCE_START]))[0]
        for character in singles.decode("utf-8"):
            characters.setdefault(ord(character), glyph)
    return width, height, count, glyphs, characters


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data = read_font_file(sys.argv[1])
    if data[:2] == PSF1_MAGIC:
        width, height, count, glyphs, characters = psf1(data)
    elif data[:4] == PSF2_MAGIC:
        width, height, count, glyphs, characters = psf2(data)
    else:
        sys.exit(sys.argv[1] + " is not a PSF font")
    if width != 8:
        sys.exit("the font is %d pixels wide; 8 are needed" % width)

    rows = [
        "    " + ", ".join("0x%02x" % b for b in glyphs[i : i + height]) + ","
        for i in range(0, count * height, height)
    ]
    entries = [
        "    {0x%04x, %d}," % (c, g) for c, g in sorted(characters.items())
    ]
    with open(sys.argv[2], "w") as out:
        out.write(
            "// Made by psf_to_cc.py from %s; do not edit.\n"
            '#include "console/browser/console_font.h"\n\n'
            "namespace console {\n\nnamespace {\n\n"
            "const std::uint8_t kGlyphs[] = {\n%s\n};\n\n"
            "const FontCharacter kCharacters[] = {\n%s\n};\n\n"
            "}  // namespace\n\n"
            "const ConsoleFont kConsoleFont = {%d, %d, kGlyphs, %d, kCharacters};\n\n"
            "}  // namespace console\n"
            % (sys.argv[1], "\n".join(rows), "\n".join(entries), height, count, len(entries))
        )


if __name__ == "__main__":
    main()
