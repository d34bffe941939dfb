#!/usr/bin/python3
"""The page's rhythm while its tab is hidden, in Debian's headless chromium
with the browser's own throttling of hidden tabs (the tests turn it off):
"R" leaves the title, "PARIS" is typed ahead, and another tab is opened at
once, hiding the page for the whole word. Prints, per run, the listening
test's figures for the recording (holes, largest tone and gap errors) and
how many tone edges the page could not place where their moments map to.

    bench/web/hidden_tab.py [--site build-web] [--runs 3]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "web"))

from harness import chromium, keys  # noqa: E402
from harness.fixture import listen_to_site, rhythm_check_binary, site_folder  # noqa: E402

CODES = [".-.", ".--.", ".-", ".-.", "..", "..."]
SHOWN = ["holes", "tone_error_max_ms", "gap_error_max_ms", "tones_heard"]
# The word takes about 10 s to key; then a little more for the last tone.
LISTEN_SECONDS = 12


def one_run():
    def play(site, capture):
        page = site.open_page()
        page.press(keys.typed("R"), keys.text("PARIS"))
        site.browser.page.call("Target.createTarget", url="about:blank")
        hidden = site.browser.evaluate("document.visibilityState")
        time.sleep(LISTEN_SECONDS)
        return hidden, site.browser.evaluate("window.keywarbler.bentToneEdges()")

    _, recording, (hidden, bent) = listen_to_site(play)
    with tempfile.NamedTemporaryFile(prefix="keywarbler-hidden-", suffix=".raw") as file:
        file.write(recording)
        file.flush()
        done = subprocess.run([rhythm_check_binary(), file.name, *CODES], capture_output=True,
                              text=True, timeout=120)
    figures = dict(line.split(" ", 1) for line in done.stdout.splitlines()
                   if not line.startswith("problem") and " " in line and line[0].isalpha())
    shown = " ".join(f"{name}={figures.get(name, '?')}" for name in SHOWN)
    return f"page {hidden}; {shown}; bent tone edges {bent}; exact: {done.returncode == 0}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", default=site_folder())
    parser.add_argument("--rhythm-check", default=rhythm_check_binary())
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    os.environ["KEYWARBLER_WEB_SITE"] = os.path.abspath(options.site)
    os.environ["KEYWARBLER_RHYTHM_CHECK"] = os.path.abspath(options.rhythm_check)
    # A hidden tab as a learner's browser has it: throttled.
    chromium.FLAGS = [flag for flag in chromium.FLAGS
                      if flag not in ("--disable-renderer-backgrounding",
                                      "--disable-background-timer-throttling")]
    for number in range(1, options.runs + 1):
        print(f"run {number}: {one_run()}", flush=True)


if __name__ == "__main__":
    main()
