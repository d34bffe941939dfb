"""What every browser test starts from: the built page served on 127.0.0.1,
one headless chromium for the test class, and the page loaded afresh for
each test. The folder served and the native measuring tool are named by
the environment (tests/web/run_tests.py sets both)."""

import os
import shutil
import tempfile
import unittest

from .chromium import Chromium
from .page import KeywarblerPage
from .static_server import StaticServer

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))


def site_folder():
    """The folder that `make web` fills: index.html with its .js and .wasm."""
    return os.environ.get("KEYWARBLER_WEB_SITE", os.path.join(REPOSITORY, "build-web"))


def rhythm_check_binary():
    return os.environ.get("KEYWARBLER_RHYTHM_CHECK",
                          os.path.join(REPOSITORY, "build", "tests", "web", "web_rhythm_check"))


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
            self.browser = Chromium(environment, **browser_options)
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
