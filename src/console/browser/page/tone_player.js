// The speaker on Web Audio: one sine oscillator that runs all the time into
// a gain that the tone edges open and close. Each edge is placed on the
// AudioContext's clock where its stamp on the page's clock maps to
// (clock_mapping.js), so every element and gap keeps its exact length
// whenever the main thread got round to sending it; and it says when the
// learner hears a stamp, so that the screen can be shown then. The
// terminal's speaker does the same in its sample stream.

import {ClockMapping, heardPageMs, quietLeftS, startLeadS} from './clock_mapping.js';
import {TONE_AMPLITUDE, TONE_RAMP_S} from './constants.js';

// An edge must be this far ahead of the audio clock to be played whole: its
// curve must not have begun.
export const MIN_LEAD_S = TONE_RAMP_S / 2 + 0.001;
// An output timestamp less than this behind the context's clock tells the
// moment it renders (chromium's is 30 to 50 ms behind, firefox-esr's 0).
const RENDERED_STAMP_S = 0.005;
// After this much silence the mapping is taken up afresh if the clocks have
// drifted apart; the silence is heard no shorter.
const SILENCE_MS = 1000;
// A context reports its clock before it has rendered anything: edges wait
// until it moves, looking again this often.
const START_POLL_MS = 5;
// Screens wait for the first edges' place while the audio starts; an audio
// that has not started by then is not waited for.
const START_WAIT_MS = 1000;
// The first edges wait for the screens before them to be drawn, but no
// longer than this: a page that draws no frames still sounds.
const DRAW_WAIT_MS = 250;

/** The values of a raised-cosine edge from `from` to `to`, one per sample. */
export function raisedCosine(from, to, sampleRate) {
  const points = Math.max(2, Math.round(TONE_RAMP_S * sampleRate) + 1);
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
    this.pending = [];  // edges that came before the audio rendered
    this.pendingSince = null;
    // The page moment at which the audio clock started, seen by edges that
    // waited for it (null until then).
    this.startedAtMs = null;
    this.startTimer = null;
    // Set while the screens stamped up to the first waiting edge are drawn,
    // before the audio that has started takes the edges.
    this.drawingBeforeStart = false;
    // Resolves once every screen stamped at or before a moment is drawn
    // (Presentation.drawnThrough); without it the edges go at once.
    this.screensDrawnThrough = null;
    // The least delay an edge can have, until the program sets its own
    // (setToneDelay), which it does before its first edge.
    this.setDelay(MIN_LEAD_S);
  }

  /** The delay from an edge's stamp to its place at the start of a burst
   * (the program's timeline slack and the lead the audio thread needs). */
  setDelay(delayS) {
    if (this.mapping && this.mapping.delayS === delayS) return;
    this.mapping = new ClockMapping({
      delayS,
      minLeadS: MIN_LEAD_S,
      silenceMs: SILENCE_MS,
    });
  }

  /** Builds the audio graph and starts it where the browser allows that
   * without a user gesture; otherwise it waits, suspended, for start(). */
  prepare() {
    if (this.context) return;
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    this.context = new AudioContextClass({ latencyHint: 'interactive' });
    this.gain = this.context.createGain();
    this.gain.gain.value = 0;
    this.gain.connect(this.context.destination);
    this.oscillator = this.context.createOscillator();
    this.oscillator.type = 'sine';
    this.oscillator.connect(this.gain);
    this.oscillator.start();
    this.rise = raisedCosine(0, TONE_AMPLITUDE, this.context.sampleRate);
    this.fall = raisedCosine(TONE_AMPLITUDE, 0, this.context.sampleRate);
    this.context.onstatechange = () => this.flushPending();
    this.start();
  }

  /** Starts the audio; call it from every user gesture. */
  start() {
    this.prepare();
    if (this.context && this.context.state === 'suspended') {
      this.context.resume().catch(() => {});
    }
  }

  // Whether the audio clock runs, so that an edge placed by it is played.
  rendering() {
    return !!this.context && this.context.state === 'running' && this.context.currentTime > 0;
  }

  /** A tone edge at `atMs` on the page's clock: on at `hertz`, or off for 0. */
  edge(hertz, atMs) {
    if (!this.rendering() || this.pending.length > 0) {
      if (this.pending.length === 0) this.pendingSince = performance.now();
      this.pending.push([hertz, atMs]);
      this.flushPending();
      return;
    }
    this.place(hertz, atMs);
  }

  /** How many edges so far could not be placed where their stamps map to
   * (each lengthened a tone or a gap): none while the timers keep within
   * the program's look-ahead. */
  bentEdges() {
    return this.mapping.bent;
  }

  /** Silence at once, dropping every edge still to come. */
  silence() {
    this.pending = [];
    this.mapping.silence();
    if (!this.context) return;
    this.gain.gain.cancelScheduledValues(0);
    this.gain.gain.setValueAtTime(0, this.context.currentTime);
  }

  /** Withdraws every edge stamped at or after `fromMs` and keeps silence
   * from then on (Ctrl-Break taking back a character keyed ahead): a tone
   * that has begun there all the same fades out at once. */
  takeBack(fromMs) {
    if (this.pending.length > 0) {
      this.pending = this.pending.filter(([, atMs]) => atMs < fromMs);
      const last = this.pending[this.pending.length - 1];
      if (last && last[0] > 0) this.pending.push([0, fromMs]);
    }
    if (!this.rendering()) return;
    const audio = this.mapping.audioTime(fromMs);
    if (audio === null) return;
    const gain = this.gain.gain;
    const from = Math.max(audio - TONE_RAMP_S / 2, this.context.currentTime);
    this.mapping.silence();
    try {
      gain.cancelScheduledValues(from);
      gain.setTargetAtTime(0, from, TONE_RAMP_S / 4);
    } catch {
      // An edge's curve still running at `from`: silence at once instead.
      gain.cancelScheduledValues(0);
      gain.setValueAtTime(0, this.context.currentTime);
    }
  }

  /**
   * The page's moment (performance.now() ms) at which the learner hears
   * what is stamped `atMs`: where a first tone stamped with it would be
   * heard while no tone has given the audio a place, the stamp itself while
   * there is no audio, null while the first edges wait for the audio to start.
   */
  heardAt(atMs) {
    if (this.pending.length > 0) {
      // The screens before the first tone are drawn once the start-up quiet
      // has run out. The edges go as soon as those screens are drawn, so
      // their tone is heard a tone delay and the output's latency after the
      // frame that draws them, however late that comes: they are due now.
      if (this.drawingBeforeStart && atMs <= this.pending[0][1]) {
        const stamp = this.outputStamp();
        if (quietLeftS(this.context.currentTime, stamp.contextTime, stamp.atRendering) > 0) {
          return null;
        }
        return performance.now();
      }
      return performance.now() - this.pendingSince < START_WAIT_MS ? null : atMs;
    }
    if (!this.rendering()) return atMs;
    let audio = this.mapping.audioTime(atMs);
    if (audio === null) {
      // A screen written before the first tone (the practice screen) comes
      // with that tone's form, not one output latency before it.
      const context = this.context;
      audio =
        context.currentTime + Math.max(0, atMs - performance.now()) / 1000 + this.mapping.delayS;
    }
    return heardPageMs(audio, this.outputStamp());
  }

  // The audio moment that reaches the listener now, with its page moment:
  // from the context's output timestamp, but never less late than the output
  // latency it reports (firefox-esr stamps the moment it renders, not the
  // moment that is heard), or from the latencies where there is no stamp;
  // and whether the timestamp was one of the moment of rendering.
  outputStamp() {
    const now = performance.now();
    const context = this.context;
    const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
    const heardNow = stamp && stamp.performanceTime > 0 ?
      stamp.contextTime + (now - stamp.performanceTime) / 1000 :
      context.currentTime - (context.baseLatency || 0) - (context.outputLatency || 0);
    const atRendering = !!stamp && context.currentTime - heardNow < RENDERED_STAMP_S;
    const latest = context.currentTime - (context.outputLatency || 0);
    return { contextTime: Math.min(heardNow, latest), performanceTime: now, atRendering };
  }

  // How much further ahead of the audio clock than any burst's start the
  // edges that waited for the audio go, if placed now (startLeadS).
  startLead() {
    const stamp = this.outputStamp();
    return startLeadS(this.context.currentTime, stamp.contextTime, stamp.atRendering);
  }

  // Places the edges that waited for the audio once its clock moves; until
  // then it looks again every few milliseconds.
  flushPending() {
    if (this.pending.length === 0) return;
    if (this.startedAtMs === null && this.rendering()) {
      this.startedAtMs = performance.now() - 1000 * this.context.currentTime;
    }
    if (!this.rendering()) {
      if (this.context && this.context.state === 'running' && !this.startTimer) {
        this.startTimer = setTimeout(() => {
          this.startTimer = null;
          this.flushPending();
        }, START_POLL_MS);
      }
      return;
    }
    // The audio runs: the screens written before its first tone are drawn
    // first (now, as their moment has come), so that however late the page
    // draws while its audio starts, a form never comes after its tone.
    if (this.drawingBeforeStart) return;
    if (this.screensDrawnThrough && document.visibilityState === 'visible') {
      this.drawingBeforeStart = true;
      const givenUp = new Promise((resolve) => setTimeout(resolve, DRAW_WAIT_MS));
      Promise.race([this.screensDrawnThrough(this.pending[0][1]), givenUp]).then(() => {
        this.drawingBeforeStart = false;
        this.placePending();
      });
      return;
    }
    this.placePending();
  }

  placePending() {
    const edges = this.pending;
    this.pending = [];
    const lead = this.startLead();
    for (const [hertz, atMs] of edges) this.place(hertz, atMs, lead);
  }

  // `leadS`: how much further ahead of the audio clock than it says the
  // edge must go.
  place(hertz, atMs, leadS = 0) {
    const on = hertz > 0;
    const at = this.mapping.place(on, atMs, performance.now(), this.context.currentTime + leadS);
    if (at === null) return;
    const start = at - TONE_RAMP_S / 2;
    if (on) this.oscillator.frequency.setValueAtTime(hertz, start);
    this.gain.gain.setValueCurveAtTime(on ? this.rise : this.fall, start, TONE_RAMP_S);
  }
}
