"""What every browser test starts from: the built page served on 127.0.0.1,
one headless browser for the test class (chromium or firefox-esr), and the
page loaded afresh for each test. The folder served, the browser and the
native measuring tool are named by the environment (tests/web/run_tests.py
sets them)."""

import functools
import os
import shutil
import tempfile
import unittest

from .chromium import Chromium
from .firefox import Firefox
from .native_tools import REPOSITORY, rhythm_check_binary
from .page import KeywarblerPage
from .sound_server import SoundCapture, SoundServer
from .static_server import StaticServer

# What the tests take from here: with the folders and the native tool they
# need, so that a test imports its whole harness from one place.
__all__ = ["BROWSERS", "LOAD_SECONDS", "REPOSITORY", "PageTestCase", "Site", "browser_name",
           "chromium_only", "listen_to_site", "measures_real_time", "rhythm_check_binary",
           "site_folder"]


def site_folder():
    """The folder that `make web` fills: index.html with its .js and .wasm."""
    return os.environ.get("KEYWARBLER_WEB_SITE", os.path.join(REPOSITORY, "build-web"))


# The browsers the tests run in, by the name the runner prints.
BROWSERS = {"chromium": Chromium, "firefox-esr": Firefox}


def browser_name():
    """The browser that Site opens: KEYWARBLER_WEB_BROWSER, or chromium."""
    name = os.environ.get("KEYWARBLER_WEB_BROWSER", "chromium")
    if name not in BROWSERS:
        raise ValueError(f"no browser {name!r}: one of {', '.join(BROWSERS)}")
    return name


def chromium_only(reason):
    """Marks a test (or a test class) that needs what only chromium's
    DevTools protocol offers, e.g. device emulation or touch: in any other
    browser it is skipped, with `reason`."""
    def mark(test):
        if isinstance(test, type):
            set_up = test.setUpClass.__func__

            @classmethod
            @functools.wraps(set_up)
            def set_up_class(cls):
                if browser_name() != "chromium":
                    raise unittest.SkipTest(f"chromium only: {reason}")
                set_up(cls)

            test.setUpClass = set_up_class
            return test

        @functools.wraps(test)
        def run(self, *args, **kwargs):
            if browser_name() != "chromium":
                self.skipTest(f"chromium only: {reason}")
            return test(self, *args, **kwargs)
        return run
    return mark


def measures_real_time(test_class):
    """Marks a test class that hears the page or times it against its sound:
    the runner runs it with no other browser test beside it."""
    test_class.measures_real_time = True
    return test_class


# Seconds from the start of each page load to the title on screen, for the
# runner's closing figures.
LOAD_SECONDS = []


class Site:
    """The page served from site_folder() and a browser to open it in. The
    browser plays to the sound server that `environment` names, or, without
    one, to none at all: a runtime folder of its own with no server in it, so
    that it never reaches another one on this machine or starts one."""

    def __init__(self, environment=None, **browser_options):
        self._silent_folder = None
        if environment is None:
            self._silent_folder = tempfile.mkdtemp(prefix="keywarbler-web-silent-")
            with open(os.path.join(self._silent_folder, "client.conf"), "w") as file:
                file.write("autospawn = no\n")
            environment = {"XDG_RUNTIME_DIR": self._silent_folder,
                           "PULSE_CLIENTCONFIG": os.path.join(self._silent_folder, "client.conf")}
        self.server = StaticServer(site_folder())
        try:
            self.browser = BROWSERS[browser_name()](environment, **browser_options)
        except BaseException:
            self.stop_server()
            raise

    def open_page(self):
        page = KeywarblerPage(self.browser, self.server.url)
        page.load()
        LOAD_SECONDS.append(page.load_seconds)
        return page

    def stop(self):
        try:
            self.browser.stop()
        finally:
            self.stop_server()

    def stop_server(self):
        self.server.stop()
        if self._silent_folder:
            shutil.rmtree(self._silent_folder, ignore_errors=True)


def listen_to_site(play, **site_options):
    """Runs `play(site, capture)` on a Site that plays into a fresh private
    sound server while its sink is recorded, then stops all three, whatever
    happened. Returns the capture (to place samples in time), the recording
    and what `play` returned."""
    server = SoundServer()
    try:
        capture = SoundCapture(server)
        try:
            site = Site(server.client_environment(), **site_options)
            try:
                result = play(site, capture)
            except Exception as error:
                # A browser that stopped answering says why in its own log, if anywhere.
                raise RuntimeError(f"{error}; the browser's log ends:\n{site.browser.log_tail()}") \
                    from error
            finally:
                site.stop()
        finally:
            recording = capture.stop()
    finally:
        server.stop()
    return capture, recording, result


class PageTestCase(unittest.TestCase):
    """A test class sharing one browser; self.page is loaded for each test."""

    @classmethod
    def setUpClass(cls):
        cls.site = Site()

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()

    def setUp(self):
        self.page = self.site.open_page()
