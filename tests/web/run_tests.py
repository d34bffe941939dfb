#!/usr/bin/python3
"""Runs the browser tests (every *_test.py here) against the built page, in
each browser in turn, and ends with one line for a CI reader: "N passed,
N failed", each test in each browser counted once.

  tests/web/run_tests.py [--site build-web] [--rhythm-check PATH]
                         [--browser chromium|firefox-esr]... [-k PATTERN]...
"""

import argparse
import os
import statistics
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import fixture  # noqa: E402


class CountingResult(unittest.TextTestResult):
    """Counts each test once: failed if it or any of its subtests failed.
    Each test is named with the browser it ran in."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.failed_tests = set()

    def getDescription(self, test):
        return f"{super().getDescription(test)} [{fixture.browser_name()}]"

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.failed_tests.add(test.id())

    def addError(self, test, err):
        super().addError(test, err)
        self.failed_tests.add(test.id())

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self.failed_tests.add(test.id())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", default=fixture.site_folder(),
                        help="the folder that make web fills (default build-web)")
    parser.add_argument("--rhythm-check", default=fixture.rhythm_check_binary(),
                        help="the native web_rhythm_check (built by CMake with the tests)")
    parser.add_argument("--browser", dest="browsers", action="append",
                        choices=list(fixture.BROWSERS),
                        help="run in this browser only (default: every one)")
    parser.add_argument("-k", dest="patterns", action="append",
                        help="run only the tests whose name holds this")
    options = parser.parse_args()
    if not os.path.exists(os.path.join(options.site, "index.html")):
        print(f"no {options.site}/index.html: run make web first", file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    os.environ["KEYWARBLER_WEB_SITE"] = os.path.abspath(options.site)
    os.environ["KEYWARBLER_RHYTHM_CHECK"] = os.path.abspath(options.rhythm_check)

    loader = unittest.TestLoader()
    if options.patterns:
        loader.testNamePatterns = [f"*{p}*" for p in options.patterns]
    passed = failed = 0
    closing = []
    for browser in options.browsers or list(fixture.BROWSERS):
        os.environ["KEYWARBLER_WEB_BROWSER"] = browser
        fixture.LOAD_SECONDS.clear()
        suite = loader.discover(HERE, pattern="*_test.py", top_level_dir=HERE)
        started = time.monotonic()
        print(f"--- in {browser}", flush=True)
        result = unittest.TextTestRunner(resultclass=CountingResult, verbosity=2).run(suite)
        seconds = time.monotonic() - started
        line = f"{browser}: tests took {seconds:.0f} s"
        if fixture.LOAD_SECONDS:
            loads = fixture.LOAD_SECONDS
            line += (f"; load to title: median {statistics.median(loads):.2f} s over "
                     f"{len(loads)} loads (first {loads[0]:.2f} s)")
        if result.skipped:
            line += f"; {len(result.skipped)} skipped"
        closing.append(line)
        # A class skipped as a whole is reported once, by a stand-in that was not run.
        ran = result.testsRun - sum(isinstance(test, unittest.TestCase)
                                    for test, _ in result.skipped)
        passed += ran - len(result.failed_tests)
        failed += len(result.failed_tests) + (0 if ran else 1)
    print("\n".join(closing))
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
