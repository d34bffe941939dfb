// What the screen reader's log announces for one drawing of the screen after
// another, run under node: keyed characters in words wherever on the screen
// they land (across a row's end, with the screen scrolling), the layout
// keys by name, and a new screen's text once.
//
//   make test-web-keys (after make web: node --test tests/console/browser/)

import assert from 'node:assert/strict';
import {test} from 'node:test';

import {pageScript} from '../built_page.mjs';

const { Announcer } = await pageScript('announcer.js');

const ROWS = 25;
const DOT = '\u2219';

// A screen: `texts` maps a row to the text at its start; the rest blank.
function screen(texts) {
  return Array.from({ length: ROWS }, (_, row) => (texts[row] || '').padEnd(80).slice(0, 80));
}

// A log element as the announcer uses it, keeping each announcement's lines.
class FakeLog {
  constructor() {
    this.announcements = [];
    this.childElementCount = 0;
  }

  appendChild(element) {
    this.announcements.push(element.lines.map((line) => line.textContent).join('\n'));
    this.childElementCount++;
  }
}

globalThis.document = {
  createElement: () => ({
    lines: [],
    textContent: '',
    appendChild(line) {
      this.lines.push(line);
    },
  }),
};

// The announcements for drawing `before`, then `after`: {rows, cursor} each.
function announcementsAfter(before, after) {
  const log = new FakeLog();
  const announcer = new Announcer(log);
  announcer.screenDrawn(before.rows, before.cursor);
  log.announcements = [];
  announcer.screenDrawn(after.rows, after.cursor);
  return log.announcements;
}

const HEADER = {
  0: '   KEYWARBLER ver 1.0',
  2: ' Enter a Number or Letter now.'
};
const keyed = (row, text) => screen({...HEADER, [row]: text });
const E = `E ${DOT} `;
const Z = `Z --${DOT}${DOT} `;
const FULL = 'x'.repeat(80);
// A full screen whose bottom row ends in E at column 75.
const fullRows = (last) =>
  Array.from({ length: ROWS }, (_, row) => (row === ROWS - 1 ? last : FULL).padEnd(80));

const CASES = [
  ['a capital', keyed(5, ''), [5, 0], keyed(5, `A ${DOT}- `), [5, 5], ['A: dot dash']],
  [
    'a small letter after one', keyed(5, E), [5, 4], keyed(5, `${E}a ${DOT}- `), [5, 9],
    ['a: dot dash']
  ],
  ['a digit', keyed(5, ''), [5, 0], keyed(5, '0 ----- '), [5, 8], ['0: dash dash dash dash dash']],
  [
    'a mark, by name', keyed(5, ''), [5, 0], keyed(5, `, --${DOT}${DOT}-- `), [5, 9],
    ['comma: dash dash dot dot dash dash']
  ],
  [
    'across the row end', keyed(5, ' '.repeat(76)), [5, 76],
    screen({...HEADER, 5: ' '.repeat(76) + Z.slice(0, 4), 6: Z.slice(4) }), [6, 3],
    ['Z: dash dash dot dot']
  ],
  ['Space', keyed(5, E), [5, 4], keyed(5, E), [5, 9], ['space']],
  ['Space across the row end', keyed(5, ''), [5, 78], keyed(5, ''), [6, 3], ['space']],
  ['Tab', keyed(5, E), [5, 4], keyed(5, E), [5, 14], ['tab']],
  ['Enter', keyed(5, E), [5, 4], keyed(5, E), [6, 0], ['new line']],
  ['Enter on an empty row', keyed(5, E), [6, 0], keyed(5, E), [7, 0], ['new line']],
  [
    'Enter on the bottom row scrolls', { rows: fullRows(E), cursor: [24, 4] },
    { rows: [...fullRows(E).slice(1), ' '.repeat(80)], cursor: [24, 0] }, ['new line']
  ],
  [
    'a letter scrolling the screen', { rows: fullRows(' '.repeat(78)), cursor: [24, 78] }, {
      rows: [...fullRows(' '.repeat(78) + Z.slice(0, 2)).slice(1), Z.slice(2).padEnd(80)],
      cursor: [24, 5]
    },
    ['Z: dash dash dot dot']
  ],
  [
    'two keys in one drawing', keyed(5, ''), [5, 0], keyed(5, `${E}     T - `), [5, 13],
    ['E: dot', 'space', 'T: dash']
  ],
  ['Ctrl-Break', keyed(5, E), [5, 4], keyed(5, `${E}^C`), [6, 0], ['^C', 'new line']],
  ['nothing keyed', keyed(5, E), [5, 4], keyed(5, E), [5, 4], []],
  [
    'a new screen, once, its keyed row in words', screen({ 3: '  Press any key' }), [24, 0],
    keyed(5, E), [5, 4], ['KEYWARBLER ver 1.0\nEnter a Number or Letter now.\nE: dot']
  ],
  [
    'a changed row above the cursor is a new screen', keyed(5, E), [5, 4],
    screen({ 0: 'Other', 5: E }), [5, 4], ['Other\nE: dot']
  ],
];

test('what the log announces for each drawing', () => {
  for (const [name, ...drawings] of CASES) {
    const [before, after, expected] = drawings.length === 3 ? drawings : [
      { rows: drawings[0], cursor: drawings[1] }, { rows: drawings[2], cursor: drawings[3] },
      drawings[4]
    ];
    const cursor = ([row, column]) => ({ row, column });
    assert.deepEqual(
      announcementsAfter(
        { rows: before.rows, cursor: cursor(before.cursor) },
        { rows: after.rows, cursor: cursor(after.cursor) }),
      expected, name);
  }
});

test('the first drawing is announced as a screen, and the log keeps the latest 50', () => {
  const removed = [];
  const log = new FakeLog();
  log.removeChild = (child) => {
    removed.push(child);
    log.childElementCount--;
  };
  log.firstElementChild = 'oldest';
  const announcer = new Announcer(log);
  announcer.screenDrawn(screen({ 0: '  KEYWARBLER', 1: 'Version 1.0' }), { row: 24, column: 0 });
  assert.deepEqual(log.announcements, ['KEYWARBLER\nVersion 1.0']);
  const blank = screen({});
  announcer.screenDrawn(blank, { row: 0, column: 0 });
  for (let at = 5; at <= 60 * 5; at += 5) {
    announcer.screenDrawn(blank, { row: Math.floor(at / 80), column: at % 80 });
  }
  // a blank screen has nothing to announce
  assert.deepEqual(log.announcements.slice(1), Array(60).fill('space'));
  assert.equal(log.childElementCount, 50);
});
