// The page: makes the program's module, hands it the page's screen, sound
// and keyboard (Module.page, the calls of page_calls.h), runs the program,
// says below the console how it ended and offers to start it again. It also
// gives window.keywarbler for tests and for people who script the page.

import { Announcer } from './announcer.js';
import { listenForKeys } from './key_input.js';
import { ScreenView } from './screen_view.js';
import { TonePlayer } from './tone_player.js';

const BREAK_EXIT_CODE = 255;

const screenView = new ScreenView(
  document.getElementById('screen'),
  document.getElementById('screen-text'),
  new Announcer(document.getElementById('announcements')),
);
const tonePlayer = new TonePlayer();
const endNote = document.getElementById('end-note');
const startAgain = document.getElementById('start-again');

// The program waits on this when it has no key; a key it takes resolves it.
let keyWaiter = null;
// The first key wait of a run is the title screen's.
let titleReached = null;

const api = {
  /** The screen's rows as strings of 80 characters (code page 437 as Unicode). */
  rows: () => screenView.rows(),
  /** Each cell as {ch, fg (0..15), bg (0..7), blink}, row by row. */
  cells: () => screenView.cells(),
  /** null while the program runs; then its exit code (0, or 255 after Ctrl-Break). */
  exitCode: null,
  /** Resolves once the title screen is drawn and waits for its key, to the
   * moment it was drawn (performance.now(): ms since the page began to load). */
  ready: null,
};
window.keywarbler = api;

const page = {
  setCharacterSet: (unicode, glyphs, height) => screenView.setCharacterSet(unicode, glyphs, height),
  showScreen: (memory, rows, cursorRow, cursorColumn) =>
    screenView.show(memory, rows, cursorRow, cursorColumn),
  toneEdge: (hertz, atMs) => tonePlayer.edge(hertz, atMs),
  silence: () => tonePlayer.silence(),
  keyWaitBegins: () => {
    if (!titleReached) return;
    const reached = titleReached;
    titleReached = null;
    screenView.drawn().then(() => reached(performance.now()));
  },
  nextKeyPress: () => {
    return new Promise((resolve) => {
      keyWaiter = resolve;
    });
  },
};

const module = await createKeywarbler({ page });

// A key press for the program, straight into the module: ccall would take
// the sleeping program's pending call for this one's and answer with a promise.
function pressKey(key, code, modifiers) {
  const strings = [key, code].map((text) => {
    const size = module.lengthBytesUTF8(text) + 1;
    const pointer = module._malloc(size);
    module.stringToUTF8(text, pointer, size);
    return pointer;
  });
  try {
    return module._keywarbler_key_press(strings[0], strings[1], modifiers) === 1;
  } finally {
    strings.forEach((pointer) => module._free(pointer));
  }
}

listenForKeys(window, ({ key, code, modifiers }) => {
  // The key that leaves the title screen is the user gesture that lets the
  // page start its audio; starting it on every key keeps it running.
  tonePlayer.start();
  const taken = pressKey(key, code, modifiers);
  if (taken && keyWaiter) {
    const resolve = keyWaiter;
    keyWaiter = null;
    resolve();
  }
  return taken;
});

function endText(exitCode) {
  if (exitCode === BREAK_EXIT_CODE) {
    return `The program ended with exit code ${exitCode} (Ctrl-Break).`;
  }
  return `The program ended with exit code ${exitCode}.`;
}

async function run() {
  api.exitCode = null;
  endNote.textContent = '';
  endNote.hidden = true;
  startAgain.hidden = true;
  api.ready = new Promise((resolve) => {
    titleReached = resolve;
  });
  const exitCode = await module.ccall('keywarbler_run', 'number', [], [], { async: true });
  await screenView.drawn();
  api.exitCode = exitCode;
  endNote.textContent = endText(exitCode);
  endNote.hidden = false;
  startAgain.hidden = false;
}

startAgain.addEventListener('click', () => {
  startAgain.blur();
  run();
});

// Built now, so that the first key only has to resume it.
tonePlayer.prepare();
window.focus();
run();
