"""Debian's firefox-esr, headless, with a fresh profile of its own, and its one
tab driven over WebDriver BiDi, the protocol built into the browser (no
geckodriver in between). Offers the same methods as chromium.Chromium, so
that every test runs in either browser unchanged."""

import json
import os
import shutil
import subprocess
import tempfile

from . import processes
from .cdp import CdpConnection, CdpError
from .keys import ALT, CTRL, SHIFT

FIREFOX = "/usr/bin/firefox-esr"
# On a busy machine a starting firefox-esr may take half a minute before it
# answers its first command.
START_TIMEOUT = 90.0

# The browser already applies its own preferences for automation (no
# updates, no first-run pages, no telemetry); these keep it off the network
# altogether: a page on 127.0.0.1 is all it needs.
PREFERENCES = {
    "services.settings.server": "http://127.0.0.1:9/",
    "network.connectivity-service.enabled": False,
    "network.captive-portal-service.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "browser.safebrowsing.downloads.remote.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "app.normandy.enabled": False,
    "browser.newtabpage.enabled": False,
}

# Now and then firefox-esr leaves a key press unanswered for good: a stack
# dump of such a hung take showed its main process's PulseAudio thread and
# its audio request thread each waiting on the other. A take waits this long
# for a key press before it is given up and run again.
KEY_PRESS_TIMEOUT = 20.0

# WebDriver's code points for the keys that type no character.
_SPECIAL_KEYS = {
    "Cancel": "\ue001", "Backspace": "\ue003", "Tab": "\ue004", "Enter": "\ue007",
    "Pause": "\ue00b", "Escape": "\ue00c", "End": "\ue010", "Home": "\ue011",
    "ArrowLeft": "\ue012", "ArrowUp": "\ue013", "ArrowRight": "\ue014", "ArrowDown": "\ue015",
    **{f"F{n}": chr(0xE031 + n - 1) for n in range(1, 13)},
}
# The modifier keys, in the order they are pressed (keys.py's bits).
_MODIFIER_KEYS = [(CTRL, "\ue009"), (ALT, "\ue00a"), (SHIFT, "\ue008")]


def key_value(key):
    """The WebDriver key value that makes the browser fire `key` (a keys.Key):
    its character, or the code point of a named key."""
    if len(key.key) == 1:
        return key.key
    if key.key in _SPECIAL_KEYS:
        return _SPECIAL_KEYS[key.key]
    raise ValueError(f"no WebDriver key value for {key.key!r}")


def deserialize(remote):
    """A BiDi remote value as the plain JSON value chromium's returnByValue
    gives: numbers, strings, booleans, None, lists and dicts."""
    kind = remote.get("type")
    value = remote.get("value")
    if kind == "number":
        return {"NaN": None, "-0": 0, "Infinity": None, "-Infinity": None}.get(value, value) \
            if isinstance(value, str) else value
    if kind in ("string", "boolean"):
        return value
    if kind == "array":
        return [deserialize(item) for item in value or []]
    if kind == "object":
        return {key if isinstance(key, str) else deserialize(key): deserialize(item)
                for key, item in value or []}
    if kind == "bigint":
        return int(value)
    # undefined, null, and what JSON has no value for (functions, nodes, promises)
    return None


class Firefox:
    """A browser process and a BiDi session with its one tab. The environment
    (`environment`, a dict added to this process's) decides which sound
    server it plays to; HOME is the profile unless it names another."""

    name = "firefox-esr"
    # A headless firefox-esr never gives its window the focus, so
    # document.hasFocus() is false whatever the page does.
    focuses_window = False

    def __init__(self, environment=None, width=1280, height=800):
        self._profile = tempfile.mkdtemp(prefix="keywarbler-firefox-")
        with open(os.path.join(self._profile, "user.js"), "w") as file:
            for name, value in PREFERENCES.items():
                file.write(f'user_pref("{name}", {json.dumps(value)});\n')
        self._log = open(os.path.join(self._profile, "firefox.log"), "wb")
        self._process = subprocess.Popen(
            [FIREFOX, "--headless", "--no-remote", "--profile", self._profile,
             "--remote-debugging-port=0", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
            env=processes.private_environment(**{"HOME": self._profile, **(environment or {})}))
        self.page = None
        self._errors = []
        try:
            self.page = CdpConnection(f"ws://127.0.0.1:{self._read_port()}/session",
                                      timeout=START_TIMEOUT)
            self.page.call("session.new", capabilities={})
            self._context = self.page.call("browsingContext.getTree")["contexts"][0]["context"]
            self.page.call("session.subscribe", events=["log.entryAdded"])
            self.set_viewport(width, height)
        except BaseException:
            self.stop()
            raise

    def _read_port(self):
        active = os.path.join(self._profile, "WebDriverBiDiServer.json")

        def port():
            if self._process.poll() is not None:
                raise RuntimeError(f"firefox-esr ended at start: {self.log_tail()}")
            try:
                with open(active) as file:
                    return int(json.load(file)["ws_port"])
            except (FileNotFoundError, ValueError, KeyError):
                return None

        found = processes.poll_until(port, START_TIMEOUT)
        if not found:
            raise RuntimeError(f"firefox-esr gave no WebDriver BiDi port: {self.log_tail()}")
        return found

    def log_tail(self, size=2000):
        self._log.flush()
        try:
            with open(os.path.join(self._profile, "firefox.log"), "rb") as file:
                return file.read()[-size:].decode(errors="replace")
        except OSError:
            return ""

    def set_viewport(self, width, height, device_pixel_ratio=1):
        """The size of the tab's layout viewport in CSS pixels, and its pixel ratio."""
        self.page.call("browsingContext.setViewport", context=self._context,
                       viewport={"width": width, "height": height},
                       devicePixelRatio=device_pixel_ratio)

    def navigate(self, url):
        self.page.forget_events()
        self._errors = []
        self.page.call("browsingContext.navigate", context=self._context, url=url,
                       wait="complete")

    def page_errors(self):
        """The page's uncaught exceptions and console errors since it was loaded."""
        self.evaluate("0")  # brings in the log entries sent meanwhile
        for entry in self.page.kept_events("log.entryAdded"):
            if entry.get("type") == "javascript" or entry.get("level") == "error":
                self._errors.append(entry.get("text") or "")
        self.page.forget_events()
        return list(self._errors)

    def evaluate(self, expression, await_promise=False):
        """The value of a JavaScript expression in the page (JSON values only)."""
        result = self.page.call("script.evaluate", expression=expression,
                                target={"context": self._context}, awaitPromise=await_promise,
                                resultOwnership="none",
                                serializationOptions={"maxObjectDepth": None},
                                userActivation=False)
        if result.get("type") == "exception":
            raise RuntimeError(f"{expression}: {result['exceptionDetails'].get('text')}")
        return deserialize(result["result"])

    def _perform(self, source):
        self.page.call("input.performActions", timeout=KEY_PRESS_TIMEOUT, context=self._context,
                       actions=[source])

    def dispatch_key(self, key):
        """Presses and releases one key (a keys.Key) as a real keyboard would:
        its modifiers held around it, the key's `code` the one WebDriver's
        US layout gives its character or name."""
        modifiers = [value for bit, value in _MODIFIER_KEYS if key.modifiers & bit]
        value = key_value(key)
        steps = ([{"type": "keyDown", "value": m} for m in modifiers] +
                 [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}] +
                 [{"type": "keyUp", "value": m} for m in reversed(modifiers)])
        self._perform({"type": "key", "id": "keyboard", "actions": steps})

    def click(self, x, y):
        self._perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                       "actions": [{"type": "pointerMove", "x": round(x), "y": round(y)},
                                   {"type": "pointerDown", "button": 0},
                                   {"type": "pointerUp", "button": 0}]})

    def stop(self):
        try:
            if self.page:
                try:
                    self.page.call("session.end")
                except (CdpError, OSError):
                    pass
                self.page.close()
        except OSError:
            pass
        # The content, GPU and socket processes end after the main one and
        # may still write to the profile: wait for each by its PID.
        helpers = processes.descendants(self._process.pid)
        processes.stop(self._process)
        processes.wait_for_end(helpers)
        self._log.close()
        shutil.rmtree(self._profile, ignore_errors=True)
