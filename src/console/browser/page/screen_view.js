// The PC's text screen on a canvas: the program hands over its text memory
// (a character byte and an attribute byte per cell) and the cursor; this
// draws it with the code page 437 font the program sent, in the VGA's
// 16 colours, with blinking text and the blinking underline cursor, and
// keeps the same text in the page for screen readers, row by row, and tells
// an Announcer (announcer.js) each time it has drawn the screen anew.

// clang-format off
import {
  ATTRIBUTE_BACKGROUND_MASK, ATTRIBUTE_BACKGROUND_SHIFT, ATTRIBUTE_BLINK_BIT, ATTRIBUTE_TEXT_MASK,
  BYTES_PER_CELL, COLUMNS,
} from './constants.js';
// clang-format on

// The VGA's text cell: 9 pixels wide, the 9th a copy of the 8th for the
// line-drawing characters 0xC0..0xDF and blank otherwise.
export const CELL_WIDTH = 9;

// The VGA's default palette for colours 0..15.
export const PALETTE = [
  [0x00, 0x00, 0x00],
  [0x00, 0x00, 0xaa],
  [0x00, 0xaa, 0x00],
  [0x00, 0xaa, 0xaa],
  [0xaa, 0x00, 0x00],
  [0xaa, 0x00, 0xaa],
  [0xaa, 0x55, 0x00],
  [0xaa, 0xaa, 0xaa],
  [0x55, 0x55, 0x55],
  [0x55, 0x55, 0xff],
  [0x55, 0xff, 0x55],
  [0x55, 0xff, 0xff],
  [0xff, 0x55, 0x55],
  [0xff, 0x55, 0xff],
  [0xff, 0xff, 0x55],
  [0xff, 0xff, 0xff],
];

// Blink rates of the VGA in its 80x25 text mode: the frame rate is the
// 28.322 MHz dot clock over 900 dots by 449 lines, 70.086 Hz; the cursor
// changes every 8 frames (a period of 16) and blinking text every 16 frames
// (a period of 32), as the IBM VGA Technical Reference and the FreeVGA
// notes on the CRT and attribute controllers give them.
export const FRAME_MS = 1000 / (28.322e6 / (900 * 449));
export const CURSOR_PERIOD_MS = 16 * FRAME_MS;
export const TEXT_BLINK_PERIOD_MS = 32 * FRAME_MS;
// The cursor after a mode set: scan lines 13 and 14 of the 16-line cell.
const CURSOR_LINES = [13, 14];

/** The colours of an attribute byte: text (0..15), background (0..7) and blink. */
export function unpackAttribute(attribute) {
  return {
    fg: attribute & ATTRIBUTE_TEXT_MASK,
    bg: (attribute >> ATTRIBUTE_BACKGROUND_SHIFT) & ATTRIBUTE_BACKGROUND_MASK,
    blink: (attribute & ATTRIBUTE_BLINK_BIT) !== 0,
  };
}

// Where a cell's character byte is in the text memory; its attribute follows.
function cellOffset(row, column) {
  return (row * COLUMNS + column) * BYTES_PER_CELL;
}

export class ScreenView {
  constructor(canvas, liveRegion, announcer = null) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.liveRegion = liveRegion;
    this.announcer = announcer;
    this.rowCount = 25;
    this.glyphHeight = 16;
    this.memory = new Uint8Array(this.rowCount * COLUMNS * BYTES_PER_CELL);
    this.cursor = { row: 0, column: 0 };
    this.unicode = null;
    this.glyphs = null;
    this.drawnPhase = null;
    this.dirty = true;
    this.frameWaiters = [];
    this.liveRows = [];
    this.steady = false;
    this.cursorShown = true;
    this.onResize = null;
    // Called at the start of each frame, before anything is drawn: where
    // the screens that wait for their moment are handed over (presentation.js).
    this.beforeFrame = null;
    this.resize();
    requestAnimationFrame((t) => this.frame(t));
  }

  /** The program's character set: 256 Unicode characters and glyphs. */
  setCharacterSet(unicode, glyphs, glyphHeight) {
    this.unicode = unicode;
    this.glyphs = glyphs;
    this.glyphHeight = glyphHeight;
    this.resize();
  }

  /** The program's screen: text memory, row count and cursor. */
  show(memory, rowCount, cursorRow, cursorColumn) {
    this.memory = memory;
    if (rowCount !== this.rowCount) {
      this.rowCount = rowCount;
      this.resize();
    }
    this.cursor = { row: cursorRow, column: cursorColumn };
    this.dirty = true;
  }

  /** A promise that resolves once everything shown so far is drawn. */
  drawn() {
    return new Promise((resolve) => this.frameWaiters.push(resolve));
  }

  /** The rows as strings of 80 Unicode characters, trailing blanks kept. */
  rows() {
    const rows = [];
    for (let row = 0; row < this.rowCount; row++) {
      let text = '';
      for (let column = 0; column < COLUMNS; column++) {
        text += this.character(row, column);
      }
      rows.push(text);
    }
    return rows;
  }

  /** Each cell as {ch, fg, bg, blink}, row by row. */
  cells() {
    const rows = [];
    for (let row = 0; row < this.rowCount; row++) {
      const cells = [];
      for (let column = 0; column < COLUMNS; column++) {
        const attribute = this.memory[cellOffset(row, column) + 1];
        cells.push({ ch: this.character(row, column), ...unpackAttribute(attribute) });
      }
      rows.push(cells);
    }
    return rows;
  }

  character(row, column) {
    const byte = this.memory[cellOffset(row, column)];
    return String.fromCodePoint(this.unicode ? this.unicode[byte] : byte);
  }

  resize() {
    this.canvas.width = COLUMNS * CELL_WIDTH;
    this.canvas.height = this.rowCount * this.glyphHeight;
    this.image = this.context.createImageData(this.canvas.width, this.canvas.height);
    this.dirty = true;
    if (this.onResize) this.onResize();
  }

  /** Blinking text and the cursor drawn steady (for reduced motion), or blinking. */
  setSteady(steady) {
    this.steady = steady;
    this.dirty = true;
  }

  /** Whether the cursor is drawn at all: not once the program has ended. */
  setCursorShown(shown) {
    this.cursorShown = shown;
    this.dirty = true;
  }

  frame(time) {
    if (this.beforeFrame) this.beforeFrame(time);
    const phase = {
      text: this.steady || Math.floor(time / (TEXT_BLINK_PERIOD_MS / 2)) % 2 === 0,
      cursor:
        this.cursorShown && (this.steady || Math.floor(time / (CURSOR_PERIOD_MS / 2)) % 2 === 0),
    };
    const phaseChanged = !this.drawnPhase || phase.text !== this.drawnPhase.text ||
      phase.cursor !== this.drawnPhase.cursor;
    if (this.glyphs && (this.dirty || phaseChanged)) {
      const wasDirty = this.dirty;
      this.draw(phase);
      this.drawnPhase = phase;
      this.dirty = false;
      if (wasDirty) this.updateLiveRegion();
      for (const resolve of this.frameWaiters.splice(0)) resolve();
    }
    requestAnimationFrame((t) => this.frame(t));
  }

  draw(phase) {
    const pixels = this.image.data;
    const width = this.canvas.width;
    for (let row = 0; row < this.rowCount; row++) {
      for (let column = 0; column < COLUMNS; column++) {
        const offset = cellOffset(row, column);
        const byte = this.memory[offset];
        const colours = unpackAttribute(this.memory[offset + 1]);
        const blinkHidden = colours.blink && !phase.text;
        const fg = PALETTE[colours.fg];
        const bg = PALETTE[colours.bg];
        const isCursor = phase.cursor && row === this.cursor.row && column === this.cursor.column;
        for (let line = 0; line < this.glyphHeight; line++) {
          let bits = blinkHidden ? 0 : this.glyphs[byte * this.glyphHeight + line];
          // The 9th column: bit 0 repeated for the line-drawing range.
          bits = (bits << 1) | (byte >= 0xc0 && byte <= 0xdf ? bits & 1 : 0);
          if (isCursor && CURSOR_LINES.includes(line)) bits = 0x1ff;
          let p = ((row * this.glyphHeight + line) * width + column * CELL_WIDTH) * 4;
          for (let x = 8; x >= 0; x--, p += 4) {
            const colour = (bits >> x) & 1 ? fg : bg;
            pixels[p] = colour[0];
            pixels[p + 1] = colour[1];
            pixels[p + 2] = colour[2];
            pixels[p + 3] = 255;
          }
        }
      }
    }
    this.context.putImageData(this.image, 0, 0);
  }

  // One element per row, changed only when its text changes, for a screen
  // reader to read at leisure; the announcer says what changed.
  updateLiveRegion() {
    const rows = this.rows();
    while (this.liveRows.length < rows.length) {
      const element = document.createElement('div');
      this.liveRegion.appendChild(element);
      this.liveRows.push(element);
    }
    rows.forEach((text, i) => {
      const trimmed = text.trimEnd();
      if (this.liveRows[i].textContent !== trimmed) this.liveRows[i].textContent = trimmed;
    });
    if (this.announcer) this.announcer.screenDrawn(rows, this.cursor);
  }
}
