"""The page as an installed app: its web app manifest and icons, and its
service worker, which keeps the page for offline use, brings a new build on
the next visit and removes the old build's cache."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness import keys
from harness.fixture import REPOSITORY, PageTestCase, site_folder
from harness.page import DOT, KeywarblerPage
from harness.static_server import StaticServer

MAKE_SERVICE_WORKER = os.path.join(REPOSITORY, "src", "console", "browser", "install",
                                   "make_service_worker.py")

# The manifest the page links to (once its title is up), and each icon's
# size as the browser decodes it.
MANIFEST = """(async () => {
  let link;
  while (!(link = document.querySelector('link[rel=manifest]'))) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const manifest = await (await fetch(link.href)).json();
  const sizes = [];
  for (const icon of manifest.icons) {
    const image = new Image();
    image.src = new URL(icon.src, link.href);
    await image.decode();
    sizes.push([icon.sizes, `${image.naturalWidth}x${image.naturalHeight}`]);
  }
  return {manifest, sizes};
})()"""

# The page's caches once its service worker controls the page and has
# activated: each cache's name and the paths it holds.
CACHES_WHEN_READY = """(async () => {
  await navigator.serviceWorker.ready;
  while (!navigator.serviceWorker.controller) await new Promise((r) => setTimeout(r, 20));
  const found = {};
  for (const name of await caches.keys()) {
    const cache = await caches.open(name);
    found[name] = (await cache.keys()).map((request) => new URL(request.url).pathname);
  }
  return found;
})()"""

# The names of the page's caches once its service worker controls the page.
# Only their names: opening a cache by a name that the worker is deleting
# at that moment would make it again, empty, and keep it.
CACHE_NAMES_WHEN_READY = """(async () => {
  await navigator.serviceWorker.ready;
  while (!navigator.serviceWorker.controller) await new Promise((r) => setTimeout(r, 20));
  return await caches.keys();
})()"""


def page_files(site):
    """The files that `make web` puts in `site`, its build folder left out."""
    found = []
    for folder, _, files in os.walk(site):
        relative = os.path.relpath(folder, site)
        if relative.split(os.sep)[0] == "cmake":
            continue
        found += [os.path.normpath(os.path.join(relative, name)) for name in files]
    return found


class OfflineTest(PageTestCase):
    def test_the_manifest_names_the_app_and_its_icons(self):
        found = self.page.browser.evaluate(MANIFEST, await_promise=True)
        manifest = found["manifest"]
        self.assertEqual((manifest["name"], manifest["short_name"], manifest["display"]),
                         ("KEYWARBLER", "KEYWARBLER", "standalone"))
        self.assertEqual((manifest["theme_color"], manifest["background_color"]),
                         ("#000000", "#000000"))
        self.assertEqual([declared for declared, _ in found["sizes"]], ["192x192", "512x512"])
        for declared, decoded in found["sizes"]:
            self.assertEqual(decoded, declared)

    # A copy of the page on a server of its own: opened once online, it is
    # kept; a new build is served and visited, and its cache replaces the
    # old one; then with the server gone a reload still reaches the title,
    # of the new build, and keys.
    def test_offline_reload_and_a_new_build(self):
        folder = tempfile.mkdtemp(prefix="keywarbler-web-offline-")
        server = None
        try:
            files = page_files(site_folder())
            for name in files:
                os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
                copy = os.path.join(folder, name)
                shutil.copy(os.path.join(site_folder(), name), copy)
                # Built an hour before the next build: the server's dates
                # have whole seconds, and a file changed within the second
                # of its copy would be answered "not modified".
                os.utime(copy, (time.time() - 3600,) * 2)
            server = StaticServer(folder)
            page = KeywarblerPage(self.page.browser, server.url)
            page.load()
            first = self.page.browser.evaluate(CACHES_WHEN_READY, await_promise=True)
            self.assertEqual(len(first), 1, first)
            cached = set(next(iter(first.values())))
            wanted = {"/"} | {"/" + name for name in files if name != "service_worker.js"}
            self.assertEqual(cached, wanted)

            with open(os.path.join(folder, "page", "layout.js"), "a") as file:
                file.write("// the next build\n")
            cached_files = [name for name in files if name != "service_worker.js"]
            subprocess.run([sys.executable, MAKE_SERVICE_WORKER, folder, *cached_files],
                           check=True)
            page.load()

            def only_the_new_cache():
                names = self.page.browser.evaluate(CACHE_NAMES_WHEN_READY, await_promise=True)
                return len(names) == 1 and names != list(first)

            page.wait_for(only_the_new_cache, "the new build's cache alone")

            server.stop()
            server = None
            page.load()
            self.assertIn("the next build", self.page.browser.evaluate(
                "fetch('page/layout.js').then((r) => r.text())", await_promise=True))
            page.press(keys.typed("E"))
            page.wait_for_row(5, f"E {DOT} ")
        finally:
            if server:
                server.stop()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
