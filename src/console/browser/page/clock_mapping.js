// Where each tone edge goes on the audio clock. The program stamps every
// edge with its moment on the page's clock (performance.now() ms) a little
// before that moment comes; this maps the stamp onto the AudioContext's clock
// (seconds) by an anchor, a pair of moments on the two clocks that it holds
// for as long as the program keys without a wait. Pure: the two clocks'
// present comes in with each edge, so node runs it without a browser.
//
// An anchor is taken only where that cannot change a tone's length or a gap
// the program paused: at a tone's start, when there is none yet, when the
// edge would otherwise come too late for the audio thread (the gap before it
// grows), and after a silence of at least `silenceMs` in which the two clocks
// have drifted apart (the audio clock stalls when its thread is starved).
// Each anchor is kept with the stamp it starts at, so a screen stamped before
// it is still heard where the anchor in force at its stamp puts it.

/** How far the mapping may have drifted from the present after a silence
 * before the next tone is anchored afresh. */
export const DRIFT_S = 0.002;

// Anchors kept for the screens still waiting to be heard.
const KEPT_ANCHORS = 4;

export class ClockMapping {
  /**
   * `delayS`: from a tone's stamp (or its arrival, if later) to its place on
   * the audio clock at the start of a burst: the most a stamp may be late on
   * the page's clock and still be placed where it belongs, plus `minLeadS`.
   * `minLeadS`: how far ahead of the audio clock an edge must be placed for
   * the audio thread to play the whole of its curve. `silenceMs`: the
   * silence after which the drift is taken up; the silence is never heard
   * shorter than this.
   */
  constructor({ delayS, minLeadS, silenceMs }) {
    if (delayS < minLeadS) throw new RangeError('the delay must cover the lead');
    this.delayS = delayS;
    this.minLeadS = minLeadS;
    this.silenceMs = silenceMs;
    this.anchors = [];  // {page: ms, audio: s}, by stamp; audio = audio + (stamp - page) / 1000
    this.toneOn = false;
    this.lastEdge = null;  // {page: ms, audio: s} of the last edge placed
    // Edges that could not go where their stamp maps to: a tone's end that
    // came too late, or a start that did inside a run (its gap grew).
    this.bent = 0;
  }

  /** The audio seconds of a stamp by the anchor in force at it (the first
   * anchor for stamps before it), or null while there is none. */
  audioTime(atMs) {
    if (this.anchors.length === 0) return null;
    let anchor = this.anchors[0];
    for (const candidate of this.anchors)
      if (candidate.page <= atMs) anchor = candidate;
    return anchor.audio + (atMs - anchor.page) / 1000;
  }

  /**
   * Places one edge, on (`on` true) or off, stamped `atMs`, given the present
   * of the page's clock (`nowMs`) and of the audio clock (`audioNowS`, the
   * AudioContext's currentTime). Returns the audio seconds of the edge's
   * centre, or null for an edge that changes nothing (on while on).
   */
  place(on, atMs, nowMs, audioNowS) {
    if (on === this.toneOn) return null;
    const earliest = audioNowS + this.minLeadS;
    if (on) this.anchorToneStart(atMs, nowMs, audioNowS, earliest);
    // Only an end can still come too late: it is placed as soon as it can
    // be, so the tone is longer but never lost.
    const mapped = this.audioTime(atMs);
    if (mapped < earliest) this.bent++;
    const audio = Math.max(mapped, earliest);
    this.toneOn = on;
    this.lastEdge = { page: atMs, audio };
    return audio;
  }

  /** Forgets the tone in progress: after silence the next edge starts one. */
  silence() {
    this.toneOn = false;
  }

  anchorToneStart(atMs, nowMs, audioNowS, earliest) {
    const fresh = audioNowS + Math.max(0, atMs - nowMs) / 1000 + this.delayS;
    const current = this.audioTime(atMs);
    let audio = null;
    if (current === null || current < earliest) {
      if (current !== null && atMs - this.lastEdge.page < this.silenceMs) this.bent++;
      audio = fresh;
    } else if (
      this.lastEdge && atMs - this.lastEdge.page >= this.silenceMs &&
      Math.abs(current - fresh) > DRIFT_S) {
      audio = Math.max(fresh, this.lastEdge.audio + this.silenceMs / 1000);
    }
    if (audio === null) return;
    // A screen waiting to be heard was stamped at most a few bursts back.
    this.anchors = this.anchors.slice(-(KEPT_ANCHORS - 1));
    this.anchors.push({ page: atMs, audio });
  }
}

/** The page's moment (ms) at which audio moment `audioS` is heard, from an
 * output timestamp ({contextTime, performanceTime}: the audio moment that
 * reaches the listener at a page moment). */
export function heardPageMs(audioS, outputStamp) {
  return outputStamp.performanceTime + (audioS - outputStamp.contextTime) * 1000;
}

/** How much of the context's time its output plays silent before the first
 * tone after the audio starts: a new output stream stumbles in its first
 * moments (chromium and firefox-esr, through a sound server: the output
 * underruns, and a context renders further ahead of the clock it reports
 * than later on), either of which cut the first tone. */
export const STARTUP_QUIET_S = 0.06;
/** How much later still the first edges go where the output timestamp is
 * the moment of rendering (firefox-esr): such a context lags further behind
 * its own rendering in its first moments (its first tone lost up to 6 ms
 * 0.1 s in). */
export const RENDER_LAG_S = 0.01;

/**
 * How much longer the start-up quiet lasts on the clock that the edges which
 * waited for the audio are placed by: `contextS` is the context's clock,
 * `heardS` the audio moment that reaches the listener now, `atRendering`
 * whether the output timestamp tells the moment of rendering instead. Where
 * it tells the moment heard (chromium), the context renders what its clock
 * says, so a first edge placed past the quiet on that clock is heard after
 * it, and the quiet runs out as the clock passes it; elsewhere (firefox-esr,
 * which renders 30 to 40 ms past the clock it reports as it starts) it runs
 * out once the output has played it.
 */
export function quietLeftS(contextS, heardS, atRendering) {
  return Math.max(0, STARTUP_QUIET_S - (atRendering ? heardS : contextS));
}

/** How much further ahead of the context's clock than a burst's start the
 * edges that waited for the audio go, if placed now (arguments as
 * quietLeftS). */
export function startLeadS(contextS, heardS, atRendering) {
  return quietLeftS(contextS, heardS, atRendering) + (atRendering ? RENDER_LAG_S : 0);
}
