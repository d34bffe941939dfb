"""What a screen reader hears of the page: its aria-live log announces each
keyed character once, in words, the layout keys by name, and each screen's
text once when it appears, while the rows stay in the page to be read."""

import unittest

from harness import keys
from harness.fixture import PageTestCase
from harness.version import VERSION

READ_LOG = ("[...document.getElementById('announcements').children]"
            ".map((a) => [...a.children].map((line) => line.textContent).join('\\n'))")
CLOSING_TEXT = "If you use this program and find it an effective"


def spoken_rows(rows):
    """A screen's rows as the log reads them out: each one that holds text."""
    return "\n".join(row.strip() for row in rows if row.strip())


class ScreenReaderTest(PageTestCase):
    def log(self):
        return self.page.browser.evaluate(READ_LOG)

    def live_regions(self):
        return self.page.browser.evaluate(
            "[...document.querySelectorAll('[aria-live]')].map((e) => e.id)")

    # A capital leaves the title (the practice screen comes with it), then a
    # small letter, a digit, a mark, Space, Enter and Tab, typed ahead; Esc
    # brings the closing screen.
    def test_keys_and_screens_are_announced_once_each_in_words(self):
        title = spoken_rows(self.page.rows())
        self.assertEqual(self.log(), [title])
        self.assertEqual(self.live_regions(), ["announcements"])

        self.page.press(keys.text("Aa5, "), keys.named("Enter"), keys.named("Tab"),
                        keys.typed("E"))
        self.page.wait_for(lambda: len(self.log()) >= 9 and "E: dot" in self.log()[-1],
                           "the last key announced", timeout=60)
        log = self.log()
        practice = "\n".join(["KEYWARBLER ver " + VERSION, "Enter a Number or Letter now.",
                              "Press Esc to quit.", "A: dot dash"])
        self.assertEqual(log, [title, practice, "a: dot dash", "5: dot dot dot dot dot",
                               "comma: dash dash dot dot dash dash", "space", "new line", "tab",
                               "E: dot"])

        self.page.press(keys.named("Escape"))
        self.page.wait_for(lambda: CLOSING_TEXT in self.log()[-1], "the closing screen announced")
        self.assertEqual(self.log()[-1], spoken_rows(self.page.rows()))
        self.assertEqual(len(self.log()), 10)
        # The screen as rows, to be read at leisure, is no live region.
        mirror = self.page.browser.evaluate(
            "[...document.getElementById('screen-text').children].map((row) => row.textContent)")
        self.assertEqual(mirror, [row.rstrip() for row in self.page.rows()])


if __name__ == "__main__":
    unittest.main()
