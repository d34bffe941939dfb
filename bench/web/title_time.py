#!/usr/bin/python3
"""Time from the start of loading the page to its title screen on the screen,
in Debian's headless chromium: the page's own window.keywarbler.ready gives
the moment the title was drawn, in ms since the navigation began. Each load
is a first visit's: nothing from the browser's cache or the service
worker's. Prints each load and the median; also the page's size.

    bench/web/title_time.py [SITE_FOLDER [LOADS]]    (defaults: build-web, 9)
"""

import gzip
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "web"))

from harness.chromium import Chromium  # noqa: E402
from harness.static_server import StaticServer  # noqa: E402


def page_size(site):
    """Each of the page's files: its size, and its size gzipped as a server
    would send it."""
    sizes = {}
    for folder, _, files in os.walk(site):
        if os.path.relpath(folder, site).split(os.sep)[0] == "cmake":
            continue
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as file:
                contents = file.read()
            sizes[os.path.relpath(path, site)] = (len(contents), len(gzip.compress(contents, 9)))
    return sizes


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPOSITORY, "build-web")
    loads = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    sizes = page_size(site)
    for name in ("keywarbler.wasm", "keywarbler.js"):
        print(f"{name}: {sizes[name][0]} bytes ({sizes[name][1]} gzipped)")
    icons = [name for name in sizes if name.startswith("icons" + os.sep)]
    print(f"icons ({len(icons)}, loaded only to install): "
          f"{sum(sizes[name][0] for name in icons)} bytes")
    print(f"whole page ({len(sizes)} files): {sum(size for size, _ in sizes.values())} bytes"
          f" ({sum(packed for _, packed in sizes.values())} gzipped)")

    server = StaticServer(site)
    browser = Chromium()
    try:
        times = []
        for i in range(loads):
            # A fresh load each time, with nothing from the cache.
            browser.page.call("Network.enable")
            browser.page.call("Network.setCacheDisabled", cacheDisabled=True)
            browser.page.call("Network.setBypassServiceWorker", bypass=True)
            browser.navigate(server.url)
            ms = browser.evaluate(
                "new Promise(r => { const t = setInterval(() => { if (window.keywarbler &&"
                " window.keywarbler.ready) { clearInterval(t); window.keywarbler.ready.then(r); }"
                " }, 5); })", await_promise=True)
            times.append(ms)
            print(f"load {i + 1}: title drawn {ms:.1f} ms after the navigation began")
        print(f"median of {loads}: {statistics.median(times):.1f} ms"
              f" (min {min(times):.1f}, max {max(times):.1f})")
    finally:
        browser.stop()
        server.stop()


if __name__ == "__main__":
    main()
