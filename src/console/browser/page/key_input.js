// The page's keyboard: every keydown goes to the program's key mapping
// (browser_key_codes.cc), and the keys the program takes are kept from the
// browser, so that Tab does not move the focus, F5 does not reload and Alt
// with a letter opens no menu.

import {ALT, ALT_GRAPH, CTRL, SHIFT} from './constants.js';

/** A keydown event as the key mapping takes it: its key, code and modifiers. */
export function describeKeyEvent(event) {
  let modifiers = 0;
  if (event.shiftKey) modifiers |= SHIFT;
  if (event.altKey) modifiers |= ALT;
  if (event.ctrlKey) modifiers |= CTRL;
  if (event.getModifierState && event.getModifierState('AltGraph')) modifiers |= ALT_GRAPH;
  return { key: event.key, code: event.code, modifiers };
}

/** Key presses that are the browser's or the system's own: with the
 * Command key, and while an input method composes a character (keyCode
 * 229, which touch keyboards send before the text they give in an input
 * event: the text is taken from that, page/touch_input.js). */
export function belongsToBrowser(event) {
  return event.metaKey || event.isComposing || event.keyCode === 229;
}

/** Alt alone, and F10, move the focus to a menu bar on some systems. */
function opensMenu(event) {
  return event.key === 'Alt' || event.key === 'F10';
}

/**
 * Sends every keydown on `target` to `onKeyPress(description)`, which says
 * whether the program took it; those are kept from the browser.
 */
export function listenForKeys(target, onKeyPress) {
  target.addEventListener('keydown', (event) => {
    if (belongsToBrowser(event)) return;
    const taken = onKeyPress(describeKeyEvent(event));
    if (taken || opensMenu(event)) event.preventDefault();
  });
}
