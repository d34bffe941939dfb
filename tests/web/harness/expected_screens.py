"""The program's screens as the page must show them, row by row and colour by
colour: the same texts and colours that the terminal's end-to-end tests
expect (tests/e2e/harness/screen_check.cc), held against window.keywarbler's
cells. On the PC every background here is black."""

from dataclasses import dataclass, field

from .page import COLUMNS
from .version import VERSION

CYAN, RED, LIGHT_GREY, LIGHT_BLUE, LIGHT_RED, YELLOW, WHITE = 3, 4, 7, 9, 12, 14, 15
BLACK = 0

# Stands for text whose wording the tests leave open (the payee lines, the
# maker's notice): at least one non-blank cell, running to the end of what
# was written on the row.
ANY_TEXT = object()


@dataclass
class Segment:
    text: object
    colour: int
    blink: bool = False


@dataclass
class ExpectedRow:
    segments: list = field(default_factory=list)


def blanks(count):
    return " " * count


def plain(text, colour):
    return ExpectedRow([Segment(text, colour)])


def open_text(leading, colour):
    return ExpectedRow([Segment(blanks(leading), colour), Segment(ANY_TEXT, colour)])


def describe(cell):
    return (f"{cell['ch']!r} text {cell['fg']}{' blink' if cell['blink'] else ''} "
            f"background {cell['bg']}")


def row_mismatch(cells, row, expected):
    """"" when row `row` of `cells` shows `expected` and blanks to its end on
    black, else what the first differing cell shows. Blank cells are checked
    for their background only."""
    line = cells[row]
    column = 0

    def check(character, colour, blink):
        cell = line[column]
        ok = cell["ch"] == character and cell["bg"] == BLACK and (
            character == " " or (cell["fg"] == colour and cell["blink"] == blink))
        if ok:
            return ""
        return (f"row {row} column {column}: {describe(cell)}, wanted {character!r} text "
                f"{colour}{' blink' if blink else ''} background 0\n")

    for segment in expected.segments:
        if segment.text is ANY_TEXT:
            last = max((c for c in range(column, COLUMNS) if line[c]["ch"] != " "), default=None)
            if last is None:
                return f"row {row}: no text from column {column}\n"
            for column in range(column, last + 1):
                problem = check(line[column]["ch"], segment.colour, segment.blink)
                if problem:
                    return problem
            column = last + 1
            continue
        for character in segment.text:
            problem = check(character, segment.colour, segment.blink)
            if problem:
                return problem
            column += 1
    for column in range(column, COLUMNS):
        cell = line[column]
        if cell["ch"] != " " or cell["bg"] != BLACK:
            return f"row {row} column {column}: {describe(cell)}, wanted a blank on black\n"
    return ""


def screen_mismatch(cells, first_row, rows):
    return "".join(row_mismatch(cells, first_row + i, expected) for i, expected in enumerate(rows))


def title_rows():
    """The title screen's 25 rows as written (the first is the program's name)."""
    empty = ExpectedRow()
    banner = ExpectedRow([Segment(blanks(33) + "S", 2)] + [
        Segment(letter, colour)
        for letter, colour in zip("HAREWARE", [3, 4, 5, 6, 7, 9, 10, 11])])
    prompt = ExpectedRow([Segment(blanks(7) + "**", YELLOW, True),
                          Segment("Press any key to continue", YELLOW),
                          Segment("**", YELLOW, True)])
    return [
        plain(blanks(33) + "KEYWARBLER", CYAN),
        plain(blanks(33) + "Version " + VERSION, CYAN),
        open_text(21, CYAN),
        banner,
        empty,
        plain(blanks(18) + "If you like this program and would like to see", CYAN),
        plain(blanks(18) + "it developed further, please send $10.00 [ten", CYAN),
        plain(blanks(18) + "dollars U.S.] to:", CYAN),
        empty,
        open_text(27, YELLOW),
        open_text(27, YELLOW),
        open_text(27, YELLOW),
        empty,
        plain("      \"Key Warbler\" is a teaching aid that uses sound associated ", CYAN),
        plain("       with a keystroke to teach morse code.  When a keyboard ", CYAN),
        plain("       letter or number is pressed, the coresponding morse code ", CYAN),
        plain("       is generated on your pc speaker as a series of long and ", CYAN),
        plain("       short beeps. Punctuation marks such as comma, period, question", CYAN),
        plain("       colon, semicolon, slash, underline and parenthesis are also", CYAN),
        plain("       recognized.", CYAN),
        empty,
        plain(blanks(23) + "To quit just press escape.", CYAN),
        empty,
        empty,
        prompt,
    ]


def title_on_25_rows():
    """The title as a 25-row screen shows it: its last line end has scrolled
    the name away and brought in a blank row."""
    return title_rows()[1:] + [ExpectedRow()]


def closing_rows():
    """The closing screen's first 16 rows (the cursor rests on the 16th)."""
    rows = [ExpectedRow() for _ in range(7)]
    rows += [plain(blanks(11) + "If you use this program and find it an effective", LIGHT_GREY),
             plain(blanks(11) + "learning tool, please send a check or money order", LIGHT_GREY),
             plain(blanks(11) + "for $10.00 to:", LIGHT_GREY),
             ExpectedRow()]
    rows += [open_text(28, LIGHT_RED) for _ in range(3)]
    rows.append(ExpectedRow([Segment(blanks(34) + "U", RED), Segment("S", WHITE),
                             Segment("A", LIGHT_BLUE)]))
    rows.append(ExpectedRow())
    return rows


def practice_header_rows():
    """The practice screen's five header rows."""
    return [plain(blanks(29) + "KEYWARBLER ver " + VERSION, YELLOW),
            ExpectedRow(),
            plain(blanks(23) + "Enter a Number or Letter now.", YELLOW),
            plain(blanks(28) + "Press Esc to quit.", YELLOW),
            ExpectedRow()]


def keyed_row(text):
    """A row of keyed text: yellow, as practice writes it."""
    return plain(text, YELLOW)
