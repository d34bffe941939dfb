// The page's presentation of screens at their heard moments, under node,
// with a view that records what it draws and a clock the test sets.
//
//   node --test tests/console/browser/

import assert from 'node:assert/strict';
import {test} from 'node:test';

import {FRAME_LEAD_MS, Presentation} from '../../../../src/console/browser/page/presentation.js';

function rig(heardAt) {
  const drawn = [];
  const view = { show: (memory) => drawn.push(memory), drawn: () => Promise.resolve() };
  return { presentation: new Presentation(view, heardAt), drawn };
}

test('screens of one moment are drawn in one frame, though the later was told later', () => {
  let now = 0;
  globalThis.performance = { now: () => now };
  // The first screen's moment was told at 100 ms before any tone had a
  // place; once the tone had one, the same moment is heard at 130 ms.
  const told = [100, 130];
  const { presentation, drawn } = rig(() => told.shift() ?? 130);
  presentation.show('practice', 25, 0, 0, 50);
  presentation.show('practice and A', 25, 0, 0, 50);
  now = 100 - FRAME_LEAD_MS;
  presentation.presentDue();
  assert.deepEqual(drawn, ['practice and A']);
});

test('a screen of a later moment waits for its own', () => {
  let now = 0;
  globalThis.performance = { now: () => now };
  const { presentation, drawn } = rig((atMs) => atMs + 30);
  presentation.show('first', 25, 0, 0, 50);
  presentation.show('second', 25, 0, 0, 60);
  now = 80 - FRAME_LEAD_MS;
  presentation.presentDue();
  assert.deepEqual(drawn, ['first']);
  now = 90 - FRAME_LEAD_MS;
  presentation.presentDue();
  assert.deepEqual(drawn, ['first', 'second']);
});

test('a take-back withdraws the screens from its moment on, those of that moment too', () => {
  let now = 0;
  globalThis.performance = { now: () => now };
  const { presentation, drawn } = rig((atMs) => atMs + 30);
  presentation.show('a', 25, 0, 0, 1000);
  presentation.show('a and its form', 25, 0, 0, 2200);
  presentation.show('a, B shown first', 25, 0, 0, 2200);
  presentation.takeBack(2200);
  presentation.show('a and its form, ^C', 25, 0, 0, 2200);
  now = 3000;
  presentation.presentDue();
  assert.deepEqual(drawn, ['a and its form, ^C']);
});
