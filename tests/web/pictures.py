#!/usr/bin/python3
"""Takes the README's pictures of the page from the real browser: the title
screen, and the practice screen after a few words, each the console's
canvas as headless chromium draws it at twice its own 720x400 pixels (the
title taken while its blinking asterisks are lit); and the whole window of
a phone (390x844 CSS pixels at 3 device pixels each) after the same words
typed through its touch keyboard's path, a tap and then text input, and of
a 1366x768 laptop window after them typed as keys.

  tests/web/pictures.py [--site build-web] [--out docs]
"""

import argparse
import base64
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import keys, processes  # noqa: E402
from harness.fixture import REPOSITORY, Site, site_folder  # noqa: E402
from harness.page import DOT  # noqa: E402

# Room for the canvas at twice its 720x400 pixels.
WIDTH, HEIGHT = 1600, 1000
PHONE = {"width": 390, "height": 844, "pixel_ratio": 3, "mobile": True}
LAPTOP = {"width": 1366, "height": 768}
# What every practice picture shows: typed as keys, or as a touch keyboard's text.
WORDS = ["SOS sos", "\n", "CQ de Q1W, 73."]
# Where the title's blinking asterisks stand: row 23, columns 7 and 8, in
# the canvas's own pixels (9 by 16 a cell).
ASTERISKS = {"x": 7 * 9, "y": 23 * 16, "width": 2 * 9, "height": 16}


def canvas_picture(browser):
    """A PNG of the console's canvas alone, at the size the page draws it."""
    box = browser.evaluate(
        "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
        " return {x: r.left, y: r.top, width: r.width, height: r.height}; })()")
    data = browser.page.call("Page.captureScreenshot", format="png",
                             clip={**box, "scale": 1})["data"]
    return base64.b64decode(data)


def asterisks_lit(browser):
    """Whether the blinking asterisks are in their shown phase on the canvas."""
    return browser.evaluate(
        "(() => { const c = document.getElementById('screen').getContext('2d');"
        f" const d = c.getImageData({ASTERISKS['x']}, {ASTERISKS['y']}, {ASTERISKS['width']},"
        f" {ASTERISKS['height']}).data;"
        " for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > 0) return true;"
        " return false; })()")


def title_picture(browser):
    """The title with its asterisks shown: taken again until they were lit
    both just before and just after the picture."""
    for _ in range(50):
        processes.poll_until(lambda: asterisks_lit(browser), 5)
        picture = canvas_picture(browser)
        if asterisks_lit(browser):
            return picture
    raise RuntimeError("the title's asterisks were never lit for a whole picture")


def type_words(page, as_text=False):
    """Types WORDS and waits until the last mark is keyed."""
    for words in WORDS:
        if as_text:
            page.browser.insert_text(words)
        elif words == "\n":
            page.press(keys.named("Enter"))
        else:
            page.press(keys.text(words))
    page.wait_for(lambda: any(f". {DOT}-{DOT}-{DOT}-" in row for row in page.rows()),
                  "the last mark keyed", timeout=120)


def phone_picture(site):
    site.browser.set_device(**PHONE)
    page = site.open_page()
    box = site.browser.evaluate(
        "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    site.browser.tap(*box)
    type_words(page, as_text=True)
    return site.browser.screenshot()


def laptop_picture(site):
    site.browser.set_device(**LAPTOP)
    type_words(site.open_page())
    return site.browser.screenshot()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", default=site_folder())
    parser.add_argument("--out", default=os.path.join(REPOSITORY, "docs"))
    options = parser.parse_args()

    os.environ["KEYWARBLER_WEB_SITE"] = os.path.abspath(options.site)
    site = Site(width=WIDTH, height=HEIGHT)
    try:
        page = site.open_page()
        pictures = {"web-title.png": title_picture(site.browser)}
        type_words(page)
        pictures["web-practice.png"] = canvas_picture(site.browser)
        pictures["web-phone.png"] = phone_picture(site)
        pictures["web-laptop.png"] = laptop_picture(site)
    finally:
        site.stop()
    for name, png in pictures.items():
        with open(os.path.join(options.out, name), "wb") as file:
            file.write(png)
        print(f"wrote {os.path.join(options.out, name)}")


if __name__ == "__main__":
    main()
