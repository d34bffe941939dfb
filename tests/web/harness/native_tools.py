"""The native programs the browser tests call, built by CMake with the tests:
where each is. The runner names the rhythm check (tests/web/run_tests.py
--rhythm-check); the others are found in the same build."""

import os

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))


def rhythm_check_binary():
    return os.environ.get("KEYWARBLER_RHYTHM_CHECK",
                          os.path.join(REPOSITORY, "build-test", "tests", "web", "web_rhythm_check"))


def screen_check_binary():
    """web_screen_check, built beside the rhythm check."""
    return os.path.join(os.path.dirname(rhythm_check_binary()), "web_screen_check")


def private_sound_server_binary():
    """The end-to-end harness's private_sound_server, in the tests' build folder
    above the rhythm check's."""
    return os.path.join(os.path.dirname(os.path.dirname(rhythm_check_binary())),
                        "private_sound_server")
