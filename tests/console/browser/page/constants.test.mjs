// The numbers the page shares with the program (page/constants.js, written
// from the program's headers when the page is built), held against what the
// page makes of them: the attribute byte's fields, the modifier bits, the
// exit code, the tone's edges and the timeline's delays.
//
//   make test-web-keys   (or node --test tests/console/browser/ after make web)

import assert from 'node:assert/strict';
import {test} from 'node:test';

import {pageScript} from '../built_page.mjs';

const constants = await pageScript('constants.js');
const { PALETTE, unpackAttribute } = await pageScript('screen_view.js');
const { MIN_LEAD_S, raisedCosine } = await pageScript('tone_player.js');

const isBit = (value) => Number.isInteger(value) && value > 0 && (value & (value - 1)) === 0;

test('the attribute byte: text colour, background and blink, each in bits of its own', () => {
  const {
    ATTRIBUTE_BACKGROUND_MASK,
    ATTRIBUTE_BACKGROUND_SHIFT,
    ATTRIBUTE_BLINK_BIT,
    ATTRIBUTE_TEXT_MASK,
  } = constants;
  const fields = [
    ATTRIBUTE_TEXT_MASK,
    ATTRIBUTE_BACKGROUND_MASK << ATTRIBUTE_BACKGROUND_SHIFT,
    ATTRIBUTE_BLINK_BIT,
  ];
  assert.equal(fields.reduce((all, field) => all | field, 0), 0xff, 'the fields fill the byte');
  for (let i = 0; i < fields.length; i++) {
    for (let j = i + 1; j < fields.length; j++) {
      assert.equal(fields[i] & fields[j], 0, `fields ${i} and ${j} share no bit`);
    }
  }
  // Every byte unpacks to colours the palette has, and packs back to itself.
  for (let attribute = 0; attribute < 256; attribute++) {
    const { fg, bg, blink } = unpackAttribute(attribute);
    assert.ok(fg < PALETTE.length && bg < 8, `attribute ${attribute}`);
    const packed = fg | (bg << ATTRIBUTE_BACKGROUND_SHIFT) | (blink ? ATTRIBUTE_BLINK_BIT : 0);
    assert.equal(packed, attribute);
  }
  // The PC's own light grey on black, and bright white on blue, blinking.
  assert.deepEqual(unpackAttribute(0x07), { fg: 7, bg: 0, blink: false });
  assert.deepEqual(unpackAttribute(0x9f), { fg: 15, bg: 1, blink: true });
});

test('the modifier bits are four different bits', () => {
  const bits = [constants.SHIFT, constants.ALT, constants.CTRL, constants.ALT_GRAPH];
  assert.ok(bits.every(isBit), `${bits}`);
  assert.equal(new Set(bits).size, bits.length);
});

test('Ctrl-Break ends with an exit status of its own', () => {
  const code = constants.BREAK_EXIT_CODE;
  assert.ok(Number.isInteger(code) && code > 0 && code < 256, `${code}`);
});

test('each tone edge rises to the tone\'s level and falls back to silence', () => {
  const { TONE_AMPLITUDE, TONE_RAMP_S } = constants;
  assert.ok(TONE_AMPLITUDE > 0 && TONE_AMPLITUDE < 1, 'loud, with headroom');
  // Far shorter than the shortest tone, a 150 ms dot, so that every tone
  // reaches its full level.
  assert.ok(TONE_RAMP_S > 0 && TONE_RAMP_S < 0.15 / 4);
  const rise = raisedCosine(0, TONE_AMPLITUDE, 48000);
  const fall = raisedCosine(TONE_AMPLITUDE, 0, 48000);
  assert.equal(rise[0], 0);
  assert.ok(Math.abs(rise[rise.length - 1] - TONE_AMPLITUDE) < 1e-6);
  // Half the level at the middle, where the edge's moment is.
  assert.ok(Math.abs(rise[Math.floor(rise.length / 2)] - TONE_AMPLITUDE / 2) < 1e-6);
  assert.ok(Math.abs(fall[fall.length - 1]) < 1e-6);
});

test('the tone delay covers both the timeline\'s slack and the audio thread\'s lead', () => {
  const { LOOK_AHEAD_MS, TIMELINE_SLACK_MS, TONE_DELAY_MS } = constants;
  // An edge stamped as late as the slack lets it be is still placed ahead
  // of the audio clock.
  assert.ok(TONE_DELAY_MS > TIMELINE_SLACK_MS, `${TONE_DELAY_MS} over ${TIMELINE_SLACK_MS}`);
  // The tone player refuses a delay shorter than the lead an edge needs.
  assert.ok(TONE_DELAY_MS / 1000 >= MIN_LEAD_S, `${TONE_DELAY_MS} ms against ${MIN_LEAD_S} s`);
  // The program runs ahead by more than it may be late.
  assert.ok(LOOK_AHEAD_MS > TIMELINE_SLACK_MS);
});
