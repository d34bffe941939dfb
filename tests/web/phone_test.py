"""The page on phones and laptop windows: the console wholly inside the
screen with no sideways scrolling, as large as fits on a laptop and never
smoothed; and the touch keyboard's path, where a tap brings up the
keyboard and its text (typed, composed, or after a keyCode 229 keydown) is
keyed, with page buttons for the Esc and Ctrl-Break it lacks."""

import base64
import unittest

from harness.fixture import PageTestCase, chromium_only
from harness.page import DOT

# name, CSS width and height, device pixel ratio, whether it is a phone
SCREENS = [
    ("phone 360x740 at 2", 360, 740, 2, True),
    ("phone 390x844 at 3", 390, 844, 3, True),
    ("phone 412x915 at 2.625", 412, 915, 2.625, True),
    ("small phone 320x568 at 2", 320, 568, 2, True),
    ("phone on its side 844x390 at 3", 844, 390, 3, True),
    ("laptop 1280x800", 1280, 800, 1, False),
    ("laptop 1366x768", 1366, 768, 1, False),
]

GEOMETRY = """(() => {
  const r = document.getElementById('screen').getBoundingClientRect();
  const root = document.documentElement;
  return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,
          width: innerWidth, height: innerHeight,
          scrollWidth: root.scrollWidth, clientWidth: root.clientWidth,
          touchKeys: !document.getElementById('touch-keys').hidden};
})()"""

# The share of the canvas's pixels on the screen that are none of the
# VGA's 16 colours: blends, where the browser smoothed the picture. The
# screenshot is decoded by the browser itself.
PALETTE = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
           "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"]
BLENDED_SHARE = """(async (png, palette) => {
  const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
  const image = await createImageBitmap(new Blob([bytes], {type: 'image/png'}));
  const canvas = new OffscreenCanvas(image.width, image.height);
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const data = context.getImageData(0, 0, image.width, image.height).data;
  const colours = new Set(palette.map((hex) => parseInt(hex, 16)));
  let blended = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (!colours.has((data[i] << 16) | (data[i + 1] << 8) | data[i + 2])) blended++;
  }
  return blended / (data.length / 4);
})"""


@chromium_only("device emulation, taps and a touch keyboard's text")
class PhoneTest(PageTestCase):
    def tearDown(self):
        self.page.browser.set_device(1280, 800)

    def use(self, width, height, ratio, phone):
        self.page.browser.set_device(width, height, ratio, mobile=phone)
        self.page = self.site.open_page()

    def blended_share(self, box):
        png = self.page.browser.screenshot(
            {"x": box["left"], "y": box["top"], "width": box["right"] - box["left"],
             "height": box["bottom"] - box["top"]})
        return self.page.browser.evaluate(
            f"{BLENDED_SHARE}({base64.b64encode(png).decode()!r}, {PALETTE!r})",
            await_promise=True)

    # Laid out afresh for each screen: the console lies inside it, the page
    # scrolls no sideways, a phone shows the touch keys and a laptop window
    # gives the console at least 80 % of its width or height, sharp.
    def test_the_console_fits_every_screen(self):
        for name, width, height, ratio, phone in SCREENS:
            with self.subTest(name):
                self.use(width, height, ratio, phone)
                box = self.page.browser.evaluate(GEOMETRY)
                self.assertEqual((box["width"], box["height"]), (width, height))
                self.assertGreaterEqual(box["left"], 0, box)
                self.assertGreaterEqual(box["top"], 0, box)
                self.assertLessEqual(box["right"], width, box)
                self.assertLessEqual(box["bottom"], height, box)
                self.assertLessEqual(box["scrollWidth"], box["clientWidth"], box)
                self.assertEqual(box["touchKeys"], phone)
                if not phone:
                    share = max((box["right"] - box["left"]) / width,
                                (box["bottom"] - box["top"]) / height)
                    self.assertGreaterEqual(share, 0.8, box)
                    self.assertEqual(self.blended_share(box), 0)

    # A tap focuses the field inside the tap; its text is keyed as the keys
    # that give it: plain input, a keyCode 229 keydown before its input (not
    # keyed twice), a composition shown a character at a time, a line break.
    def test_a_tap_and_the_touch_keyboards_text_are_keyed(self):
        self.use(390, 844, 3, True)
        browser = self.page.browser
        browser.tap(195, 100)
        self.assertEqual(browser.evaluate("document.activeElement.id"), "typing")
        browser.insert_text("e")
        self.page.wait_for_row(5, f"e {DOT} ")
        browser.dispatch_composing_key()
        browser.insert_text("t")
        for shown in ("a", "ab"):
            browser.dispatch_composing_key(shown[-1])
            browser.compose(shown)
        browser.insert_text("ab")
        browser.insert_text("\n")
        browser.insert_text("K")
        self.page.wait_for_row(6, f"K -{DOT}- ", timeout=60)
        self.assertEqual(self.page.rows()[5].rstrip(), f"e {DOT} t - a {DOT}- b -{DOT}{DOT}{DOT}")
        self.assertEqual(browser.evaluate("document.getElementById('typing').value"), "")

    # Esc and Ctrl-Break as page buttons: after Esc the field keeps the focus
    # (and the touch keyboard stays up), and the closing screen takes its key
    # from it.
    def test_the_esc_and_ctrl_break_buttons(self):
        for button, exit_code in (("esc-key", 0), ("break-key", 255)):
            with self.subTest(button):
                self.use(390, 844, 3, True)
                browser = self.page.browser
                browser.tap(195, 100)
                centre = browser.evaluate(
                    f"(() => {{ const r = document.getElementById('{button}')"
                    ".getBoundingClientRect(); return [r.left + r.width / 2,"
                    " r.top + r.height / 2]; })()")
                browser.tap(*centre)
                if exit_code == 0:
                    self.page.wait_for(
                        lambda: "If you use this program" in self.page.rows()[7],
                        "the closing screen")
                    self.assertEqual(browser.evaluate("document.activeElement.id"), "typing")
                    browser.insert_text("x")
                self.assertEqual(self.page.wait_for_exit(), exit_code)
                # Then Start again has the focus.
                self.assertEqual(browser.evaluate("document.activeElement.id"), "start-again")


if __name__ == "__main__":
    unittest.main()
