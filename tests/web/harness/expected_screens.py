"""The program's screens as the page must show them, row by row and colour by
colour: the rows of tests/support/expected_screens/screens.txt, the file that
the terminal's end-to-end tests and the unit tests read too, held against
window.keywarbler's cells by web_screen_check, the terminal's own row check,
which also reads the file for this side. A row here is a line in that file's
form ("14:text|", "-" for none)."""

import functools
import subprocess

from .native_tools import screen_check_binary

YELLOW = 14
EMPTY_ROW = "-"


def _screen_check(*arguments):
    """What web_screen_check prints with `arguments`, one line each."""
    done = subprocess.run([screen_check_binary(), *arguments], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"web_screen_check {' '.join(arguments)}: {done.stderr.strip()}")
    return done.stdout.splitlines()


@functools.cache
def title_prompt():
    """The title's prompt, which the tests wait for."""
    return _screen_check("--prompt")[0]


@functools.cache
def _screen(name):
    """The rows of the screen `name`, as the file writes them."""
    return tuple(_screen_check("--screen", name))


def screen_mismatch(cells, first_row, rows):
    """"" when the rows of `cells` from `first_row` show `rows`, else what
    differs: the first differing cell of each row."""
    lines = [str(first_row), *rows, ""]
    lines += [f"{cell['fg']} {cell['bg']} {int(bool(cell['blink']))} {cell['ch']}"
              for line in cells for cell in line]
    done = subprocess.run([screen_check_binary()], input="\n".join(lines) + "\n",
                          capture_output=True, text=True, check=True)
    return done.stdout + done.stderr


def row_texts(rows):
    """The text that each of `rows` writes, {version} and {prompt} filled in."""
    done = subprocess.run([screen_check_binary(), "--text"],
                          input="".join(f"{row}\n" for row in rows),
                          capture_output=True, text=True, check=True)
    return done.stdout.splitlines()


def row_text(row):
    return row_texts([row])[0]


def blank_rows(count):
    return [EMPTY_ROW] * count


def title_rows():
    """The title screen's 25 rows as written (the first is the program's name)."""
    return list(_screen("title"))


def title_on_25_rows():
    """The title as a 25-row screen shows it: its last line end has scrolled
    the name away and brought in a blank row."""
    return title_rows()[1:] + [EMPTY_ROW]


def closing_rows():
    """The closing screen's first 16 rows (the cursor rests on the 16th)."""
    return list(_screen("closing"))


def practice_header_rows():
    """The practice screen's five header rows."""
    return list(_screen("practice header"))


def keyed_row(text):
    """A row of keyed text: yellow, as practice writes it."""
    return f"{YELLOW}:{text}|"
