"""What the page says when what it needs is missing or fails: a message in
place of the console without WebAssembly or when the program cannot load,
and a notice below the console when the sound is missing, cannot be made,
does not start or stops, while the program goes on keying in silence."""

import time
import unittest

from harness import keys
from harness.fixture import PageTestCase, chromium_only
from harness.page import DOT

# Browsers as they are found: each script runs before the page's own.
WITHOUT_WEBASSEMBLY = "delete window.WebAssembly;"
WITHOUT_WEB_AUDIO = "delete window.AudioContext; delete window.webkitAudioContext;"
AUDIO_CONTEXT_FAILS = """window.AudioContext = class {
  constructor() { throw new DOMException('no audio device', 'NotSupportedError'); } };"""
# A context that stays suspended whatever the page asks of it, as when the
# browser will not play sound for this page.
AUDIO_NEVER_STARTS = """{
  Object.defineProperty(AudioContext.prototype, 'state', { get: () => 'suspended' });
  AudioContext.prototype.resume = () => new Promise(() => {});
}"""
# Every context the page makes, kept for the test to act on.
AUDIO_CONTEXTS_KEPT = """window.contextsMade = []; {
  const Made = window.AudioContext;
  window.AudioContext = class extends Made {
    constructor(...options) { super(...options); window.contextsMade.push(this); } };
}"""

SHOWN = """(() => { const e = document.getElementById(%r);
  return e && !e.hidden && e.offsetParent !== null ? e.innerText : null; })()"""


@chromium_only("scripts before the page and blocked requests")
class FailuresTest(PageTestCase):
    # Each test sets up its own browser defects and loads the page itself.
    def setUp(self):
        self.scripts = []

    def tearDown(self):
        for script in self.scripts:
            self.site.browser.remove_before_page_scripts(script)
        self.site.browser.block_requests()

    def open_with(self, *scripts):
        for script in scripts:
            self.scripts.append(self.site.browser.before_page_scripts(script))
        self.page = self.site.open_page()
        return self.page

    def shown(self, element_id):
        return self.site.browser.evaluate(SHOWN % element_id)

    def failure_message(self):
        browser = self.site.browser
        browser.navigate(self.site.server.url)
        self.page = None
        found = None
        deadline = time.monotonic() + 30
        while not found and time.monotonic() < deadline:
            found = self.shown("failure")
            time.sleep(0.05)
        self.assertIsNone(self.shown("page"), "the console is replaced")
        return found

    def keys_still_keyed(self):
        self.page.press(keys.typed("E"))
        self.page.wait_for_row(5, f"E {DOT} ")

    # Without WebAssembly, or when the program itself fails to load, a
    # message says so instead of a black page.
    def test_a_message_when_the_program_cannot_run(self):
        with self.subTest("no WebAssembly"):
            self.scripts.append(self.site.browser.before_page_scripts(WITHOUT_WEBASSEMBLY))
            self.assertIn("needs WebAssembly", self.failure_message() or "")
            self.site.browser.remove_before_page_scripts(self.scripts.pop())
        with self.subTest("the program's file missing"):
            self.site.browser.block_requests("*keywarbler.wasm")
            message = self.failure_message() or ""
            self.assertIn("could not start", message)
            self.assertIn("Reload the page", message)

    # The loading line gives way to the title; the sound's notice stays
    # empty when the sound runs.
    def test_no_notice_when_all_is_well(self):
        self.open_with()
        self.assertIsNone(self.shown("loading"))
        self.keys_still_keyed()
        self.assertIsNone(self.shown("sound-note"))

    # Without the sound the program runs and keys as ever, and the notice
    # below the console says why nothing is heard.
    def test_a_notice_when_the_sound_is_missing_or_fails(self):
        cases = [
            ("no Web Audio", WITHOUT_WEB_AUDIO, "offers no Web Audio"),
            ("the context cannot be made", AUDIO_CONTEXT_FAILS, "no audio device"),
        ]
        for name, script, wanted in cases:
            with self.subTest(name):
                self.open_with(script)
                self.assertIn(wanted, self.shown("sound-note") or "")
                self.keys_still_keyed()
                self.assertIn(wanted, self.shown("sound-note") or "")
                self.site.browser.remove_before_page_scripts(self.scripts.pop())

    # The sound that never starts after a key, and the sound that stops
    # while the program runs (then starts again with the next key).
    def test_a_notice_when_the_sound_does_not_start_or_stops(self):
        with self.subTest("never starts"):
            self.open_with(AUDIO_NEVER_STARTS)
            self.keys_still_keyed()
            self.page.wait_for(lambda: "has not started" in (self.shown("sound-note") or ""),
                               "the notice that the sound has not started")
            self.site.browser.remove_before_page_scripts(self.scripts.pop())
        with self.subTest("stops"):
            self.open_with(AUDIO_CONTEXTS_KEPT)
            self.keys_still_keyed()
            self.page.wait_for(lambda: self.site.browser.evaluate(
                "contextsMade[0].state === 'running'"), "the sound running")
            self.site.browser.evaluate("contextsMade[0].suspend()", await_promise=True)
            self.page.wait_for(lambda: "has stopped" in (self.shown("sound-note") or ""),
                               "the notice that the sound stopped")
            self.page.press(keys.typed("T"))
            self.page.wait_for(lambda: self.shown("sound-note") is None, "the notice gone")


if __name__ == "__main__":
    unittest.main()
