#!/usr/bin/python3
"""Runs the browser tests (every *_test.py here) against the built page and
ends with one line for a CI reader: "N passed, N failed".

  tests/web/run_tests.py [--site build-web] [--rhythm-check PATH] [-k PATTERN]...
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
    """Counts each test once: failed if it or any of its subtests failed."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.failed_tests = set()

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
    suite = loader.discover(HERE, pattern="*_test.py", top_level_dir=HERE)
    started = time.monotonic()
    result = unittest.TextTestRunner(resultclass=CountingResult, verbosity=2).run(suite)

    if fixture.LOAD_SECONDS:
        loads = fixture.LOAD_SECONDS
        print(f"load to title: median {statistics.median(loads):.2f} s over {len(loads)} loads "
              f"(first {loads[0]:.2f} s)")
    print(f"browser tests took {time.monotonic() - started:.0f} s")
    failed = len(result.failed_tests) + (0 if result.testsRun else 1)
    print(f"{result.testsRun - len(result.failed_tests)} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
