"""Debian's firefox-esr, headless, with a fresh profile of its own, and its one
tab driven over WebDriver BiDi, the protocol built into the browser (no
geckodriver in between). Offers the same methods as chromium.Chromium, so
that every test runs in either browser unchanged."""

import json
import os

from .browser import Browser
from .cdp import CdpConnection, CdpError
from .keys import ALT, CTRL, SHIFT

FIREFOX = "/usr/bin/firefox-esr"
# On a busy machine a starting firefox-esr may take half a minute before it
# answers its first command.
START_TIMEOUT = 90.0
# Once it has answered, a command waits as long as chromium's do, and a
# page load as long as a start.
COMMAND_TIMEOUT = 30.0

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


class Firefox(Browser):
    """A firefox-esr process and a BiDi session with its one tab. HOME is the
    profile unless the environment names another."""

    name = "firefox-esr"
    profile_prefix = "firefox"
    log_name = "firefox.log"
    port_file = "WebDriverBiDiServer.json"
    port_kind = "WebDriver BiDi port"
    start_timeout = START_TIMEOUT
    # A headless firefox-esr never gives its window the focus, so
    # document.hasFocus() is false whatever the page does.
    focuses_window = False

    def _prepare_profile(self):
        with open(os.path.join(self._profile, "user.js"), "w") as file:
            for name, value in PREFERENCES.items():
                file.write(f'user_pref("{name}", {json.dumps(value)});\n')

    def _command(self):
        return [FIREFOX, "--headless", "--no-remote", "--profile", self._profile,
                "--remote-debugging-port=0", "about:blank"]

    def _environment(self, environment):
        return {"HOME": self._profile, **environment}

    @staticmethod
    def _port_in(file):
        return int(json.load(file)["ws_port"])

    def _connect(self, port):
        self._errors = []
        self.page = CdpConnection(f"ws://127.0.0.1:{port}/session", timeout=START_TIMEOUT)
        self.page.call("session.new", capabilities={})
        self._context = self.page.call("browsingContext.getTree")["contexts"][0]["context"]
        self.page.call("session.subscribe", events=["log.entryAdded"])
        self.page.set_timeout(COMMAND_TIMEOUT)

    def _end_session(self):
        try:
            self.page.call("session.end")
        except (CdpError, OSError):
            pass

    def set_viewport(self, width, height, device_pixel_ratio=1):
        """The size of the tab's layout viewport in CSS pixels, and its pixel ratio."""
        self.page.call("browsingContext.setViewport", context=self._context,
                       viewport={"width": width, "height": height},
                       devicePixelRatio=device_pixel_ratio)

    def navigate(self, url):
        self.page.forget_events()
        self._errors = []
        self.page.call("browsingContext.navigate", timeout=START_TIMEOUT, context=self._context,
                       url=url, wait="complete")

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
