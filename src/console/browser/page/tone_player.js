// The speaker on Web Audio: one sine oscillator that runs all the time into
// a gain that the tone edges open and close. Each edge is placed on the
// AudioContext's clock at its moment on the page's clock (performance.now())
// plus one fixed delay, so that every element and gap keeps its exact length
// whenever the main thread got round to sending it. The terminal's speaker
// does the same in its sample stream.

/** Delay from an edge's moment to its place on the audio clock. It covers
 * the program's timeline slack in the browser (40 ms: an edge may come that
 * late, browser_console.cc), the trip to the audio thread, and the bursts in
 * which a busy audio thread renders ahead of its steady pace. */
export const TONE_DELAY_S = 0.07;
/** Length of each raised-cosine edge, centred on the edge's moment. */
export const EDGE_S = 0.005;
/** Peak amplitude of the tone, as the terminal's tone generator has it. */
export const AMPLITUDE = 0.5;
// An edge must be this far ahead of the audio thread to be placed exactly:
// its curve must not have begun.
const MIN_LEAD_S = EDGE_S / 2 + 0.001;
// After a second of silence the page-to-audio mapping is measured again; it
// is moved only when the clocks have drifted apart by more than this (the
// measurement itself jitters by an audio callback or two).
const RESYNC_AFTER_MS = 1000;
const RESYNC_DRIFT_S = 0.03;
// A starting context may render ahead in bursts to fill the device's
// buffers; the first edges wait until its clock has kept pace with the
// page's over two windows in a row of this length.
const SETTLE_WINDOW_MS = 100;
const SETTLE_TOLERANCE = 0.3;
const SETTLE_POLL_MS = 5;
// Even a settled stream may stumble once in its first moments (a tone then
// comes out longer, as if the output had repeated a piece of it): the first
// tone starts no sooner than this after the clock settled.
const STARTUP_QUIET_S = 0.3;

/** The values of a raised-cosine edge from `from` to `to`, one per sample. */
export function raisedCosine(from, to, sampleRate) {
  const points = Math.max(2, Math.round(EDGE_S * sampleRate) + 1);
  const curve = new Float32Array(points);
  for (let i = 0; i < points; i++) {
    const rising = 0.5 - 0.5 * Math.cos((Math.PI * i) / (points - 1));
    curve[i] = from + (to - from) * rising;
  }
  return curve;
}

export class TonePlayer {
  constructor() {
    this.context = null;
    this.pending = [];      // edges that came before the audio rendered
    this.flushTimer = null;
    this.clockSamples = [];  // {page, audio} while the audio clock settles
    this.clockSettled = false;
    this.settledAudioTime = 0;
    this.anchor = null;     // {page: ms, audio: s}: audio = anchor.audio + (page - anchor.page) / 1000
    this.toneOn = false;
    this.lastEdgeMs = -Infinity;
  }

  /** Builds the audio graph; the context waits, suspended, for start(). */
  prepare() {
    if (this.context) return;
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    this.context = new AudioContextClass();
    this.gain = this.context.createGain();
    this.gain.gain.value = 0;
    this.gain.connect(this.context.destination);
    this.oscillator = this.context.createOscillator();
    this.oscillator.type = 'sine';
    this.oscillator.connect(this.gain);
    this.oscillator.start();
    this.rise = raisedCosine(0, AMPLITUDE, this.context.sampleRate);
    this.fall = raisedCosine(AMPLITUDE, 0, this.context.sampleRate);
    this.context.onstatechange = () => this.flushPending();
  }

  /** Starts the audio; call it from a user gesture (a key press). */
  start() {
    this.prepare();
    if (this.context && this.context.state === 'suspended') this.context.resume();
    this.flushPending();
  }

  // Whether the audio clock runs steadily, so that an edge placed by it will
  // still be ahead of the audio thread when its moment comes.
  rendering() {
    if (this.clockSettled) return true;
    if (!this.context || this.context.state !== 'running' || this.context.currentTime <= 0) {
      return false;
    }
    const now = { page: performance.now(), audio: this.context.currentTime };
    this.clockSamples.push(now);
    this.clockSamples = this.clockSamples.filter((s) => now.page - s.page <= 3 * SETTLE_WINDOW_MS);
    const before = (ms) => {
      let found = null;
      for (const sample of this.clockSamples) if (now.page - sample.page >= ms) found = sample;
      return found;
    };
    const steady = (from, to) =>
      Math.abs(((to.audio - from.audio) * 1000) / (to.page - from.page) - 1) <= SETTLE_TOLERANCE;
    const middle = before(SETTLE_WINDOW_MS);
    const start = before(2 * SETTLE_WINDOW_MS);
    if (middle && start && steady(start, middle) && steady(middle, now)) {
      this.clockSettled = true;
      this.settledAudioTime = now.audio;
      this.clockSamples = [];
    }
    return this.clockSettled;
  }

  /** A tone edge at `atMs` on the page's clock: on at `hertz`, or off for 0. */
  edge(hertz, atMs) {
    if (!this.rendering() || this.pending.length > 0) {
      this.pending.push([hertz, atMs]);
      this.flushPending();
      return;
    }
    this.place(hertz, atMs);
  }

  /** Silence at once, dropping every edge still to come. */
  silence() {
    this.pending = [];
    this.toneOn = false;
    if (!this.context) return;
    const now = this.context.currentTime;
    this.gain.gain.cancelScheduledValues(0);
    this.gain.gain.setValueAtTime(0, now);
  }

  // Places the edges that waited for the audio to start once its clock has
  // settled; until then it looks again every few milliseconds.
  flushPending() {
    if (!this.rendering()) {
      if (this.context && this.context.state === 'running' && !this.flushTimer) {
        this.flushTimer = setTimeout(() => {
          this.flushTimer = null;
          this.flushPending();
        }, SETTLE_POLL_MS);
      }
      return;
    }
    const edges = this.pending;
    this.pending = [];
    for (const [hertz, atMs] of edges) this.place(hertz, atMs);
  }

  // The mapping as it stands now: the page's present to the audio thread's
  // present plus the fixed delay.
  presentMapping() {
    return { page: performance.now(), audio: this.context.currentTime + TONE_DELAY_S };
  }

  audioTime(atMs) {
    return this.anchor.audio + (atMs - this.anchor.page) / 1000;
  }

  // A new mapping may be taken only where it cannot change a tone's length:
  // at a tone's start. It is taken when there is none yet, when the edge
  // would come too late for the audio thread (the first key, while the
  // context was starting), and when the clocks have drifted apart.
  maybeMoveAnchor(atMs) {
    if (this.toneOn) return;
    const present = this.presentMapping();
    if (!this.anchor) this.anchor = present;
    const earliest = Math.max(this.context.currentTime + MIN_LEAD_S,
                              this.settledAudioTime + STARTUP_QUIET_S);
    if (this.audioTime(atMs) < earliest) {
      this.anchor = { page: atMs, audio: Math.max(present.audio, earliest) };
    } else if (atMs - this.lastEdgeMs >= RESYNC_AFTER_MS) {
      const drift = this.audioTime(present.page) - present.audio;
      if (Math.abs(drift) > RESYNC_DRIFT_S) this.anchor = present;
    }
  }

  place(hertz, atMs) {
    const on = hertz > 0;
    if (on === this.toneOn) return;
    if (on) this.maybeMoveAnchor(atMs);
    const at = Math.max(this.audioTime(atMs), this.context.currentTime + EDGE_S / 2);
    const start = at - EDGE_S / 2;
    if (on) this.oscillator.frequency.setValueAtTime(hertz, start);
    this.gain.gain.setValueCurveAtTime(on ? this.rise : this.fall, start, EDGE_S);
    this.toneOn = on;
    this.lastEdgeMs = atMs;
  }
}
