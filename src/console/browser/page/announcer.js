// What a screen reader hears of the program, in an aria-live log of its
// own: each character the program keys, once, in words ("A: dot dash"; the
// blanks of Space and Tab and a line end by their keys' names), and each new
// screen's text once when it appears. It reads both off the screen as drawn:
// what was added at the cursor since the last drawing is what was keyed;
// anything else is a new screen.

import {COLUMNS, DOT_GLYPH, SPACE_BLANKS, TAB_BLANKS} from './constants.js';

// A keyed character's display form is the character, a blank, its code and
// a blank, the code drawn with the dot glyph and the hyphen.
const ELEMENT_WORDS = {
  [DOT_GLYPH]: 'dot',
  '-': 'dash'
};
// The most cells that keys add between two drawings: more is a new screen.
const MOST_ADDED = 4 * COLUMNS;
// The log keeps this many announcements; older ones leave it unread.
const KEPT_ANNOUNCEMENTS = 50;

// Marks that screen readers leave unspoken with their default punctuation
// level, by name.
const MARK_NAMES = {
  '!': 'exclamation mark',
  '"': 'quotation mark',
  '#': 'number sign',
  '$': 'dollar sign',
  '%': 'percent sign',
  '&': 'ampersand',
  '\'': 'apostrophe',
  '(': 'opening parenthesis',
  ')': 'closing parenthesis',
  '*': 'asterisk',
  '+': 'plus sign',
  ',': 'comma',
  '-': 'hyphen',
  '.': 'full stop',
  '/': 'slash',
  ':': 'colon',
  ';': 'semicolon',
  '<': 'less-than sign',
  '=': 'equals sign',
  '>': 'greater-than sign',
  '?': 'question mark',
  '@': 'at sign',
  '[': 'opening bracket',
  '\\': 'backslash',
  ']': 'closing bracket',
  '^': 'caret',
  _: 'underline',
  '`': 'grave accent',
  '{': 'opening brace',
  '|': 'vertical bar',
  '}': 'closing brace',
  '~': 'tilde',
};

/** A character as words: a letter or digit as itself, a mark by its name. */
export function characterName(character) {
  return MARK_NAMES[character] || character;
}

// The display form that starts at `text[at]`: its character and code, and
// where it ends (past its closing blank), or null if there is none there.
function displayFormAt(text, at) {
  if (text[at] === ' ' || text[at + 1] !== ' ') return null;
  let end = at + 2;
  while (end < text.length && ELEMENT_WORDS[text[end]]) end++;
  if (end === at + 2 || (end < text.length && text[end] !== ' ')) return null;
  return { character: text[at], code: text.slice(at + 2, end), end: end + 1 };
}

function formWords({ character, code }) {
  return `${characterName(character)}: ${[...code].map((e) => ELEMENT_WORDS[e]).join(' ')}`;
}

// Words for `count` blanks that start at `column`: Space's and Tab's blanks,
// and a line end for every run of blanks that reaches the row's end (the
// screen cannot tell a line end from blanks that fill a row exactly: those
// are read as the blanks).
function blankWords(count, column) {
  const words = [];
  let left = count;
  while (left > 0) {
    if (left === SPACE_BLANKS) return [...words, 'space'];
    if (left === TAB_BLANKS) return [...words, 'tab'];
    const toRowEnd = COLUMNS - column;
    if (left >= toRowEnd) {
      words.push('new line');
      left -= toRowEnd;
      column = 0;
      continue;
    }
    for (; left >= TAB_BLANKS; left -= TAB_BLANKS) words.push('tab');
    for (; left >= SPACE_BLANKS; left -= SPACE_BLANKS) words.push('space');
    break;
  }
  return words;
}

/**
 * The words for text the program added, `text` being the cells from where
 * the cursor was to where it is now, row after row, starting at `column`:
 * each display form as its character and elements, blanks as the keys that
 * made them, anything else (Ctrl-Break's "^C") as it stands.
 */
export function keyedWords(text, column) {
  const words = [];
  let at = 0;
  while (at < text.length) {
    if (text[at] === ' ') {
      let end = at;
      while (end < text.length && text[end] === ' ') end++;
      words.push(...blankWords(end - at, (column + at) % COLUMNS));
      at = end;
      continue;
    }
    const form = displayFormAt(text, at);
    if (form) {
      words.push(formWords(form));
      at = form.end;
      continue;
    }
    let end = at;
    while (end < text.length && text[end] !== ' ') end++;
    words.push(text.slice(at, end));
    at = end;
  }
  return words;
}

/** A screen's text as read out: each row that holds anything, a row of
 * keyed characters in words. */
export function screenLines(rows) {
  return rows.map((row) => row.trimEnd()).filter((row) => row.trim() !== '').map((row) => {
    const start = row.length - row.trimStart().length;
    const words = keyedWords(row.trimStart() + ' ', start);
    const allForms =
      words.every((word) => word.includes(': ') || word === 'space' || word === 'tab');
    return allForms ? words.join(', ') : row.trim();
  });
}

/**
 * What was added between two drawings of the screen: the cells from the old
 * cursor to the new one, and the column where they start; or null when the
 * text before the old cursor changed (scrolled up by the rows that the
 * added text ran past the bottom still counts as kept), or more was added
 * than keys write between two frames, so that this is a new screen.
 */
export function addedSince(before, rows, cursor) {
  if (rows.length !== before.rows.length) return null;
  const { row: oldRow, column: oldColumn } = before.cursor;
  const now = cursor.row * COLUMNS + cursor.column;
  const flat = rows.join('');
  for (let scrolled = 0; scrolled <= oldRow; scrolled++) {
    const row = oldRow - scrolled;
    const start = row * COLUMNS + oldColumn;
    if (start > now) continue;
    if (now - start > MOST_ADDED) break;
    // Only text that ran past the bottom row scrolls, a row for each row end.
    const rowEnds = Math.floor((oldColumn + now - start) / COLUMNS);
    if (scrolled > 0 && (cursor.row !== rows.length - 1 || scrolled > rowEnds)) continue;
    let kept = rows[row].slice(0, oldColumn) === before.rows[oldRow].slice(0, oldColumn);
    for (let i = 0; kept && i < row; i++) kept = rows[i] === before.rows[i + scrolled];
    // Keyed text is the last on the screen: after the cursor, all is blank.
    if (kept && flat.slice(now).trim() === '') {
      return { text: flat.slice(start, now), column: oldColumn };
    }
  }
  return null;
}

export class Announcer {
  /** `log`: the element whose children the screen reader announces. */
  constructor(log) {
    this.log = log;
    this.before = null;
  }

  /** The screen as just drawn: its rows (strings of 80) and the cursor. */
  screenDrawn(rows, cursor) {
    const added = this.before && addedSince(this.before, rows, cursor);
    this.before = { rows, cursor: {...cursor } };
    if (added) {
      // One announcement for each key, even when one drawing shows two (a
      // small letter is shown after its sound, a capital before its own).
      for (const words of keyedWords(added.text, added.column)) this.announce([words]);
    } else {
      this.announce(screenLines(rows));
    }
  }

  // One announcement: an element of the log, a line of it for each of
  // `lines`.
  announce(lines) {
    if (lines.length === 0) return;
    const element = document.createElement('div');
    for (const line of lines) {
      const lineElement = document.createElement('div');
      lineElement.textContent = line;
      element.appendChild(lineElement);
    }
    this.log.appendChild(element);
    while (this.log.childElementCount > KEPT_ANNOUNCEMENTS) {
      this.log.removeChild(this.log.firstElementChild);
    }
  }
}
