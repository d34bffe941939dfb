// The page: makes the program's module, hands it the page's screen, sound
// and keyboard (Module.page, the calls of page_calls.h), runs the program,
// says below the console how it ended and offers to start it again. It also
// gives window.keywarbler for tests and for people who script the page.

import {Announcer} from './announcer.js';
import {BREAK_EXIT_CODE, CTRL} from './constants.js';
import {couldNotStart, NO_WEBASSEMBLY, showFailure, SoundNotice} from './failure_notice.js';
import {listenForKeys} from './key_input.js';
import {ConsoleLayout} from './layout.js';
import {Presentation} from './presentation.js';
import {ScreenView} from './screen_view.js';
import {TonePlayer} from './tone_player.js';
import {listenForTouchInput} from './touch_input.js';

const screenView = new ScreenView(
  document.getElementById('screen'),
  document.getElementById('screen-text'),
  new Announcer(document.getElementById('announcements')),
);
const tonePlayer = new TonePlayer();
const soundNotice = new SoundNotice(document.getElementById('sound-note'));
const presentation = new Presentation(screenView, (atMs) => tonePlayer.heardAt(atMs));
tonePlayer.screensDrawnThrough = (atMs) => presentation.drawnThrough(atMs);
const endNote = document.getElementById('end-note');
const startAgain = document.getElementById('start-again');
const typingField = document.getElementById('typing');
const touchKeys = document.getElementById('touch-keys');
const loading = document.getElementById('loading');
new ConsoleLayout(screenView, document.getElementById('page'));

// The program waits on this when it has no key; a key it takes resolves it.
let keyWaiter = null;
// The first key wait of a run is the title screen's.
let titleReached = null;
// Whether the learner has typed through the touch keyboard's field.
let touchUsed = false;

const api = {
  /** The screen's rows as strings of 80 characters (code page 437 as Unicode). */
  rows: () => screenView.rows(),
  /** Each cell as {ch, fg (0..15), bg (0..7), blink}, row by row. */
  cells: () => screenView.cells(),
  /** null while the program runs; then its exit code (0, or BREAK_EXIT_CODE after Ctrl-Break). */
  exitCode: null,
  /** The screens drawn so far, each {atMs, heardMs, drawnMs, cursorRow,
   * cursorColumn}: the moment the program wrote it, the moment it was to be
   * heard and the moment it was drawn (performance.now() ms). */
  presented: () => presentation.presented(),
  /** How many tone edges could not go where their moments map to. */
  bentToneEdges: () => tonePlayer.bentEdges(),
  /** The moment (performance.now() ms) the audio clock started, as the tone
   * edges that waited for it saw it; null if none waited. */
  audioStartedMs: () => tonePlayer.startedAtMs,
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
  takeBackTones: (fromMs) => tonePlayer.takeBack(fromMs),
  takeBackScreens: (fromMs) => presentation.takeBack(fromMs),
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
  // A pause that Ctrl-Break may cut short: the next key taken, or `ms`.
  nextKeyPressWithin: (ms) => {
    return new Promise((resolve) => {
      const woken = () => {
        clearTimeout(timer);
        resolve();
      };
      const timer = setTimeout(() => {
        if (keyWaiter === woken) keyWaiter = null;
        resolve();
      }, ms);
      keyWaiter = woken;
    });
  },
};

// Every key press, tap and input is a user gesture, the one moment at which
// browsers let a page start its sound; starting it each time keeps it running.
function userGesture() {
  try {
    tonePlayer.start();
  } catch (error) {
    soundNotice.failed(error);
    return;
  }
  soundNotice.watch(tonePlayer.context);
  soundNotice.starting();
}

// Builds the sound now, so that the first key only has to resume it.
function prepareSound() {
  if (!window.AudioContext && !window.webkitAudioContext) {
    soundNotice.noWebAudio();
    return;
  }
  try {
    tonePlayer.prepare();
    soundNotice.watch(tonePlayer.context);
  } catch (error) {
    soundNotice.failed(error);
  }
}

async function createModule() {
  if (typeof WebAssembly !== 'object') throw new Error(NO_WEBASSEMBLY);
  if (typeof createKeywarbler !== 'function') throw new Error('its program did not load');
  return createKeywarbler({ page });
}

let module;
try {
  module = await createModule();
} catch (error) {
  showFailure(error.message === NO_WEBASSEMBLY ? NO_WEBASSEMBLY : couldNotStart(error));
  throw error;
}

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
  window.addEventListener(gesture, userGesture, { capture: true });
}

// One key press from any of the page's keyboards: hardware keys, the touch
// keyboard's text and the page's Esc and Ctrl-Break buttons.
function keyPress({ key, code, modifiers }) {
  userGesture();
  const taken = pressKey(key, code, modifiers);
  if (taken && keyWaiter) {
    const resolve = keyWaiter;
    keyWaiter = null;
    resolve();
  }
  return taken;
}

// The touch keyboard's Esc and Ctrl-Break, which it has no keys for; the
// buttons keep the focus in the field so that the keyboard stays up.
function showTouchKeys() {
  touchKeys.hidden = false;
}

function pageButton(id, keyPressed) {
  const button = document.getElementById(id);
  button.addEventListener('pointerdown', (event) => event.preventDefault());
  button.addEventListener('click', () => keyPress(keyPressed));
}

listenForKeys(window, keyPress);
listenForTouchInput(typingField, document.getElementById('console'), {
  onKeyPress: (pressed) => {
    touchUsed = true;
    keyPress(pressed);
  },
  onGesture: userGesture,
  onTouch: showTouchKeys,
});
pageButton('esc-key', { key: 'Escape', code: 'Escape', modifiers: 0 });
pageButton('break-key', { key: 'Pause', code: 'Pause', modifiers: CTRL });
if (window.matchMedia('(hover: none) and (pointer: coarse)').matches) showTouchKeys();

function endText(exitCode) {
  if (exitCode === 0) return 'You ended the program with Esc.';
  if (exitCode === BREAK_EXIT_CODE) return 'You stopped the program at once with Ctrl-Break.';
  return `The program stopped on an error (status ${exitCode}).`;
}

async function run() {
  api.exitCode = null;
  endNote.textContent = '';
  startAgain.classList.add('waiting');
  screenView.setCursorShown(true);
  api.ready = new Promise((resolve) => {
    titleReached = resolve;
  });
  const exitCode = await module.ccall('keywarbler_run', 'number', [], [], { async: true });
  screenView.setCursorShown(false);
  await presentation.drawn();
  api.exitCode = exitCode;
  endNote.textContent = endText(exitCode);
  startAgain.classList.remove('waiting');
  startAgain.focus();
}

startAgain.addEventListener('click', () => {
  if (startAgain.classList.contains('waiting')) return;
  if (touchUsed) {
    typingField.focus({ preventScroll: true });
  } else {
    startAgain.blur();
  }
  run();
});

const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
screenView.setSteady(reducedMotion.matches);
reducedMotion.addEventListener('change', () => screenView.setSteady(reducedMotion.matches));

// Built now, and started if the browser allows it without a gesture.
prepareSound();
window.focus();
run();
// What makes the page installable and keeps it offline is loaded only once
// the title is up, so that it never slows the first visit down.
api.ready.then(() => {
  loading.hidden = true;
  const offline = import('./offline.js');
  offline.then(({ makeInstallable }) => makeInstallable());
});
