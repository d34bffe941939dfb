// What the page says when something it needs is missing or fails: a plain
// message in place of the console when the program cannot run at all, and a
// notice below the console when only the sound is missing, cannot start or
// stops, while the program goes on in silence with its rhythm.

// How long a started sound may take to run before the page says it did not.
const SOUND_START_WAIT_MS = 3000;

export const NO_WEBASSEMBLY =
  'KEYWARBLER needs WebAssembly, which this browser does not offer or has turned off. ' +
  'It runs in any current Firefox, Chrome, Edge or Safari.';

/** The message for a program that could not be loaded or started. */
export function couldNotStart(error) {
  const reason = error && error.message ? error.message : String(error);
  return (
    `KEYWARBLER could not start (${reason}). ` +
    'Reload the page to try again; if you are offline, open it once while online first.');
}

/** Puts `message` in place of the console and everything around it. */
export function showFailure(message) {
  document.getElementById('page').hidden = true;
  const failure = document.getElementById('failure');
  failure.textContent = message;
  failure.hidden = false;
}

/**
 * The notice below the console about the sound: says why nothing is heard
 * (no Web Audio, an AudioContext that cannot be made, a sound that does not
 * start after a key, or one that stops) and clears it when the sound runs.
 */
export class SoundNotice {
  constructor(element) {
    this.element = element;
    this.context = null;
    this.everRan = false;
    this.startTimer = null;
  }

  say(text) {
    if (this.element.textContent !== text) this.element.textContent = text;
    this.element.hidden = text === '';
  }

  /** The browser has no Web Audio at all. */
  noWebAudio() {
    this.say(
      'This browser offers no Web Audio, so the codes cannot be heard: they are shown on the ' +
        'screen only.',
    );
  }

  /** The AudioContext could not be made or started. */
  failed(error) {
    const reason = error && error.message ? ` (${error.message})` : '';
    this.say(
      `The sound could not be opened${reason}, so the codes are shown on the screen only. ` +
        'Check that this browser may play sound, then reload the page.',
    );
  }

  /** Follows `context` from now on (once it is made). */
  watch(context) {
    if (!context || context === this.context) return;
    this.context = context;
    context.addEventListener('statechange', () => this.update());
    this.update();
  }

  /** A gesture asked the sound to start: it should run soon. */
  starting() {
    if (!this.context || this.context.state === 'running' || this.startTimer) return;
    this.startTimer = setTimeout(() => {
      this.startTimer = null;
      this.update(true);
    }, SOUND_START_WAIT_MS);
  }

  update(waitedForStart = false) {
    const state = this.context.state;
    if (state === 'running') {
      this.everRan = true;
      this.say('');
    } else if (this.everRan) {
      this.say(
        `The sound has stopped (the browser says "${state}"); the program goes on in ` +
          'silence. A key or a tap starts it again.',
      );
    } else if (waitedForStart) {
      this.say(
        'The sound has not started, so nothing is heard: the browser keeps it ' +
          `"${state}". Check that this page may play sound; a key or a tap tries again.`,
      );
    }
  }
}
