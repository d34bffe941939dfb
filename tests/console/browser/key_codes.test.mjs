// The browser's key mapping, run under node without a browser: keydown
// events as a browser gives them (key, code, modifier flags) through the
// page's describeKeyEvent and the program's own mapping (browser_key_codes.cc,
// built as keymap.js; KEYMAP_MODULE names it), to the PC's key codes.
//
//   KEYMAP_MODULE=build-web/cmake/keymap/keymap.js node --test tests/console/browser/

import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {test} from 'node:test';

import {pageScript} from './built_page.mjs';

const { describeKeyEvent } = await pageScript('key_input.js');

const require = createRequire(import.meta.url);
const modulePath = process.env.KEYMAP_MODULE;
if (!modulePath) throw new Error('KEYMAP_MODULE must name the built keymap.js');
const keymap = require(modulePath)();

const BREAK = 'Ctrl-Break';

// The PC's codes for one keydown event, or BREAK.
function pcCodes(event) {
  const { key, code, modifiers } = describeKeyEvent(event);
  const packed = keymap.ccall(
    'keywarbler_key_codes',
    'number',
    ['string', 'string', 'number'],
    [key, code, modifiers],
  );
  if (packed === -1) return BREAK;
  return [(packed >> 8) & 255, packed & 255].slice(0, packed >> 16);
}

// A keydown event: `mods` holds any of 'shift', 'alt', 'ctrl', 'altgr'.
function press(key, code, mods = []) {
  return {
    key,
    code,
    shiftKey: mods.includes('shift'),
    altKey: mods.includes('alt'),
    ctrlKey: mods.includes('ctrl'),
    getModifierState: (name) => name === 'AltGraph' && mods.includes('altgr'),
  };
}

function checkTable(cases) {
  for (const [event, expected] of cases) {
    const mods = ['shift', 'alt', 'ctrl', 'altgr'].filter(
      (m) => event[`${m}Key`] || (m === 'altgr' && event.getModifierState('AltGraph')));
    assert.deepEqual(
      pcCodes(event), expected,
      `key ${JSON.stringify(event.key)} code ${event.code} ${mods.join('+') || 'alone'}`);
  }
}

test('characters come as themselves, as the layout and Shift made them', () => {
  checkTable([
    [press('a', 'KeyA'), [97]],
    [press('A', 'KeyA', ['shift']), [65]],
    [press('z', 'KeyY'), [122]],  // a German layout's Z key
    [press('7', 'Digit7'), [55]],
    [press('&', 'Digit7', ['shift']), [38]],
    [press(',', 'Comma'), [44]],
    [press('?', 'Slash', ['shift']), [63]],
    [press(' ', 'Space'), [32]],
    [press(' ', 'Space', ['shift']), [32]],
    [press('\\', 'Backslash'), [92]],
    [press('é', 'Digit2'), [130]],  // code page 437 outside ASCII
    [press('§', 'Backquote'), [21]],
    [press('@', 'KeyQ', ['altgr']), [64]],  // AltGr composes a character
    [press('@', 'KeyQ', ['ctrl', 'alt']), [64]],
  ]);
});

test('Enter, Backspace, Tab and Esc are their control characters', () => {
  checkTable([
    [press('Enter', 'Enter'), [13]],
    [press('Enter', 'NumpadEnter'), [13]],
    [press('Enter', 'Enter', ['shift']), [13]],
    [press('Backspace', 'Backspace'), [8]],
    [press('Tab', 'Tab'), [9]],
    [press('Escape', 'Escape'), [27]],
    [press('Enter', 'Enter', ['ctrl']), [10]],
    [press('Backspace', 'Backspace', ['ctrl']), [127]],
  ]);
});

test('keys without a character come as 0 and their scan code', () => {
  checkTable([
    [press('ArrowUp', 'ArrowUp'), [0, 72]],
    [press('ArrowDown', 'ArrowDown'), [0, 80]],
    [press('ArrowLeft', 'ArrowLeft'), [0, 75]],
    [press('ArrowRight', 'ArrowRight'), [0, 77]],
    [press('Home', 'Home'), [0, 71]],
    [press('End', 'End'), [0, 79]],
    [press('PageUp', 'PageUp'), [0, 73]],
    [press('PageDown', 'PageDown'), [0, 81]],
    [press('Insert', 'Insert'), [0, 82]],
    [press('Delete', 'Delete'), [0, 83]],
    [press('ArrowUp', 'Numpad8'), [0, 72]],  // the keypad with Num Lock off
    [press('Clear', 'Numpad5'), [0, 76]],
    [press('ArrowUp', 'ArrowUp', ['shift']), [0, 72]],
    [press('Tab', 'Tab', ['shift']), [0, 15]],
    [press('ArrowLeft', 'ArrowLeft', ['ctrl']), [0, 115]],
    [press('ArrowRight', 'ArrowRight', ['ctrl']), [0, 116]],
    [press('Home', 'Home', ['ctrl']), [0, 119]],
    [press('PageUp', 'PageUp', ['ctrl']), [0, 132]],
    [press('ArrowUp', 'ArrowUp', ['alt']), [0, 152]],
    [press('Delete', 'Delete', ['alt']), [0, 163]],
    [press('Escape', 'Escape', ['alt']), [0, 1]],
    [press('Tab', 'Tab', ['ctrl']), [0, 148]],
  ]);
});

test('F1 to F12 alone and with Shift, Ctrl and Alt give the BIOS scan codes', () => {
  const bios = {
    alone: [59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134],
    shift: [84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136],
    ctrl: [94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138],
    alt: [104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140],
  };
  const cases = [];
  for (const [mods, codes] of Object.entries(bios)) {
    codes.forEach((scan, i) => {
      const name = `F${i + 1}`;
      cases.push([press(name, name, mods === 'alone' ? [] : [mods]), [0, scan]]);
    });
  }
  checkTable(cases);
});

test('Alt with a letter or digit gives the physical key scan code', () => {
  checkTable([
    [press('z', 'KeyZ', ['alt']), [0, 44]],
    [press('d', 'KeyD', ['alt']), [0, 32]],
    [press('q', 'KeyQ', ['alt']), [0, 16]],
    [press('m', 'KeyM', ['alt']), [0, 50]],
    [press('Z', 'KeyZ', ['alt', 'shift']), [0, 44]],
    [press('Ω', 'KeyZ', ['alt']), [0, 44]],  // a layout that composes with Option
    [press('y', 'KeyZ', ['alt']), [0, 44]],  // the key follows its place, not its label
    [press('1', 'Digit1', ['alt']), [0, 120]],
    [press('9', 'Digit9', ['alt']), [0, 128]],
    [press('0', 'Digit0', ['alt']), [0, 129]],
    [press('-', 'Minus', ['alt']), [0, 130]],
    [press('=', 'Equal', ['alt']), [0, 131]],
    [press(' ', 'Space', ['alt']), [32]],
  ]);
});

test('Ctrl with a character gives its control code', () => {
  checkTable([
    [press('a', 'KeyA', ['ctrl']), [1]],
    [press('c', 'KeyC', ['ctrl']), [3]],  // Ctrl-C is an ordinary key
    [press('Z', 'KeyZ', ['ctrl', 'shift']), [26]], [press('[', 'BracketLeft', ['ctrl']), [27]],
    [press(']', 'BracketRight', ['ctrl']), [29]], [press('^', 'Digit6', ['ctrl', 'shift']), [30]],
    [press('_', 'Minus', ['ctrl', 'shift']), [31]], [press('2', 'Digit2', ['ctrl']), [0, 3]],
    [press(' ', 'Space', ['ctrl']), [0, 3]],
    [press('ф', 'KeyA', ['ctrl']), [1]],  // a Cyrillic layout: the key's place
  ]);
});

test('Ctrl with Pause/Break or with the backslash key is Ctrl-Break', () => {
  checkTable([
    [press('Pause', 'Pause', ['ctrl']), BREAK], [press('Cancel', 'Pause', ['ctrl']), BREAK],
    [press('\\', 'Backslash', ['ctrl']), BREAK], [press('\\', 'IntlBackslash', ['ctrl']), BREAK],
    [press('Pause', 'Pause'), []],  // Pause alone is not Break
  ]);
});

test('keys the PC has no code for give nothing', () => {
  checkTable([
    [press('Shift', 'ShiftLeft', ['shift']), []],
    [press('Control', 'ControlLeft', ['ctrl']), []],
    [press('Alt', 'AltLeft', ['alt']), []],
    [press('CapsLock', 'CapsLock'), []],
    [press('Dead', 'BracketLeft'), []],
    [press('Unidentified', ''), []],
    [press('F13', 'F13'), []],
    [press('ContextMenu', 'ContextMenu'), []],
    [press('€', 'KeyE', ['altgr']), []],  // not in code page 437
    [press('a', 'KeyA', ['ctrl', 'alt']), []],
    [press('Escape', 'Escape', ['ctrl']), []],
    [press(',', 'Comma', ['alt']), []],
  ]);
});
