"""When the learner sees each character and when they hear it, on one clock.

The page's screens are drawn at performance.now() moments that the page
logs (window.keywarbler.presented()); the tones are heard where the private
sound server's recording has them. Both are placed on this process's
time.monotonic(): the page's clock through the fastest of a few round trips
to it, the recording through the least-delayed chunk that parec delivered.
"""

import subprocess
import tempfile
import time
from dataclasses import dataclass, field

from . import keys
from .fixture import listen_to_site, rhythm_check_binary
from .sound_server import RATE

# The codes of the letters the runs type (the keyer's own table, for these).
CODES = {"K": "-.-", "a": ".-", "D": "-..", "u": "..-", "W": ".--", "r": ".-."}
PRACTICE_ROW = 5
SILENCE_SECONDS = 1.0
ROUND_TRIPS = 7
# The keyer's character gap is 450 ms and its element gap 150 ms: a silence
# this long in the recording ends a character, a shorter one lies inside it
# (an element gap, or a hole where a starved sound server or browser audio
# thread broke a tone, which the listening test reports).
CHARACTER_GAP_SECONDS = 0.4


@dataclass
class Character:
    letter: str
    phase: str
    pressed_at: float = None  # the keydown as the page saw it, on time.monotonic()
    drawn_at: float = None
    tones: list = field(default_factory=list)  # (start, end) heard, on time.monotonic()

    @property
    def show_first(self):
        return self.letter.isupper()

    def offset_ms(self):
        """How much before its first tone a capital was drawn, or how long
        after its last tone a small letter was."""
        if self.show_first:
            return (self.tones[0][0] - self.drawn_at) * 1e3
        return (self.drawn_at - self.tones[-1][1]) * 1e3

    def key_to_tone_ms(self):
        return (self.tones[0][0] - self.pressed_at) * 1e3


def page_clock_offset(browser):
    """Seconds to add to a page moment (s) to have it on time.monotonic():
    from the round trip of a few that took the least time."""
    best = None
    for _ in range(ROUND_TRIPS):
        before = time.monotonic()
        page_ms = browser.evaluate("performance.now()")
        after = time.monotonic()
        if best is None or after - before < best[0]:
            best = (after - before, (before + after) / 2 - page_ms / 1e3)
    return best[1]


def heard_tones(recording):
    """The tones in a recording as (start, end) seconds from its first sample."""
    with tempfile.NamedTemporaryFile(prefix="keywarbler-web-timing-", suffix=".raw") as file:
        file.write(recording)
        file.flush()
        done = subprocess.run([rhythm_check_binary(), "--tones", file.name],
                              capture_output=True, text=True, timeout=120, check=True)
    return [tuple(float(v) for v in line.split()[1:]) for line in done.stdout.splitlines()
            if line.startswith("tone ")]


def characters_heard(tones):
    """The tones grouped into characters, split at each character gap."""
    groups = []
    for tone in tones:
        if groups and tone[0] - groups[-1][-1][1] < CHARACTER_GAP_SECONDS:
            groups[-1].append(tone)
        else:
            groups.append([tone])
    return groups


def form_length(letter):
    return 3 + len(CODES[letter])  # the letter, a blank, the code, a blank


class TimingRun:
    """One run of the page with sound: the key that leaves the title with a
    small letter typed after it, then after a second of silence a capital
    and a small letter, and while they sound two more ("first key",
    "after silence", "burst"). `characters` holds what was seen and heard."""

    PHASES = [("first key", "Ka"), ("after silence", "Du"), ("burst", "Wr")]

    def __init__(self, site_options=None):
        self.characters = [Character(letter, phase) for phase, text in self.PHASES
                           for letter in text]
        self.problem = None
        self.bent_edges = None
        self.audio_started_at = None  # the audio clock's start, on time.monotonic()
        self._site_options = site_options or {}

    def run(self):
        capture, recording, _ = listen_to_site(self._type, **self._site_options)
        tones = [(capture.time_of_sample(start * RATE), capture.time_of_sample(end * RATE))
                 for start, end in heard_tones(recording)]
        self._assign(tones)
        return self

    def _type(self, site, capture):
        page = site.open_page()
        browser = page.browser
        # Each keydown with its key: firefox-esr's WebDriver presses Shift
        # before a capital, as a keyboard does, and that keydown is no letter's.
        browser.evaluate("window.keyTimes = []; window.addEventListener('keydown',"
                         " (e) => window.keyTimes.push([e.key, e.timeStamp]), {capture: true})")
        offset = page_clock_offset(browser)
        columns = []
        end = 0
        for character in self.characters:
            end += form_length(character.letter)
            columns.append(end)

        def drawn(column):
            return any(p["cursorRow"] == PRACTICE_ROW and p["cursorColumn"] == column
                       for p in browser.evaluate("window.keywarbler.presented()"))

        page.press(keys.text("Ka"))
        page.wait_for(lambda: drawn(columns[1]), "the first key's letters drawn")
        silent_from = time.monotonic()
        page.wait_for(lambda: capture.time_of_sample(capture.samples()) >=
                      silent_from + SILENCE_SECONDS, "a second of silence recorded")
        page.press(keys.text("Du"))
        page.wait_for(lambda: drawn(columns[2]), "the capital after the silence drawn")
        page.press(keys.text("Wr"))
        page.wait_for(lambda: drawn(columns[5]), "the burst drawn", timeout=60)
        until = capture.samples() + RATE // 2
        page.wait_for(lambda: capture.samples() >= until, "the recording go on")

        self.bent_edges = browser.evaluate("window.keywarbler.bentToneEdges()")
        audio_started_ms = browser.evaluate("window.keywarbler.audioStartedMs()")
        presented = browser.evaluate("window.keywarbler.presented()")
        letter_times = [at for key, at in browser.evaluate("window.keyTimes")
                        if key in CODES]
        for character, column, pressed_ms in zip(self.characters, columns, letter_times):
            first = next(p for p in presented
                         if p["cursorRow"] == PRACTICE_ROW and p["cursorColumn"] == column)
            character.drawn_at = first["drawnMs"] / 1e3 + offset
            character.pressed_at = pressed_ms / 1e3 + offset
        if audio_started_ms is not None:
            self.audio_started_at = audio_started_ms / 1e3 + offset

    def _assign(self, tones):
        """Gives each character its tones, in order; a recording with more or
        fewer characters than were typed cannot be told apart, and is a
        problem of the take."""
        heard = characters_heard(tones)
        if len(heard) != len(self.characters):
            self.problem = f"heard {len(heard)} characters, typed {len(self.characters)}"
            return
        for character, group in zip(self.characters, heard):
            character.tones = group

    def key_to_audio_start_ms(self):
        """From the key that leaves the title to the audio clock's start,
        or None when the audio had started before it."""
        if self.audio_started_at is None:
            return None
        return (self.audio_started_at - self.characters[0].pressed_at) * 1e3

    def describe(self):
        lines = []
        for c in self.characters:
            order = "before its first tone" if c.show_first else "after its last tone"
            line = f"{c.phase:>13} {c.letter}: drawn {c.offset_ms():7.1f} ms {order}"
            if c in self.keyed_after_silence():
                line += f", key to first tone {c.key_to_tone_ms():6.1f} ms"
            if c is self.characters[0] and self.key_to_audio_start_ms() is not None:
                line += f" (the audio started {self.key_to_audio_start_ms():.1f} ms after the key)"
            lines.append(line)
        lines.append(f"tone edges that could not go where their moments map to: {self.bent_edges}")
        return "\n".join(lines)

    def keyed_after_silence(self):
        """The first character of each phase but the burst: keyed with the
        keyer idle (the first one leaves the title)."""
        firsts = {phase: text[0] for phase, text in self.PHASES if phase != "burst"}
        return [c for c in self.characters if firsts.get(c.phase) == c.letter]
