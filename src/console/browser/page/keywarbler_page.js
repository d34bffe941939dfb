// The page: makes the program's module, hands it the page's screen, sound
// and keyboard (Module.page, the calls of page_calls.h), runs the program,
// says below the console how it ended and offers to start it again. It also
// gives window.keywarbler for tests and for people who script the page.

import { listenForKeys } from './key_input.js';
import { Presentation } from './presentation.js';
import { ScreenView } from './screen_view.js';
import { TonePlayer } from './tone_player.js';

const BREAK_EXIT_CODE = 255;

const screenView = new ScreenView(
  document.getElementById('screen'),
  document.getElementById('screen-text'),
);
const tonePlayer = new TonePlayer();
const presentation = new Presentation(screenView, (atMs) => tonePlayer.heardAt(atMs));
tonePlayer.screensDrawnThrough = (atMs) => presentation.drawnThrough(atMs);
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
  /** The screens drawn so far, each {atMs, heardMs, drawnMs, cursorRow,
   * cursorColumn}: the moment the program wrote it, the moment it was to be
   * heard and the moment it was drawn (performance.now() ms). */
  presented: () => presentation.presented(),
  /** How many tone edges could not go where their moments map to. */
  bentToneEdges: () => tonePlayer.bentEdges(),
  /** Resolves once the title screen is drawn and waits for its key, to the
   * moment it was drawn (performance.now(): ms since the page began to load). */
  ready: null,
};
window.keywarbler = api;

const page = {
  setCharacterSet: (unicode, glyphs, height) => screenView.setCharacterSet(unicode, glyphs, height),
  showScreen: (memory, rows, cursorRow, cursorColumn, atMs) =>
    presentation.show(memory, rows, cursorRow, cursorColumn, atMs),
  setToneDelay: (ms) => tonePlayer.setDelay(ms / 1000),
  toneEdge: (hertz, atMs) => tonePlayer.edge(hertz, atMs),
  silence: () => tonePlayer.silence(),
  keyWaitBegins: () => {
    if (!titleReached) return;
    const reached = titleReached;
    titleReached = null;
    presentation.drawn().then(() => reached(performance.now()));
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

// Any user gesture lets the page start its audio, the sooner the better: a
// started context is ready to sound the first key at once. Starting it on
// every gesture keeps it running.
for (const gesture of ['pointerdown', 'pointerup', 'touchend', 'keydown']) {
  window.addEventListener(gesture, () => tonePlayer.start(), { capture: true });
}

listenForKeys(window, ({ key, code, modifiers }) => {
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
  await presentation.drawn();
  api.exitCode = exitCode;
  endNote.textContent = endText(exitCode);
  endNote.hidden = false;
  startAgain.hidden = false;
}

startAgain.addEventListener('click', () => {
  startAgain.blur();
  run();
});

// Built now, and started if the browser allows it without a gesture.
tonePlayer.prepare();
window.focus();
run();
