"""The program's page in a browser, read through its window.keywarbler
interface: the screen's rows and cells, and how the program ended."""

import time

from . import processes
from .expected_screens import title_prompt

COLUMNS, ROWS = 80, 25
DOT = "\u2219"  # the dot glyph, code page 437's 0xF9
LOAD_TIMEOUT = 60.0
WAIT_TIMEOUT = 30.0


class KeywarblerPage:
    def __init__(self, browser, url):
        self.browser = browser
        self.url = url
        self.load_seconds = None

    def load(self):
        """Opens the page afresh and waits for the title's last row. The time
        from the navigation's start to the title is kept in load_seconds: the
        moment `ready` gives (performance.now() when the title was drawn), or
        else as this side saw it."""
        started = time.monotonic()
        self.browser.navigate(self.url)
        has_interface = processes.poll_until(
            lambda: self.browser.evaluate("typeof window.keywarbler === 'object'"), LOAD_TIMEOUT)
        if not has_interface:
            raise AssertionError("the page never offered window.keywarbler")
        drawn_at_ms = self.browser.evaluate("Promise.resolve(window.keywarbler.ready)",
                                            await_promise=True)
        self.wait_for(lambda: title_prompt() in self.rows()[ROWS - 2], "the title's prompt",
                      timeout=LOAD_TIMEOUT)
        if isinstance(drawn_at_ms, (int, float)) and not isinstance(drawn_at_ms, bool):
            self.load_seconds = drawn_at_ms / 1000
        else:
            self.load_seconds = time.monotonic() - started

    def rows(self):
        return self.browser.evaluate("window.keywarbler.rows()")

    def cells(self):
        return self.browser.evaluate("window.keywarbler.cells()")

    def exit_code(self):
        return self.browser.evaluate("window.keywarbler.exitCode")

    def text_below_console(self):
        return self.browser.evaluate("document.body.innerText")

    def press(self, *keys):
        """Sends each key press (keys.Key, or a list of them) in order, at once."""
        for key in keys:
            for one in key if isinstance(key, list) else [key]:
                self.browser.dispatch_key(one)

    def screen_text(self):
        return "\n".join(f"{i:2} |{row}|" for i, row in enumerate(self.rows()))

    def wait_for(self, condition, what, timeout=WAIT_TIMEOUT):
        """Polls `condition` until it holds; fails with the screen if it never does."""
        if not processes.poll_until(condition, timeout):
            screen = self.screen_text()
            errors = "".join(f"\npage error: {error}" for error in self.browser.page_errors())
            raise AssertionError(f"the page never showed {what}:\n{screen}{errors}")

    def wait_for_row(self, row, text, timeout=WAIT_TIMEOUT):
        """Waits until row `row` reads `text` followed by blanks to the row's end."""
        wanted = text.ljust(COLUMNS)
        self.wait_for(lambda: self.rows()[row] == wanted, f"row {row} as {text!r}", timeout)

    def wait_for_exit(self, timeout=WAIT_TIMEOUT):
        self.wait_for(lambda: self.exit_code() is not None, "the program's end", timeout)
        return self.exit_code()
