#!/usr/bin/python3
"""The page's timing as a learner meets it, in a headless browser
through a private PulseAudio: the key to its first tone (the key that leaves
the title, and a key after a second of silence), and how long before its
first tone a capital's form is drawn and after its last tone a small
letter's, per phase (first key, after silence, burst). Prints each run and
the medians; a run whose recording cannot be matched to the codes is
counted and left out. Headless chromium by default, or firefox-esr.

    bench/web/timing.py [--site build-web] [--runs 5] [--browser firefox-esr]
"""

import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "web"))

from harness.fixture import BROWSERS, rhythm_check_binary, site_folder  # noqa: E402
from harness.timing import TimingRun  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", default=site_folder())
    parser.add_argument("--rhythm-check", default=rhythm_check_binary())
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--browser", choices=list(BROWSERS), default="chromium")
    options = parser.parse_args()
    os.environ["KEYWARBLER_WEB_BROWSER"] = options.browser
    os.environ["KEYWARBLER_WEB_SITE"] = os.path.abspath(options.site)
    os.environ["KEYWARBLER_RHYTHM_CHECK"] = os.path.abspath(options.rhythm_check)

    figures = {}
    unmatched = 0
    bent = 0
    for number in range(1, options.runs + 1):
        try:
            run = TimingRun().run()
        except Exception as error:  # a browser that stopped answering: the run is lost
            unmatched += 1
            print(f"run {number}: {type(error).__name__}: {error}", flush=True)
            continue
        if run.problem:
            unmatched += 1
            print(f"run {number}: {run.problem}", flush=True)
            continue
        print(f"run {number}:\n{run.describe()}", flush=True)
        bent += run.bent_edges
        for character in run.characters:
            kind = "capital drawn before its first tone" if character.show_first else \
                "small letter drawn after its last tone"
            figures.setdefault(f"{character.phase}: {kind}", []).append(character.offset_ms())
        first, after_silence = run.keyed_after_silence()
        figures.setdefault("key to first tone: the key that leaves the title", []).append(
            first.key_to_tone_ms())
        figures.setdefault("key to first tone: after a second of silence", []).append(
            after_silence.key_to_tone_ms())
        if run.key_to_audio_start_ms() is not None:
            figures.setdefault("the key that leaves the title to the audio's start", []).append(
                run.key_to_audio_start_ms())

    print(f"\n{options.browser}: medians over {options.runs - unmatched} runs "
          f"({unmatched} left out); tone edges that could not go where their moments map to: {bent}")
    for name, values in figures.items():
        print(f"  {name}: {statistics.median(values):.1f} ms "
              f"(min {min(values):.1f}, max {max(values):.1f})")


if __name__ == "__main__":
    main()
