#!/usr/bin/python3
"""Runs the browser tests (every *_test.py here) against the built page, in
each browser in turn, and ends with one line for a CI reader: "N passed,
N failed", each test in each browser counted once.

  tests/web/run_tests.py [--site build-web] [--rhythm-check PATH]
                         [--browser chromium|firefox-esr]... [-k PATTERN]...
                         [--part all|quiet|real-time] [--side-by-side]

With --side-by-side the quiet tests of every browser run at once, each
browser's in a run of its own, and then the tests that hear the page or time
it (marked measures_real_time) one browser at a time, with nothing beside them.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import threading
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


def tests_in(suite):
    """Every test in `suite`, nested suites opened, in their order."""
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from tests_in(item)
        else:
            yield item


def part_of(suite, part):
    """The tests of `suite` in `part`: all of them, the quiet ones, or those
    that measure real time. A test class's tests stay together, in order, so
    that it still sets up once."""
    if part == "all":
        return suite
    wanted = part == "real-time"
    return unittest.TestSuite(test for test in tests_in(suite)
                              if getattr(type(test), "measures_real_time", False) == wanted)


def run_in_browser(browser, loader, part):
    """Runs `part` of the tests in `browser`: the counts of tests passed and
    failed, and a closing line with its seconds and page loads."""
    os.environ["KEYWARBLER_WEB_BROWSER"] = browser
    fixture.LOAD_SECONDS.clear()
    suite = part_of(loader.discover(HERE, pattern="*_test.py", top_level_dir=HERE), part)
    started = time.monotonic()
    label = browser if part == "all" else f"{browser}, {part}"
    print(f"--- in {label}", flush=True)
    result = unittest.TextTestRunner(resultclass=CountingResult, verbosity=2).run(suite)
    seconds = time.monotonic() - started
    line = f"{label}: tests took {seconds:.0f} s"
    if fixture.LOAD_SECONDS:
        loads = fixture.LOAD_SECONDS
        line += (f"; load to title: median {statistics.median(loads):.2f} s over "
                 f"{len(loads)} loads (first {loads[0]:.2f} s)")
    if result.skipped:
        line += f"; {len(result.skipped)} skipped"
    # A class skipped as a whole is reported once, by a stand-in that was not run.
    ran = result.testsRun - sum(isinstance(test, unittest.TestCase)
                                for test, _ in result.skipped)
    failed = len(result.failed_tests) + (0 if ran or part != "all" else 1)
    return ran - len(result.failed_tests), failed, line


COUNTS = re.compile(r"^(\d+) passed, (\d+) failed$")


def run_apart(browsers, arguments, part):
    """Runs `part` of the tests in each of `browsers` at once, each in a run
    of this script whose lines are relayed marked with its browser. Returns
    the counts summed and each run's closing lines; a run that ends without
    its counts counts as one test failed."""
    runs = [(browser, subprocess.Popen(
        [sys.executable, "-B", os.path.abspath(__file__), "--browser", browser, "--part", part,
         *arguments], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        env=dict(os.environ, PYTHONUNBUFFERED="1")))
        for browser in browsers]
    printing = threading.Lock()
    last_lines = {browser: [] for browser in browsers}

    def relay(browser, output):
        for line in output:
            with printing:
                print(f"[{browser}] {line}", end="", flush=True)
            last_lines[browser] = (last_lines[browser] + [line.rstrip("\n")])[-2:]

    relays = [threading.Thread(target=relay, args=(browser, run.stdout)) for browser, run in runs]
    for thread in relays:
        thread.start()
    passed = failed = 0
    closing = []
    for (browser, run), thread in zip(runs, relays):
        run.wait()
        thread.join()
        counts = COUNTS.match(last_lines[browser][-1]) if last_lines[browser] else None
        if counts:
            passed += int(counts[1])
            failed += int(counts[2])
            closing.append(last_lines[browser][0])
        else:
            failed += 1
            closing.append(f"{browser}, {part}: ended without its counts (exit {run.returncode})")
    return passed, failed, closing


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
    parser.add_argument("--part", choices=["all", "quiet", "real-time"], default="all",
                        help="every test, the quiet ones, or those that measure real time")
    parser.add_argument("--side-by-side", action="store_true",
                        help="the quiet tests of every browser at once, then the others")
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
    browsers = options.browsers or list(fixture.BROWSERS)
    passed = failed = 0
    closing = []
    if options.side_by_side:
        arguments = sum((["-k", pattern] for pattern in options.patterns or []), [])
        passed, failed, closing = run_apart(browsers, arguments, "quiet")
    for browser in browsers:
        part = "real-time" if options.side_by_side else options.part
        browser_passed, browser_failed, line = run_in_browser(browser, loader, part)
        passed += browser_passed
        failed += browser_failed
        closing.append(line)
    if options.side_by_side and passed + failed == 0:
        failed = 1  # nothing ran
    print("\n".join(closing))
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
