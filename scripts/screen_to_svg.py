#!/usr/bin/env python3
"""Turns a tmux pane capture with attributes (capture-pane -p -e) into an SVG
picture of the screen in the PC console's palette.

Usage: screen_to_svg.py CAPTURE.txt OUT.svg [ROWS]
"""
import html
import re
import sys

COLUMNS = 80
CELL_W, CELL_H = 9, 18

# ANSI colour index to the PC console's colours.
PALETTE = [
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
]
DEFAULT_FG, DEFAULT_BG = 7, 0

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse(text, rows):
    """Returns rows of cells (char, fg, bg); attributes carry across lines."""
    fg, bg, bold = None, None, False
    grid = []
    for line in text.split("\n")[:rows]:
        cells = []
        pos = 0
        for match in SGR.finditer(line + "\x1b[m"):
            for ch in line[pos:match.start()]:
                shown_fg = DEFAULT_FG if fg is None else fg
                if bold and shown_fg < 8:
                    shown_fg += 8
                cells.append((ch, shown_fg, DEFAULT_BG if bg is None else bg))
            pos = match.end()
            if match.start() >= len(line):
                break
            params = [int(p) if p else 0 for p in match.group(1).split(";")]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg, bg, bold = None, None, False
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif 30 <= p <= 37:
                    fg = p - 30
                elif p == 39:
                    fg = None
                elif 40 <= p <= 47:
                    bg = p - 40
                elif p == 49:
                    bg = None
                elif 90 <= p <= 97:
                    fg = p - 90 + 8
                elif 100 <= p <= 107:
                    bg = p - 100 + 8
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    if p == 38:
                        fg = params[i + 2] % 16
                    else:
                        bg = params[i + 2] % 16
                    i += 2
                i += 1
        grid.append(cells[:COLUMNS])
    while len(grid) < rows:
        grid.append([])
    return grid


def to_svg(grid):
    rows = len(grid)
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{COLUMNS * CELL_W}" '
        f'height="{rows * CELL_H}" font-family="DejaVu Sans Mono, monospace" font-size="15">',
        f'<rect width="100%" height="100%" fill="{PALETTE[DEFAULT_BG]}"/>',
    ]
    for y, cells in enumerate(grid):
        for x, (ch, fg, bg) in enumerate(cells):
            if bg != DEFAULT_BG:
                out.append(f'<rect x="{x * CELL_W}" y="{y * CELL_H}" width="{CELL_W}" '
                           f'height="{CELL_H}" fill="{PALETTE[bg]}"/>')
        x = 0
        while x < len(cells):
            ch, fg, _ = cells[x]
            start = x
            run = ""
            while x < len(cells) and cells[x][1] == fg:
                run += cells[x][0]
                x += 1
            if run.strip():
                out.append(f'<text x="{start * CELL_W}" y="{y * CELL_H + 14}" fill="{PALETTE[fg]}" '
                           f'xml:space="preserve" textLength="{len(run) * CELL_W}">'
                           f'{html.escape(run)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    capture, target = sys.argv[1], sys.argv[2]
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 25
    with open(capture, encoding="utf-8") as f:
        grid = parse(f.read(), rows)
    with open(target, "w", encoding="utf-8") as f:
        f.write(to_svg(grid))


if __name__ == "__main__":
    main()
