"""Listens to the page: headless chromium plays its Web Audio to a private
sound server, whose sink is recorded and measured with the terminal
listening test's own demodulator and bars (web_rhythm_check)."""

import os
import subprocess
import tempfile
import time
import unittest

from harness import keys
from harness.fixture import Site, rhythm_check_binary
from harness.sound_server import RATE, SoundCapture, SoundServer

TAKES = 3
# "R" leaves the title screen, starts the page's audio (the first user
# gesture) and is keyed first; "e t" are typed ahead so that the program
# keys them back to back.
CODES = [".-.", ".", "/", "-"]


def parse_figures(output):
    """The checker's "name value" lines as a dict, its problem lines as a list."""
    figures, problems = {}, []
    lines = iter(output.splitlines())
    for line in lines:
        name, _, value = line.partition(" ")
        if name == "problem":
            problems.append(value + "".join("\n" + rest for rest in lines))
        else:
            figures[name] = float(value)
    return figures, problems


class Take:
    """One recording of a whole run: title, "R", "e t", Esc, Enter."""

    def __init__(self):
        self.problems = []
        self.figures = {}
        self.key_to_sound_ms = None

    def listen(self):
        server = SoundServer()
        try:
            capture = SoundCapture(server)
            site = Site(server.client_environment())
            try:
                self._run_program(site, capture)
            finally:
                site.stop()
                recording = capture.stop()
        finally:
            server.stop()
        self._measure(recording, capture)

    def _run_program(self, site, capture):
        page = site.open_page()
        self.key_sent_at = time.monotonic()
        page.press(keys.typed("R"))
        page.press(keys.text("e t"))
        page.wait_for(lambda: "t - " in page.rows()[5], "the typed word keyed")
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

    def _measure(self, recording, capture):
        with tempfile.NamedTemporaryFile(prefix="keywarbler-web-take-", suffix=".raw") as file:
            file.write(recording)
            file.flush()
            done = subprocess.run([rhythm_check_binary(), file.name, *CODES],
                                  capture_output=True, text=True, timeout=120)
        if done.returncode == 2:
            raise RuntimeError(done.stderr)
        self.figures, problems = parse_figures(done.stdout)
        self.problems += problems
        if "first_tone_s" in self.figures:
            heard_at = capture.time_of_sample(self.figures["first_tone_s"] * RATE)
            self.key_to_sound_ms = (heard_at - self.key_sent_at) * 1e3

    def summary(self):
        shown = ["pitch_hz", "tone_error_median_ms", "tone_error_max_ms", "gap_error_median_ms",
                 "gap_error_max_ms", "rise_median_ms", "holes"]
        text = " ".join(f"{name}={self.figures[name]:g}" for name in shown if name in self.figures)
        if self.key_to_sound_ms is not None:
            text += f" key_to_sound_ms={self.key_to_sound_ms:.1f}"
        return text


class SoundTest(unittest.TestCase):
    # Every tone and gap to within 1.5 ms at the exact pitch. A shared machine
    # may now and then stall the sound server itself for longer than any
    # buffer covers, so a take that went wrong is listened to again, up to
    # three takes, each from a fresh server; a page that quantises its edges
    # to a render quantum or lets its ramps shorten its tones fails every take.
    def test_the_learner_hears_the_exact_rhythm_at_the_exact_pitch(self):
        reports = []
        for number in range(1, TAKES + 1):
            take = Take()
            take.listen()
            print(f"\n  take {number}: {take.summary()}", flush=True)
            if not take.problems:
                return
            reports.append(f"take {number}:\n" + "\n".join(take.problems))
        self.fail(f"no take out of {TAKES} was exact:\n" + "\n".join(reports))


if __name__ == "__main__":
    unittest.main()
