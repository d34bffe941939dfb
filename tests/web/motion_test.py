"""What moves on the console: the title's blinking prompt and the cursor
blink, drawn steady when the learner asks for reduced motion, and nothing
moves once the program has ended (the cursor is gone)."""

import unittest

from harness import keys
from harness.fixture import PageTestCase, chromium_only

# Long enough for two periods of the slower blink (the text's, 457 ms).
WATCH_MS = 1200

# The distinct pictures the canvas showed, frame by frame, while watched.
DISTINCT_FRAMES = f"""new Promise((resolve) => {{
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const seen = new Set();
  const end = performance.now() + {WATCH_MS};
  const look = () => {{
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let hash = 0;
    for (let i = 0; i < data.length; i += 4) {{
      hash = (Math.imul(hash, 31) + data[i] + 3 * data[i + 1] + 7 * data[i + 2]) >>> 0;
    }}
    seen.add(hash);
    if (performance.now() < end) requestAnimationFrame(look); else resolve(seen.size);
  }};
  look();
}})"""

# Whether any pixel of the cell at (row, column) is lit, for the cursor
# (lines 13 and 14 of the bottom-left cell) and the title's first asterisk.
LIT = """((row, column, lines) => {
  const context = document.getElementById('screen').getContext('2d');
  const data = context.getImageData(column * 9, row * 16 + lines[0], 9, lines.length).data;
  for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2]) return true;
  return false;
})"""
CURSOR_AT_TITLE = "24, 0, [13, 14]"
ASTERISK = "23, 7, [3, 4, 5, 6, 7, 8, 9, 10]"


@chromium_only("emulated media")
class MotionTest(PageTestCase):
    def distinct_frames(self):
        return self.page.browser.evaluate(DISTINCT_FRAMES, await_promise=True)

    def lit(self, where):
        return self.page.browser.evaluate(f"{LIT}({where})")

    def tearDown(self):
        self.page.browser.emulate_media()

    # Blinking text and the cursor are steady, and shown, for as long as
    # they are watched; the screens are otherwise as ever. The preference
    # takes effect on a page already open too.
    def test_reduced_motion_draws_the_title_steady(self):
        self.assertGreater(self.distinct_frames(), 1, "the title should blink by default")
        for when in ("set on the open page", "set before loading"):
            with self.subTest(when):
                self.page.browser.emulate_media(prefers_reduced_motion="reduce")
                if when == "set before loading":
                    self.page = self.site.open_page()
                # Once the page has seen the preference, and drawn a frame since.
                self.page.browser.evaluate(
                    "new Promise((resolve) => { const wait = () =>"
                    " matchMedia('(prefers-reduced-motion: reduce)').matches ?"
                    " requestAnimationFrame(() => requestAnimationFrame(resolve)) :"
                    " setTimeout(wait, 10); wait(); })", await_promise=True)
                self.assertEqual(self.distinct_frames(), 1)
                self.assertTrue(self.lit(ASTERISK), "the blinking asterisks are shown")
                self.assertTrue(self.lit(CURSOR_AT_TITLE), "the cursor is shown")
        self.page.press(keys.typed("E"))
        self.page.wait_for_row(5, "E \u2219 ")

    # The closing screen's cursor blinks while it waits for its key; once
    # the program has ended nothing on the canvas changes any more.
    def test_the_cursor_is_gone_once_the_program_has_ended(self):
        self.page.press(keys.named("Escape"))
        self.page.wait_for(lambda: "If you use this program" in self.page.rows()[7],
                           "the closing screen")
        self.assertGreater(self.distinct_frames(), 1, "the cursor should blink while waiting")
        self.page.press(keys.typed("x"))
        self.assertEqual(self.page.wait_for_exit(), 0)
        self.assertEqual(self.distinct_frames(), 1)


if __name__ == "__main__":
    unittest.main()
