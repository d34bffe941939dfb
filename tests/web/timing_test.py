"""The page's screens against its sound, as the learner meets them: each
character's display form drawn on the canvas, and its tones as the private
sound server played them, on one clock. A capital's form must be on the
screen before its first tone is heard, a small letter's only after its last
tone has ended, in every phase: the key that leaves the title, a key after
a second of silence, and keys typed while others sound. The milliseconds
are printed (bench/web/timing.py gives their medians)."""

import unittest

from harness.fixture import measures_real_time
from harness.takes import take_until_right
from harness.timing import TimingRun


def out_of_order(run):
    return [f"{c.phase} {c.letter}" for c in run.characters if c.offset_ms() <= 0]


def outcome(run, broke_off):
    """The take's figures, and what went wrong in it: why it broke off, or
    its figures with the forms drawn out of their order."""
    if broke_off:
        run.problem = broke_off
    if run.problem:
        return run.problem, run.problem
    report = run.describe()
    wrong = out_of_order(run)
    if wrong:
        report += "\nout of order: " + ", ".join(wrong)
    return report, report if wrong else ""


@measures_real_time
class TimingTest(unittest.TestCase):
    # The page's frames or the sound server may be stalled for longer than a
    # frame's lead now and then (or firefox-esr's content process stops
    # answering WebDriver's key presses), so this is one of a few takes
    # (harness/takes.py); a page that draws a form out of its order with its
    # tones (as one that draws every screen at once does with each small
    # letter while its sound starts late) fails every take.
    def test_each_form_is_drawn_in_its_order_with_its_tones(self):
        number, reports = take_until_right(TimingRun, outcome, "in order")
        if reports:
            self.fail(f"no take out of {number} drew every form in its order:\n" +
                      "\n".join(reports))


if __name__ == "__main__":
    unittest.main()
