"""The page's screens against its sound, as the learner meets them: each
character's display form drawn on the canvas, and its tones as the private
sound server played them, on one clock. A capital's form must be on the
screen before its first tone is heard, a small letter's only after its last
tone has ended, in every phase: the key that leaves the title, a key after
a second of silence, and keys typed while others sound. The milliseconds
are printed (bench/web/timing.py gives their medians)."""

import unittest

from harness.timing import TimingRun

TAKES = 3
# A take that broke off (the browser stopped answering) tells nothing of the
# page's timing: up to this many are run on top of the takes measured.
BROKEN_OFF_TAKES = 3


def out_of_order(run):
    return [f"{c.phase} {c.letter}" for c in run.characters if c.offset_ms() <= 0]


class TimingTest(unittest.TestCase):
    # A shared machine may stall the page's frames or the sound server for
    # longer than a frame's lead now and then (or firefox-esr's content
    # process stops answering WebDriver's key presses), so a take that went
    # wrong is run again, up to three takes measured (and a few more that
    # broke off), each from a fresh browser and server; a page that draws a form out of its order with its
    # tones (as one that draws every screen at once does with each small
    # letter while its sound starts late) fails every take.
    def test_each_form_is_drawn_in_its_order_with_its_tones(self):
        reports = []
        measured = 0
        for number in range(1, TAKES + BROKEN_OFF_TAKES + 1):
            run = TimingRun()
            try:
                run.run()
                measured += 1
            except Exception as error:  # a browser that stopped answering, say
                run.problem = f"the take broke off: {error!r}"
            if run.problem:
                report = run.problem
            else:
                report = run.describe()
                wrong = out_of_order(run)
                if wrong:
                    report += "\nout of order: " + ", ".join(wrong)
            print(f"\n  take {number}:\n{report}", flush=True)
            if not run.problem and not out_of_order(run):
                return
            reports.append(f"take {number}:\n{report}")
            if measured == TAKES:
                break
        self.fail(f"no take out of {number} drew every form in its order:\n" + "\n".join(reports))


if __name__ == "__main__":
    unittest.main()
