// Each screen at the moment it is heard. The program hands over every
// screen with its moment on the timeline, a little before that moment
// comes; the screens wait here, in order, and each animation frame draws the
// newest one whose moment the learner hears by the time the frame is on
// show (the tone player knows when that is: the audio clock and its output
// latency). So a character's display form appears as its first tone starts,
// or once its last tone has ended and the character gap has passed, as the
// program wrote it, however late the audio started.

/** How long before its heard moment a screen is drawn: a frame to be drawn
 * in, one to be composited and shown, and one for the audio's output
 * timestamp, which tells the moment a little late (by about 10 ms through
 * PulseAudio). */
export const FRAME_LEAD_MS = 3 * (1000 / 60);
/** Presented screens kept in the log that tests and scripts read. */
export const LOG_LENGTH = 2000;

export class Presentation {
  /**
   * `view` is the ScreenView that draws; `heardAt(atMs)` gives the page's
   * moment at which stamp `atMs` is heard, or null while that is not known.
   */
  constructor(view, heardAt) {
    this.view = view;
    this.heardAt = heardAt;
    this.queue = [];  // {memory, rows, cursorRow, cursorColumn, atMs}
    this.log = [];
    this.waiters = [];
    this.throughWaiters = [];  // {atMs, resolve}
    view.beforeFrame = () => this.presentDue();
  }

  /** A screen the program wrote at `atMs` on the page's clock. */
  show(memory, rows, cursorRow, cursorColumn, atMs) {
    this.queue.push({ memory, rows, cursorRow, cursorColumn, atMs });
  }

  /** Withdraws the screens stamped at or after `fromMs` not yet drawn
   * (Ctrl-Break taking back a character keyed ahead). */
  takeBack(fromMs) {
    this.queue = this.queue.filter((screen) => screen.atMs < fromMs);
  }

  /** Resolves once every screen shown so far has been drawn. */
  drawn() {
    if (this.queue.length === 0) return this.view.drawn();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  /** Resolves once every screen shown so far that was stamped at or before
   * `atMs` has been drawn. */
  drawnThrough(atMs) {
    if (!this.queue.some((screen) => screen.atMs <= atMs)) return Promise.resolve();
    return new Promise((resolve) => this.throughWaiters.push({ atMs, resolve }));
  }

  resolveDrawnThrough() {
    const earliest = this.queue.length > 0 ? this.queue[0].atMs : Infinity;
    const done = this.throughWaiters.filter((waiter) => waiter.atMs < earliest);
    this.throughWaiters = this.throughWaiters.filter((waiter) => waiter.atMs >= earliest);
    for (const waiter of done) waiter.resolve();
  }

  /** The screens presented so far (the last LOG_LENGTH): each with its
   * stamp, the moment it was to be heard and the moment it was drawn, all in
   * performance.now() ms, and the cursor it left. */
  presented() {
    return this.log.filter((entry) => entry.drawnMs !== null);
  }

  // Called at the start of each frame, before the view draws.
  presentDue() {
    const now = performance.now();
    let due = 0;
    const heard = [];
    for (const screen of this.queue) {
      // The earliest that the moment was told: while a stream starts, its
      // output timestamp tells later and later moments as its buffers fill.
      const heardMs = this.heardAt(screen.atMs);
      if (heardMs !== null) screen.heardMs = Math.min(screen.heardMs ?? Infinity, heardMs);
      // Screens of one moment are one change: a later one comes with the
      // first, though its moment was told later (the practice screen, told
      // before the first tone's place was known, and the capital's form).
      const sameMoment = due > 0 && screen.atMs <= this.queue[due - 1].atMs;
      if (sameMoment) {
        heard.push(heard[due - 1]);
        due++;
        continue;
      }
      if (screen.heardMs === undefined || screen.heardMs - FRAME_LEAD_MS > now) break;
      heard.push(screen.heardMs);
      due++;
    }
    if (due === 0) return;
    const screens = this.queue.splice(0, due);
    const newest = screens[screens.length - 1];
    this.view.show(newest.memory, newest.rows, newest.cursorRow, newest.cursorColumn);
    const entries = screens.map((screen, i) => ({
                                  atMs: screen.atMs,
                                  heardMs: heard[i],
                                  drawnMs: null,
                                  cursorRow: screen.cursorRow,
                                  cursorColumn: screen.cursorColumn,
                                }));
    this.log.push(...entries);
    if (this.log.length > LOG_LENGTH) this.log.splice(0, this.log.length - LOG_LENGTH);
    const waiters = this.queue.length === 0 ? this.waiters.splice(0) : [];
    this.view.drawn().then(() => {
      const drawnMs = performance.now();
      for (const entry of entries) entry.drawnMs = drawnMs;
      for (const resolve of waiters) resolve();
      this.resolveDrawnThrough();
    });
  }
}
