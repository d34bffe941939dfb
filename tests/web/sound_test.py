"""Listens to the page: the headless browser plays its Web Audio to a private
sound server, whose sink is recorded and measured with the terminal
listening test's own demodulator and bars (web_rhythm_check)."""

import subprocess
import tempfile
import time
import unittest

from harness import keys
from harness.fixture import listen_to_site, measures_real_time, rhythm_check_binary
from harness.page import DOT
from harness.sound_server import RATE
from harness.takes import take_until_right

# "R" leaves the title screen, starts the page's audio (the first user
# gesture) and is keyed first; "e t" are typed ahead so that the program
# keys them back to back.
FIRST_CODES = [".-.", ".", "/", "-"]
# Then, once the keyer has long been idle, "E": its delay from the key to
# the sound is the one a learner meets while practising.
SECOND_CODES = ["."]
IDLE_SECONDS = 1.0


def parse_figures(output):
    """The checker's "name value" lines as a dict, and its problems as a list,
    each with the lines that follow it (the tones heard)."""
    figures, problems = {}, []
    for line in output.splitlines():
        if line.startswith("problem "):
            problems.append(line[len("problem "):])
        elif problems:
            problems[-1] += "\n" + line
        else:
            name, _, value = line.partition(" ")
            figures[name] = float(value)
    return figures, problems


class Take:
    """One recording of a whole run: title, "R", "e t", a pause, "E", Esc,
    Enter; measured in two parts, split where "E" was pressed."""

    def __init__(self):
        self.problems = []
        self.figures = {}
        self.key_to_sound_ms = {}

    def run(self):
        capture, recording, _ = listen_to_site(self._run_program)
        split = round((self.pressed_at["second"] - capture.first_sample_at) * RATE)
        first = self._measure("first", recording[: 2 * split], FIRST_CODES)
        second = self._measure("second", recording[2 * split:], SECOND_CODES)
        for name, start in (("first", first), ("second", second)):
            if start is not None:
                heard_at = capture.time_of_sample((start if name == "first" else
                                                   start + split / RATE) * RATE)
                self.key_to_sound_ms[name] = (heard_at - self.pressed_at[name]) * 1e3

    def _run_program(self, site, capture):
        page = site.open_page()
        self.pressed_at = {"first": time.monotonic()}
        page.press(keys.typed("R"))
        page.press(keys.text("e t"))
        page.wait_for(lambda: "t - " in page.rows()[5], "the typed word keyed")
        idle_from = time.monotonic() + IDLE_SECONDS
        page.wait_for(lambda: capture.time_of_sample(capture.samples()) >= idle_from,
                      "the recording go on")
        self.pressed_at["second"] = time.monotonic()
        page.press(keys.typed("E"))
        page.wait_for(lambda: f"t - E {DOT} " in page.rows()[5], "the last letter keyed")
        page.press(keys.named("Escape"))
        page.wait_for(lambda: any("for $10.00 to:" in row for row in page.rows()),
                      "the closing screen")
        page.press(keys.named("Enter"))
        exit_code = page.wait_for_exit()
        if exit_code != 0:
            self.problems.append(f"exit code {exit_code}")
        # A little more silence after the end, so that the last tone is complete.
        until = capture.samples() + RATE // 5
        page.wait_for(lambda: capture.samples() >= until, "the recording go on")

    def _measure(self, part, recording, codes):
        """Checks one part of the recording; returns its first tone's start
        in seconds from the part's first sample, if it has one."""
        with tempfile.NamedTemporaryFile(prefix="keywarbler-web-take-", suffix=".raw") as file:
            file.write(recording)
            file.flush()
            done = subprocess.run([rhythm_check_binary(), file.name, *codes],
                                  capture_output=True, text=True, timeout=120)
        if done.returncode == 2:
            raise RuntimeError(done.stderr)
        figures, problems = parse_figures(done.stdout)
        self.figures[part] = figures
        self.problems += [f"{part} part: {problem}" for problem in problems]
        return figures.get("first_tone_s")

    def summary(self):
        shown = ["pitch_hz", "tone_error_median_ms", "tone_error_max_ms", "gap_error_median_ms",
                 "gap_error_max_ms", "rise_median_ms", "holes"]
        first = self.figures.get("first", {})
        text = " ".join(f"{name}={first[name]:.{0 if name == 'holes' else 4}f}"
                        for name in shown if name in first)
        second = self.figures.get("second", {})
        if "pitch_hz" in second:
            text += f" E: pitch_hz={second['pitch_hz']:.4f} holes={second.get('holes', -1):.0f}"
        for name, delay in self.key_to_sound_ms.items():
            text += f" {name}_key_to_sound_ms={delay:.1f}"
        return text


def outcome(take, broke_off):
    """The take's figures, and its problems (with why it broke off, if it did)."""
    if broke_off:
        take.problems.append(broke_off)
    return take.summary(), "\n".join(take.problems)


@measures_real_time
class SoundTest(unittest.TestCase):
    # Every tone and gap to within 1.5 ms at the exact pitch, in one of a few
    # takes (harness/takes.py); a page that quantises its edges to a render
    # quantum or lets its ramps shorten its tones fails every take.
    def test_the_learner_hears_the_exact_rhythm_at_the_exact_pitch(self):
        number, reports = take_until_right(Take, outcome, "exact")
        if reports:
            self.fail(f"no take out of {number} was exact:\n" + "\n".join(reports))


if __name__ == "__main__":
    unittest.main()
