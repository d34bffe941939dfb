"""The program's screens in a real browser tab, read back through
window.keywarbler: the title, the practice screen after the first key, the
closing screen, Ctrl-Break at either wait, and what the page says below the
console when the program has ended."""

import time
import unittest

from harness import keys
from harness.expected_screens import (blank_rows, closing_rows, keyed_row,
                                      practice_header_rows, row_text, screen_mismatch,
                                      title_on_25_rows, title_prompt)
from harness.fixture import PageTestCase
from harness.page import DOT, ROWS

CLOSING_TEXT = "If you use this program"


class ScreensTest(PageTestCase):
    def end_note(self):
        return self.page.browser.evaluate(
            "(() => { const note = document.getElementById('end-note');"
            " return note && note.offsetParent !== null ? note.innerText : ''; })()")

    def start_again_shown(self):
        return self.page.browser.evaluate(
            "(() => { const b = document.getElementById('start-again');"
            " return !!b && b.offsetParent !== null &&"
            " getComputedStyle(b).visibility === 'visible'; })()")

    def boxes(self):
        """Where the console and the line below it stand, and the Start again
        button's size and whether it has the focus."""
        return self.page.browser.evaluate(
            "(() => { const box = (id) => { const r = document.getElementById(id)"
            ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };"
            " return {screen: box('screen'), help: box('help'),"
            " button: box('start-again').slice(2),"
            " focused: document.activeElement.id}; })()")

    def wait_for_closing_screen(self):
        self.page.wait_for(lambda: CLOSING_TEXT in self.page.rows()[7], "the closing screen")

    # A 25-row screen, as the PC's: the title's last line end scrolls the
    # name off the top, as on a 25-row terminal.
    def test_title_rows_and_colours(self):
        self.assertEqual(screen_mismatch(self.page.cells(), 0, title_on_25_rows()), "",
                         self.page.screen_text())
        self.assertEqual(self.page.rows()[1][:22], " " * 21 + "C")
        self.assertEqual([len(row) for row in self.page.rows()], [80] * ROWS)
        self.assertIsNone(self.page.exit_code())
        self.assertEqual(self.end_note(), "")
        self.assertFalse(self.start_again_shown())

    # The key that leaves the title is the first one keyed. The screen's text
    # is in the page as text too, for screen readers.
    def test_the_first_key_is_keyed_on_the_practice_screen(self):
        self.page.press(keys.typed("E"))
        self.page.wait_for_row(5, f"E {DOT} ")
        rows = practice_header_rows() + [keyed_row(f"E {DOT} ")] + blank_rows(ROWS - 6)
        self.assertEqual(screen_mismatch(self.page.cells(), 0, rows), "", self.page.screen_text())
        spoken = self.page.browser.evaluate(
            "document.getElementById('screen-text').innerText")
        self.assertEqual([line.strip() for line in spoken.splitlines() if line.strip()],
                         [row.strip() for row in self.page.rows() if row.strip()])

    # Esc leads to the closing screen, which waits; any key there ends the
    # program with 0, the closing screen stays, and the page says so below it
    # and offers to start again (a button a finger can hit, with the focus,
    # appearing without moving anything), which brings back the title and a
    # keyboard that still reaches the program.
    def test_esc_then_any_key_ends_with_0_and_the_page_can_start_again(self):
        self.page.press(keys.typed("!"))
        self.page.wait_for_row(3, row_text(practice_header_rows()[3]))
        self.page.press(keys.named("Escape"))
        self.wait_for_closing_screen()
        self.assertIsNone(self.page.exit_code())
        self.assertEqual(self.end_note(), "")
        before = self.boxes()
        self.page.press(keys.typed("x"))
        self.assertEqual(self.page.wait_for_exit(), 0)
        rows = closing_rows() + blank_rows(ROWS - 16)
        self.assertEqual(screen_mismatch(self.page.cells(), 0, rows), "", self.page.screen_text())
        self.assertEqual(self.end_note(), "You ended the program with Esc.")
        self.assertTrue(self.start_again_shown())
        after = self.boxes()
        self.assertEqual((after["screen"], after["help"]), (before["screen"], before["help"]))
        self.assertGreaterEqual(min(after["button"]), 44)
        self.assertEqual(after["focused"], "start-again")

        # Keys after the end change nothing, here or in the next run (where
        # this E would be keyed before the T below).
        self.page.press(keys.typed("E"))
        self.assertEqual(screen_mismatch(self.page.cells(), 0, rows), "")

        box = self.page.browser.evaluate(
            "(() => { const r = document.getElementById('start-again').getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        self.page.browser.click(*box)
        self.page.browser.evaluate("Promise.resolve(window.keywarbler.ready)", await_promise=True)
        self.page.wait_for(lambda: title_prompt() in self.page.rows()[23],
                           "the title again")
        self.assertIsNone(self.page.exit_code())
        self.assertEqual(screen_mismatch(self.page.cells(), 0, title_on_25_rows()), "")
        self.assertFalse(self.start_again_shown())
        self.page.press(keys.typed("T"))
        self.page.wait_for_row(5, "T - ")

    # Ctrl-Break (Ctrl with the Pause/Break key, whichever `key` the system
    # names it with, or Ctrl-\ as in the terminal) during either wait: after
    # the title, the practice screen's first line is written before "^C";
    # after the closing screen, "^C" stands below its text. Both end with 255.
    def test_ctrl_break_during_either_wait_ends_with_255(self):
        pause_as_cancel = keys.Key("Cancel", "Pause", 3, "", keys.CTRL)
        cases = [
            ("title, Ctrl+Pause", False, keys.named("Pause", keys.CTRL)),
            ("title, Ctrl+Pause named Cancel", False, pause_as_cancel),
            ("title, Ctrl+\\", False, keys.with_ctrl("\\")),
            ("closing screen, Ctrl+Pause", True, keys.named("Pause", keys.CTRL)),
            ("closing screen, Ctrl+\\", True, keys.with_ctrl("\\")),
        ]
        for name, at_closing, ctrl_break in cases:
            with self.subTest(name):
                if self.page.exit_code() is not None:
                    self.page = self.site.open_page()
                if at_closing:
                    self.page.press(keys.named("Escape"))
                    self.wait_for_closing_screen()
                self.page.press(ctrl_break)
                self.assertEqual(self.page.wait_for_exit(), 255, self.page.screen_text())
                rows = self.page.rows()
                if at_closing:
                    self.assertEqual(rows[14].rstrip(), row_text(closing_rows()[14]))
                    self.assertEqual(rows[15].rstrip(), "^C")
                else:
                    self.assertEqual(rows[0].rstrip(), row_text(practice_header_rows()[0]) + "^C")
                    self.assertEqual(rows[1].rstrip(), "")
                self.assertEqual(self.end_note(),
                                 "You stopped the program at once with Ctrl-Break.")
                self.assertTrue(self.start_again_shown())

    # Ctrl+Pause aimed, on the page's clock, at the last 0.2 s of a zero's
    # closing gap (a zero is shown first and lasts 3.3 s), with a second zero
    # typed ahead and already keyed ahead of the clock. Whenever the break
    # lands, the program ends after whole characters, and every row drawn on
    # the way is the start of the last one: nothing drawn was taken back.
    # (Which ending comes depends on when the break lands; the rule between
    # them is tested in C++ on a virtual clock.)
    def test_ctrl_break_as_the_next_key_is_keyed_ahead_ends_after_whole_characters(self):
        self.page.press(keys.text("00"))
        self.page.wait_for_row(5, "0 -----")
        first_ms = self.page.browser.evaluate(
            "Math.max(...window.keywarbler.presented().map((entry) => entry.atMs))")
        while self.page.browser.evaluate("performance.now()") < first_ms + 3150:
            time.sleep(0.005)
        self.page.press(keys.named("Pause", keys.CTRL))
        seen = []

        def ended():
            seen.append(self.page.rows()[5].rstrip())
            return self.page.exit_code() is not None

        self.page.wait_for(ended, "the program's end")
        self.assertEqual(self.page.exit_code(), 255)
        last = self.page.rows()[5].rstrip()
        self.assertIn(last, ["0 ----- ^C", "0 ----- 0 ----- ^C"], self.page.screen_text())
        for row in seen:
            self.assertTrue(last.startswith(row), f"drew {row!r}, then {last!r}")

    # Line ends past the 25th row scroll the screen by one row each, the
    # header with it; the row that comes in at the bottom is blank.
    def test_a_full_screen_scrolls_by_one_row(self):
        self.page.press(keys.typed("E"), [keys.named("Enter")] * 20, keys.typed("T"))
        self.page.wait_for_row(24, "T - ", timeout=60)
        rows = (practice_header_rows()[1:] + [keyed_row(f"E {DOT} ")] + blank_rows(19) +
                [keyed_row("T - ")])
        self.assertEqual(screen_mismatch(self.page.cells(), 0, rows), "", self.page.screen_text())

    # Keys typed while a character sounds wait their turn and are all keyed,
    # in order, capitals shown before they sound and small letters after.
    def test_keys_typed_ahead_are_keyed_in_order(self):
        self.page.press(keys.text("TIE it"))
        expected = f"T - I {DOT}{DOT} E {DOT}      i {DOT}{DOT} t - "
        self.page.wait_for_row(5, expected, timeout=60)
        self.assertEqual(screen_mismatch(self.page.cells(), 5, [keyed_row(expected)]), "")


if __name__ == "__main__":
    unittest.main()
