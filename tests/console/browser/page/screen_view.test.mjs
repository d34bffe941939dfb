// The console's drawing, run under node against a stand-in for the canvas's
// 2D context that keeps the pixels put on it: each cell's glyph in its text
// colour on its background, the VGA's ninth column, blinking text in both
// phases and the cursor.
//
//   make test-web-keys (after make web: node --test tests/console/browser/)

import assert from 'node:assert/strict';
import {beforeEach, test} from 'node:test';

import {pageScript} from '../built_page.mjs';

const { COLUMNS } = await pageScript('constants.js');
const {
  CELL_WIDTH,
  CURSOR_PERIOD_MS,
  PALETTE,
  ScreenView,
  TEXT_BLINK_PERIOD_MS,
} = await pageScript('screen_view.js');

const GLYPH_HEIGHT = 16;
const ROWS = 25;
const WIDTH = COLUMNS * CELL_WIDTH;
const CURSOR_LINES = [13, 14];

// Moments in each blink phase (ms on the animation frames' clock): text
// shown or hidden, cursor on or off.
const HALF_TEXT = TEXT_BLINK_PERIOD_MS / 2;
const HALF_CURSOR = CURSOR_PERIOD_MS / 2;
const TEXT_SHOWN_CURSOR_ON = HALF_CURSOR / 2;
const TEXT_SHOWN_CURSOR_OFF = HALF_CURSOR * 1.5;
const TEXT_HIDDEN_CURSOR_ON = HALF_TEXT + HALF_CURSOR / 2;
const TEXT_HIDDEN_CURSOR_OFF = HALF_TEXT + HALF_CURSOR * 1.5;

// A font in which every glyph is the same pattern, its lines alternating
// between bit 0 alone (the rightmost of the 8 columns) and 0b10100000, so
// that both ends of a line and the ninth column show.
const GLYPH_LINES = Array.from({ length: GLYPH_HEIGHT }, (_, line) => line % 2 === 0 ? 0x01 : 0xa0);

// The 2D context's two calls that ScreenView draws with.
class RecordingContext {
  createImageData(width, height) {
    return { width, height, data: new Uint8ClampedArray(width * height * 4) };
  }

  putImageData(image) {
    this.drawn = image;
    this.puts = (this.puts || 0) + 1;
  }
}

let frames;
let context;
let view;

beforeEach(() => {
  frames = [];
  globalThis.requestAnimationFrame = (callback) => frames.push(callback);
  globalThis.document = { createElement: () => ({ textContent: '' }) };
  context = new RecordingContext();
  const canvas = { getContext: () => context, width: 0, height: 0 };
  view = new ScreenView(canvas, { appendChild() {} });
  const unicode = Uint32Array.from({ length: 256 }, (_, byte) => byte);
  const glyphs = new Uint8Array(256 * GLYPH_HEIGHT);
  for (let byte = 0; byte < 256; byte++) glyphs.set(GLYPH_LINES, byte * GLYPH_HEIGHT);
  glyphs.fill(0, 0, GLYPH_HEIGHT);  // byte 0 draws nothing
  view.setCharacterSet(unicode, glyphs, GLYPH_HEIGHT);
});

// Text memory with `cells` ({row, column, byte, attribute}) on a screen of
// byte 0 in grey on black, and the cursor at the bottom left unless given.
function show(cells, cursor = {
  row: ROWS - 1,
  column: 0
}) {
  const memory = new Uint8Array(ROWS * COLUMNS * 2);
  for (let i = 0; i < ROWS * COLUMNS; i++) memory[i * 2 + 1] = 0x07;
  for (const { row, column, byte, attribute } of cells) {
    memory[(row * COLUMNS + column) * 2] = byte;
    memory[(row * COLUMNS + column) * 2 + 1] = attribute;
  }
  view.show(memory, ROWS, cursor.row, cursor.column);
}

// Runs the next animation frame at `time`.
function frame(time) {
  frames.shift()(time);
}

// The cell at (row, column) as drawn: 16 strings of 9 letters, F where the
// pixel is `fg`, B where it is `bg`, ? for any other colour.
function cellPattern(row, column, fg, bg) {
  const { data } = context.drawn;
  const lines = [];
  for (let line = 0; line < GLYPH_HEIGHT; line++) {
    let text = '';
    for (let x = 0; x < CELL_WIDTH; x++) {
      const p = ((row * GLYPH_HEIGHT + line) * WIDTH + column * CELL_WIDTH + x) * 4;
      const pixel = [data[p], data[p + 1], data[p + 2]];
      assert.equal(data[p + 3], 255, 'every pixel opaque');
      text += String(pixel) === String(PALETTE[fg]) ? 'F' :
        String(pixel) === String(PALETTE[bg])       ? 'B' :
                                                      '?';
    }
    lines.push(text);
  }
  return lines;
}

// The glyph pattern as cellPattern shows it, with `ninth` for the ninth
// column where the eighth is lit.
function glyphPattern(ninth) {
  return GLYPH_LINES.map((bits) => {
    let text = '';
    for (let x = 7; x >= 0; x--) text += (bits >> x) & 1 ? 'F' : 'B';
    return text + (bits & 1 ? ninth : 'B');
  });
}

const BLANK_CELL = Array(GLYPH_HEIGHT).fill('B'.repeat(CELL_WIDTH));

test('a cell: the glyph in its text colour, the rest in its background, nothing beside it', () => {
  // yellow (14) on blue (1) at row 3, column 10
  show([{ row: 3, column: 10, byte: 0x41, attribute: 0x1e }]);
  frame(TEXT_SHOWN_CURSOR_OFF);
  assert.deepEqual(cellPattern(3, 10, 14, 1), glyphPattern('B'));
  for (const [row, column] of [[3, 9], [3, 11], [2, 10], [4, 10]]) {
    assert.deepEqual(cellPattern(row, column, 7, 0), BLANK_CELL, `cell ${row},${column}`);
  }
  // the last cell of the screen, bright white (15) on grey (7)
  show(
    [{ row: ROWS - 1, column: COLUMNS - 1, byte: 0x41, attribute: 0x7f }], { row: 0, column: 0 });
  frame(TEXT_SHOWN_CURSOR_OFF);
  assert.deepEqual(cellPattern(ROWS - 1, COLUMNS - 1, 15, 7), glyphPattern('B'));
});

test('the ninth column repeats the eighth for 0xC0..0xDF only', () => {
  const cases = [[0xbf, 'B'], [0xc0, 'F'], [0xc4, 'F'], [0xdf, 'F'], [0xe0, 'B'], [0x41, 'B']];
  show(cases.map(([byte], i) => ({ row: 1, column: i, byte, attribute: 0x0f })));
  frame(TEXT_SHOWN_CURSOR_OFF);
  cases.forEach(([byte, ninth], i) => {
    assert.deepEqual(cellPattern(1, i, 15, 0), glyphPattern(ninth), `byte 0x${byte.toString(16)}`);
  });
});

test('blinking text shows in one phase and leaves its background in the other', () => {
  // blinking yellow on red (attribute bit 7), beside the same without blink
  show([
    { row: 5, column: 0, byte: 0x41, attribute: 0xce },
    { row: 5, column: 1, byte: 0x41, attribute: 0x4e }
  ]);
  frame(TEXT_SHOWN_CURSOR_OFF);
  assert.deepEqual(cellPattern(5, 0, 14, 4), glyphPattern('B'));
  // The phase turns with no new screen: the page draws again by itself.
  const puts = context.puts;
  frame(TEXT_HIDDEN_CURSOR_OFF);
  assert.equal(context.puts, puts + 1);
  assert.deepEqual(cellPattern(5, 0, 14, 4), BLANK_CELL);
  assert.deepEqual(cellPattern(5, 1, 14, 4), glyphPattern('B'));
  // Nothing changed and no phase turned: nothing is drawn.
  frame(TEXT_HIDDEN_CURSOR_OFF + 1);
  assert.equal(context.puts, puts + 1);
  frame(TEXT_BLINK_PERIOD_MS + TEXT_SHOWN_CURSOR_OFF);
  assert.deepEqual(cellPattern(5, 0, 14, 4), glyphPattern('B'));
});

test(
  'the cursor: scan lines 13 and 14 of its cell in the text colour, blinking, and moving', () => {
    const cursorOn =
      glyphPattern('B').map((line, i) => CURSOR_LINES.includes(i) ? 'F'.repeat(CELL_WIDTH) : line);
    const cell = { row: 7, column: 20, byte: 0x41, attribute: 0x1a };
    show([cell], { row: 7, column: 20 });
    for (const [name, time, expected] of [
           ['on, text shown', TEXT_SHOWN_CURSOR_ON, cursorOn],
           ['off', TEXT_SHOWN_CURSOR_OFF, glyphPattern('B')],
           ['on while blinking text is hidden', TEXT_HIDDEN_CURSOR_ON, cursorOn],
           ['off again', TEXT_HIDDEN_CURSOR_OFF, glyphPattern('B')],
    ]) {
      frame(time);
      assert.deepEqual(cellPattern(7, 20, 10, 1), expected, name);
    }
    // On an empty cell it is the underline alone; the cell it left is plain.
    show([cell], { row: 7, column: 21 });
    frame(CURSOR_PERIOD_MS * 4 + TEXT_SHOWN_CURSOR_ON);
    assert.deepEqual(
      cellPattern(7, 21, 7, 0),
      BLANK_CELL.map((line, i) => CURSOR_LINES.includes(i) ? 'F'.repeat(CELL_WIDTH) : line));
    assert.deepEqual(cellPattern(7, 20, 10, 1), glyphPattern('B'));
  });
