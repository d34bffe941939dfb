"""Keys pressed in a real browser tab, as real keydown events: each key's
display form as the program keys it. Keys without a character of their own
key the letter or mark of their PC scan code (Up is 72, "H"; F1 is 59, ";";
Alt+Z is 44, ","; Alt+D is 32, the space), as in the terminal."""

import unittest

from harness import keys
from harness.expected_screens import keyed_row, screen_mismatch
from harness.fixture import PageTestCase
from harness.page import DOT

FIRST_KEYED_ROW = 5
ENTER = keys.named("Enter")
MODIFIERS = ("Shift", "Control")


def form(character, code):
    """A character's display form: itself, a blank, its code, a blank."""
    return f"{character} {code.replace('.', DOT)} "


E = keys.typed("E")
E_FORM = form("E", ".")

# Each case: its name, the keys pressed, and the rows they leave. A key that
# shows only blanks or nothing is followed by E, so that its row tells.
CHARACTER_KEYS = [
    ("small letter", [keys.typed("a")], [form("a", ".-")]),
    ("capital letter", [keys.typed("Z")], [form("Z", "--..")]),
    ("digit 5", [keys.typed("5")], [form("5", ".....")]),
    ("digit 0", [keys.typed("0")], [form("0", "-----")]),
    ("comma", [keys.typed(",")], [form(",", "--..--")]),
    ("question mark (Shift)", [keys.typed("?")], [form("?", "..--..")]),
    ("colon (Shift)", [keys.typed(":")], [form(":", "---...")]),
    ("apostrophe", [keys.typed("'")], [form("'", ".----.")]),
    ("opening parenthesis (Shift)", [keys.typed("(")], [form("(", "-.--.-")]),
    ("underline (Shift)", [keys.typed("_")], [form("_", "..--.-")]),
    ("equals keys nothing", [keys.typed("="), E], [E_FORM]),
    ("Backspace keys nothing", [keys.named("Backspace"), E], [E_FORM]),
]

LAYOUT_AND_SCAN_CODE_KEYS = [
    ("Space: five blanks", [keys.typed(" "), E], ["     " + E_FORM]),
    ("Tab: ten blanks", [keys.named("Tab"), E], [" " * 10 + E_FORM]),
    ("Enter: a new line", [E, ENTER, E], [E_FORM, E_FORM]),
    ("Up: scan code 72", [keys.named("ArrowUp")], [form("H", "....")]),
    ("Down: scan code 80", [keys.named("ArrowDown")], [form("P", ".--.")]),
    ("Left: scan code 75", [keys.named("ArrowLeft")], [form("K", "-.-")]),
    ("Right: scan code 77", [keys.named("ArrowRight")], [form("M", "--")]),
    ("F1: scan code 59", [keys.named("F1")], [form(";", "-.-.-.")]),
    ("F5: scan code 63, and no reload", [keys.named("F5")], [form("?", "..--..")]),
    ("F12: scan code 134 keys nothing", [keys.named("F12"), E], [E_FORM]),
    ("Alt+Z: scan code 44", [keys.with_alt("z")], [form(",", "--..--")]),
    ("Alt+D: scan code 32, the space", [keys.with_alt("d"), E], ["     " + E_FORM]),
]


class KeyboardTest(PageTestCase):
    def where_keys_go(self):
        """The focused element, the address and the history's length."""
        return self.page.browser.evaluate(
            "[document.activeElement ? document.activeElement.outerHTML.slice(0, 80) : null,"
            " location.href, history.length]")

    # The cases are typed in one go, each followed by Enter so that it keys
    # onto a row of its own, behind "!" (which keys nothing) to leave the
    # title and before a last E; then every row is held against its case.
    def check_table(self, cases):
        before = self.where_keys_go()
        # Listening after the page's own listener, on the same target: sees
        # whether the page kept each key from the browser.
        self.page.browser.evaluate(
            "window.keysSeen = []; window.addEventListener('keydown', (event) =>"
            " window.keysSeen.push([event.code, event.key, event.defaultPrevented]))")
        self.page.press(keys.typed("!"))
        for _, pressed, _ in cases:
            self.page.press(pressed, ENTER)
        self.page.press(E)  # comes last: once it shows, every case has been keyed
        expected = [(name, text) for name, _, rows in cases for text in rows]
        self.page.wait_for_row(FIRST_KEYED_ROW + len(expected), E_FORM, timeout=120)
        cells = self.page.cells()
        for offset, (name, text) in enumerate(expected):
            with self.subTest(name):
                self.assertEqual(screen_mismatch(cells, FIRST_KEYED_ROW + offset,
                                                 [keyed_row(text)]), "", self.page.screen_text())
        # Every key was the program's: none moved the focus, left the page or
        # opened anything. Shift and Ctrl alone, which a keyboard sends
        # before the key they modify, key nothing and do nothing.
        seen = self.page.browser.evaluate("window.keysSeen")
        self.assertEqual([key for key in seen if not key[2] and key[1] not in MODIFIERS], [])
        self.assertEqual(self.where_keys_go(), before)
        if self.page.browser.focuses_window:
            self.assertTrue(self.page.browser.evaluate("document.hasFocus()"))

    def test_letters_digits_and_punctuation(self):
        self.check_table(CHARACTER_KEYS)

    def test_space_tab_enter_and_keys_without_a_character(self):
        self.check_table(LAYOUT_AND_SCAN_CODE_KEYS)


if __name__ == "__main__":
    unittest.main()
