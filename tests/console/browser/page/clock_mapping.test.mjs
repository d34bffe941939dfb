// The tone player's mapping from the page's clock to the audio clock, under
// node: edges stamped by the program's timeline, delivered when the page's
// timers let the program run, placed against an audio clock that advances a
// render callback at a time, starts late, and stalls.
//
//   node --test tests/console/browser/

import assert from 'node:assert/strict';
import {test} from 'node:test';

import {ClockMapping, heardPageMs, quietLeftS, RENDER_LAG_S, startLeadS, STARTUP_QUIET_S,} from '../../../../src/console/browser/page/clock_mapping.js';

const DELAY_S = 0.015;
const MIN_LEAD_S = 0.0035;
const SILENCE_MS = 1000;
const LOOK_AHEAD_MS = 200;
// The audio clock as the main thread reads it: it moves a 10 ms render
// callback at a time.
const CALLBACK_S = 0.01;

function mapping() {
  return new ClockMapping({
    delayS: DELAY_S,
    minLeadS: MIN_LEAD_S,
    silenceMs: SILENCE_MS,
  });
}

// An audio clock that started at page moment `startMs` and lost `stalls`
// ({atMs, ms}) while its thread was starved.
function audioClock(startMs, stalls = []) {
  return (pageMs) => {
    let lost = 0;
    for (const stall of stalls)
      if (pageMs >= stall.atMs) lost += stall.ms;
    const seconds = Math.max(0, (pageMs - startMs - lost) / 1000);
    return Math.floor(seconds / CALLBACK_S) * CALLBACK_S;
  };
}

// The edges a code keys from `startMs`: [on, stamp] pairs ('.' 150 ms,
// '-' 450 ms, gaps of 150 and, after the last, 450).
function keyed(code, startMs) {
  const edges = [];
  let at = startMs;
  [...code].forEach((element, i) => {
    edges.push([true, at]);
    at += element === '.' ? 150 : 450;
    edges.push([false, at]);
    at += i + 1 < code.length ? 150 : 450;
  });
  return { edges, endMs: at };
}

// Delivers each edge when the program would send it: `lateMs(i)` after the
// look-ahead woke it (the first edge of a burst comes at its stamp), and
// places it against `audio`. Returns the audio seconds of each edge.
function deliver(map, edges, audio, { lateMs = () => 0, burstStarts = [0] } = {}) {
  return edges.map(([on, atMs], i) => {
    const sentMs = burstStarts.includes(i) ? atMs : atMs - LOOK_AHEAD_MS + lateMs(i);
    const placed = map.place(on, atMs, sentMs, audio(sentMs));
    assert.ok(placed !== null, `edge ${i} was placed`);
    assert.ok(placed >= audio(sentMs) + MIN_LEAD_S - 1e-9, `edge ${i} ahead of the audio thread`);
    return placed;
  });
}

// Each tone and gap as heard, in ms, against the stamps' own.
function assertRhythmKept(edges, placed, from = 1, to = edges.length) {
  for (let i = from; i < to; i++) {
    const stamped = edges[i][1] - edges[i - 1][1];
    const heard = (placed[i] - placed[i - 1]) * 1000;
    assert.ok(
      Math.abs(heard - stamped) < 1e-6,
      `interval ${i} heard ${heard.toFixed(3)} ms, stamped ${stamped} ms`);
  }
}

test('the first key sounds as soon as the started audio allows, in its rhythm', () => {
  const map = mapping();
  const keyMs = 5000;
  // The context started rendering 60 ms after the key that started it; the
  // edges stamped meanwhile are placed when its clock first moves.
  const audio = audioClock(keyMs + 60);
  const { edges } = keyed('.-.', keyMs);
  const firstPlacedAt = keyMs + 70;
  const placed = edges.map(
    ([on, atMs]) => map.place(
      on, atMs, Math.max(firstPlacedAt, atMs - LOOK_AHEAD_MS),
      audio(Math.max(firstPlacedAt, atMs - LOOK_AHEAD_MS))));
  assert.ok(Math.abs(placed[0] - (audio(firstPlacedAt) + DELAY_S)) < 1e-9);
  assertRhythmKept(edges, placed);
  // A screen stamped with the first tone is heard with it.
  const stamp = { contextTime: 0.1, performanceTime: keyMs + 60 + 100 + 40 };
  assert.equal(
    heardPageMs(map.audioTime(keyMs), stamp), stamp.performanceTime + (placed[0] - 0.1) * 1000);
});

test(
  'the first edges after the audio starts lie past its quiet, on the clock the output keeps',
  () => {
    // [case, context clock, moment heard, timestamp of rendering, quiet left, lead]
    const cases = [
      // An output timestamp of the moment heard (its output 40 ms behind): the
      // context renders what its clock says, so the quiet is counted on that
      // clock, and an edge placed as its clock first moves already lies past it.
      ['heard, just started', 0.0116, 0, false, STARTUP_QUIET_S - 0.0116, STARTUP_QUIET_S - 0.0116],
      ['heard, its clock past the quiet', 0.07, 0.03, false, 0, 0],
      // A timestamp of the moment of rendering: the context renders past the
      // clock it reports as it starts, so its quiet is what the output played,
      // and the edges go the render lag later still.
      [
        'rendering, the output not yet past the quiet', 0.07, 0.04, true, STARTUP_QUIET_S - 0.04,
        STARTUP_QUIET_S - 0.04 + RENDER_LAG_S
      ],
      ['rendering, the output past the quiet', 0.1, 0.065, true, 0, RENDER_LAG_S],
    ];
    for (const [name, contextS, heardS, atRendering, quiet, lead] of cases) {
      assert.ok(Math.abs(quietLeftS(contextS, heardS, atRendering) - quiet) < 1e-12, name);
      assert.ok(Math.abs(startLeadS(contextS, heardS, atRendering) - lead) < 1e-12, name);
      // The first tone never starts inside the quiet.
      assert.ok(
        contextS + startLeadS(contextS, heardS, atRendering) + DELAY_S >=
          STARTUP_QUIET_S + DELAY_S - 1e-12,
        name);
    }
  });

test(
  'keys typed ahead go on in the rhythm, edges late by up to the look-ahead and the slack', () => {
    const cases = [
      ['on time', () => 0],
      ['late by up to the look-ahead', (i) => (i * 37) % LOOK_AHEAD_MS],
      ['late past their moment by up to the slack', (i) => LOOK_AHEAD_MS + (i % 3) * 5],
    ];
    for (const [name, lateMs] of cases) {
      const map = mapping();
      const audio = audioClock(0);
      const first = keyed('-.-.', 3000);
      const second = keyed('--.-', first.endMs);  // typed while the first sounded
      const edges = [...first.edges, ...second.edges];
      const placed = deliver(map, edges, audio, { lateMs });
      assert.doesNotThrow(() => assertRhythmKept(edges, placed), name);
      assert.equal(map.bent, 0, name);
    }
  });

test('after a silence the drift is taken up at the next tone, never inside a run', () => {
  // The audio thread was starved twice: its clock lost 40 ms inside a
  // character and 120 ms in the silence after it.
  const audio = audioClock(0, [{ atMs: 3300, ms: 40 }, { atMs: 5000, ms: 120 }]);
  const map = mapping();
  const first = keyed('-..-', 3000);
  const placedFirst = deliver(map, first.edges, audio);
  assertRhythmKept(first.edges, placedFirst);
  const formMs = first.endMs;  // a small letter's form, written after its gap
  const formAudio = map.audioTime(formMs);

  const keyMs = first.endMs + 1500;
  const second = keyed('.', keyMs);
  const placedSecond = deliver(map, second.edges, audio);
  // Back to the delay a key after a silence has, on the clock as it runs now.
  assert.ok(Math.abs(placedSecond[0] - (audio(keyMs) + DELAY_S)) < 1e-9);
  assertRhythmKept(second.edges, placedSecond);
  // The screen stamped before the new anchor is still heard where the old one put it.
  assert.equal(map.audioTime(formMs), formAudio);
  // A key less than a silence after the last edge keeps the anchor, drift or not.
  const third = keyed('-', second.endMs + 200);
  const placedThird = deliver(map, third.edges, audio);
  assert.ok(
    Math.abs((placedThird[0] - placedSecond[1]) * 1000 - (third.edges[0][1] - second.edges[1][1])) <
    1e-6);
});

test('a shorter delay after a silence never leaves less than that silence heard', () => {
  const map = mapping();
  // The first burst waited 700 ms for a context that was slow to start.
  const audio = audioClock(0);
  map.place(true, 1000, 1700, audio(1700));
  const lastOff = map.place(false, 1150, 1700, audio(1700));
  const nextMs = 1150 + SILENCE_MS + 300;
  const next = map.place(true, nextMs, nextMs, audio(nextMs));
  assert.ok(
    next - lastOff >= SILENCE_MS / 1000 - 1e-9,
    `${((next - lastOff) * 1000).toFixed(1)} ms of silence heard`);
  assert.ok(next < lastOff + (nextMs - 1150) / 1000 - 0.1, 'the delay shrank');
});

test(
  'a tone start too late for the audio thread waits, keeping its length; a late end is kept',
  () => {
    const map = mapping();
    // The audio clock jumped 80 ms ahead (a context filling its buffers) just as
    // the second dot's start came, at the end of the timeline's slack.
    const audio = audioClock(0, [{ atMs: 2200, ms: -80 }]);
    const placed = [];
    placed.push(map.place(true, 2000, 2000, audio(2000)));
    placed.push(map.place(false, 2150, 2150 - LOOK_AHEAD_MS, audio(2150 - LOOK_AHEAD_MS)));
    placed.push(map.place(true, 2300, 2310, audio(2310)));
    placed.push(map.place(false, 2450, 2320, audio(2320)));
    assert.ok(placed[2] >= audio(2310) + MIN_LEAD_S, 'the late start is played whole');
    assert.ok(Math.abs(placed[3] - placed[2] - 0.15) < 1e-9, 'the dot keeps its length');
    assert.ok(placed[2] - placed[1] > 0.15, 'the gap before it grew instead');
    // A dash whose end a stalled page sent 600 ms late: played, not lost.
    placed.push(map.place(true, 2600, 2400, audio(2400)));
    placed.push(map.place(false, 3050, 3650, audio(3650)));
    assert.ok(placed[5] >= audio(3650) + MIN_LEAD_S);
    assert.equal(map.bent, 2, 'the late start and the late end');
  });

test(
  'a long run in a hidden tab, its timers late in bunches: nothing bends, nothing is lost', () => {
    const map = mapping();
    const audio = audioClock(0, [{ atMs: 9000, ms: 30 }]);
    let at = 4000;
    const edges = [];
    for (const code of ['...', '---', '...', '-.-.', '--.-']) {
      const character = keyed(code, at);
      edges.push(...character.edges);
      at = character.endMs;
    }
    // Timers held back and released together: each edge sent when the next
    // 180 ms boundary came, never later than the look-ahead covers.
    const lateMs = (i) => 180 - ((edges[i][1] - LOOK_AHEAD_MS) % 180);
    const placed = deliver(map, edges, audio, { lateMs });
    assert.equal(placed.length, edges.length);
    assertRhythmKept(edges, placed);
    assert.equal(map.bent, 0);
  });

test('a tone edge that changes nothing is left out', () => {
  const map = mapping();
  const audio = audioClock(0);
  assert.equal(map.place(false, 1000, 1000, audio(1000)), null);
  assert.ok(map.place(true, 1000, 1000, audio(1000)) !== null);
  assert.equal(map.place(true, 1100, 1000, audio(1000)), null);
  map.silence();
  assert.ok(map.place(true, 2000, 2000, audio(2000)) !== null, 'after silence a tone starts');
});
