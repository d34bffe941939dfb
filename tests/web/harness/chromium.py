"""Debian's chromium, headless, with a fresh profile of its own, and one page
of it driven over the DevTools protocol."""

import base64
import json
import urllib.request

from . import processes
from .browser import Browser
from .cdp import CdpConnection

CHROMIUM = "/usr/lib/chromium/chromium"

# Nothing that talks to the network or to a desktop: a page on 127.0.0.1 is
# all the browser needs.
FLAGS = [
    "--no-sandbox",
    "--headless=new",
    "--remote-debugging-port=0",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--disable-gpu",
    "--disable-extensions",
    "--disable-default-apps",
    "--disable-renderer-backgrounding",
    "--disable-background-timer-throttling",
]

START_TIMEOUT = 30.0


class Chromium(Browser):
    """A chromium process and a DevTools connection to its one page."""

    name = "chromium"
    profile_prefix = "chromium"
    log_name = "chromium.log"
    port_file = "DevToolsActivePort"
    port_kind = "DevTools port"
    start_timeout = START_TIMEOUT

    def _command(self):
        return [CHROMIUM, *FLAGS, f"--user-data-dir={self._profile}", "about:blank"]

    @staticmethod
    def _port_in(file):
        # The port on its first line, the browser's socket path on the second.
        first = file.readline().strip()
        return int(first) if first else None

    def _connect(self, port):
        self.page = CdpConnection(self._page_socket(port))
        self.page.call("Page.enable")
        self.page.call("Runtime.enable")

    @staticmethod
    def _page_socket(port):
        def page_target():
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as r:
                    targets = json.load(r)
            except OSError:
                return None
            pages = [t for t in targets if t.get("type") == "page"]
            return pages[0]["webSocketDebuggerUrl"] if pages else None

        url = processes.poll_until(page_target, START_TIMEOUT)
        if not url:
            raise RuntimeError("chromium shows no page to drive")
        return url

    def set_viewport(self, width, height, device_pixel_ratio=1):
        """The size of the page's layout viewport in CSS pixels, and its pixel ratio."""
        self.page.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                       deviceScaleFactor=device_pixel_ratio, mobile=False)

    def navigate(self, url):
        self.page.forget_events()
        self.page.call("Page.navigate", url=url)
        self.page.wait_for_event("Page.loadEventFired", timeout=START_TIMEOUT)

    def page_errors(self):
        """The page's uncaught exceptions and console errors since it was loaded."""
        errors = [e["exceptionDetails"].get("exception", {}).get("description") or
                  e["exceptionDetails"].get("text", "")
                  for e in self.page.kept_events("Runtime.exceptionThrown")]
        errors += [" ".join(str(a.get("value", a.get("description", ""))) for a in e["args"])
                   for e in self.page.kept_events("Runtime.consoleAPICalled")
                   if e.get("type") == "error"]
        return errors

    def evaluate(self, expression, await_promise=False):
        """The value of a JavaScript expression in the page (JSON values only)."""
        result = self.page.call("Runtime.evaluate", expression=expression, returnByValue=True,
                                awaitPromise=await_promise)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise RuntimeError(f"{expression}: {text}")
        return result["result"].get("value")

    def dispatch_key(self, key):
        """Presses and releases one key (a keys.Key) as a real keyboard would."""
        down = {"type": "keyDown" if key.text else "rawKeyDown", "modifiers": key.modifiers,
                "key": key.key, "code": key.code, "windowsVirtualKeyCode": key.virtual_key,
                "nativeVirtualKeyCode": key.virtual_key}
        if key.text:
            down["text"] = key.text
            down["unmodifiedText"] = key.text
        self.page.call("Input.dispatchKeyEvent", **down)
        self.page.call("Input.dispatchKeyEvent", type="keyUp", modifiers=key.modifiers,
                       key=key.key, code=key.code, windowsVirtualKeyCode=key.virtual_key,
                       nativeVirtualKeyCode=key.virtual_key)

    def set_device(self, width, height, pixel_ratio=1.0, mobile=False):
        """Emulates a screen of `width` by `height` CSS pixels at `pixel_ratio`
        device pixels each; a mobile one has a touch screen and no mouse, and
        lays the page out as a phone's browser does (the viewport meta tag)."""
        self.page.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                       deviceScaleFactor=pixel_ratio, mobile=mobile)
        self.page.call("Emulation.setTouchEmulationEnabled", enabled=mobile,
                       maxTouchPoints=5 if mobile else 1)

    def emulate_media(self, **features):
        """Emulates CSS media features, e.g. prefers_reduced_motion="reduce";
        none given: the browser's own again."""
        self.page.call("Emulation.setEmulatedMedia", features=[
            {"name": name.replace("_", "-"), "value": value} for name, value in features.items()])

    def before_page_scripts(self, source):
        """Runs `source` in every page loaded from now on, before its own
        scripts; returns what remove_before_page_scripts takes."""
        return self.page.call("Page.addScriptToEvaluateOnNewDocument", source=source)["identifier"]

    def remove_before_page_scripts(self, identifier):
        self.page.call("Page.removeScriptToEvaluateOnNewDocument", identifier=identifier)

    def block_requests(self, *patterns):
        """Fails every request for a URL that matches one of `patterns`
        ("*" for any text) from now on, as a network would that lost them;
        none given: nothing is blocked again."""
        self.page.call("Network.enable")
        self.page.call("Network.setBlockedURLs", urls=list(patterns))

    def tap(self, x, y):
        """A finger's tap at (x, y) CSS pixels: touch events, then the click
        that a touch screen's tap gives."""
        self.page.call("Input.dispatchTouchEvent", type="touchStart",
                       touchPoints=[{"x": x, "y": y}])
        self.page.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def insert_text(self, text):
        """Text as a touch keyboard or an input method gives it: no key
        presses, only input events into the focused field."""
        self.page.call("Input.insertText", text=text)

    def compose(self, text):
        """An input method's composition so far, with the caret at its end."""
        self.page.call("Input.imeSetComposition", text=text, selectionStart=len(text),
                       selectionEnd=len(text))

    def dispatch_composing_key(self, key="Unidentified"):
        """The keydown and keyup that a touch keyboard sends before its text:
        keyCode 229, no text, and a key that most name "Unidentified" and
        some the character to come."""
        for kind in ("rawKeyDown", "keyUp"):
            self.page.call("Input.dispatchKeyEvent", type=kind, key=key, code="",
                           windowsVirtualKeyCode=229, nativeVirtualKeyCode=229)

    def screenshot(self, clip=None):
        """A PNG of the viewport as drawn, in device pixels (or of `clip`,
        {x, y, width, height} in CSS pixels)."""
        params = {"format": "png"}
        if clip:
            params["clip"] = {**clip, "scale": 1}
        return base64.b64decode(self.page.call("Page.captureScreenshot", **params)["data"])

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.page.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                           clickCount=1)
