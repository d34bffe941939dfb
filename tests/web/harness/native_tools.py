"""The native programs the browser tests call, built by CMake with the tests:
where each is. The runner names the rhythm check (tests/web/run_tests.py
--rhythm-check); the others are found in the same build."""

import os

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))


def rhythm_check_binary():
    return os.environ.get("KEYWARBLER_RHYTHM_CHECK",
                          os.path.join(REPOSITORY, "build", "tests", "web", "web_rhythm_check"))


def screen_check_binary():
    """web_screen_check, built beside the rhythm check."""
    return os.path.join(os.path.dirname(rhythm_check_binary()), "web_screen_check")
