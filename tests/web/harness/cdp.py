"""One DevTools protocol connection to a page: commands and their answers,
with the events that arrive between them kept for whoever waits for one.
WebDriver BiDi has the same shape (an id with each command, its answer
with the same id, events named by "method"), so firefox-esr's session is
one of these too."""

import json
import time

import websocket


class CdpError(Exception):
    """A command the browser answered with an error, or did not answer."""


class CdpConnection:
    def __init__(self, url, timeout=30.0):
        self._socket = websocket.create_connection(url, timeout=timeout, suppress_origin=True)
        self._next_id = 0
        self._events = []
        self._timeout = timeout

    def close(self):
        self._socket.close()

    def set_timeout(self, timeout):
        """How long each later command waits for its answer, unless it says."""
        self._timeout = timeout
        self._socket.settimeout(timeout)

    def call(self, method, timeout=None, **params):
        """Sends one command and returns its result, keeping events seen
        meanwhile; waits `timeout` seconds for it, or the connection's own."""
        self._next_id += 1
        command_id = self._next_id
        self._socket.send(json.dumps({"id": command_id, "method": method, "params": params}))
        timeout = timeout or self._timeout
        deadline = time.monotonic() + timeout
        try:
            while (remaining := deadline - time.monotonic()) > 0:
                self._socket.settimeout(remaining)
                try:
                    message = json.loads(self._socket.recv())
                except websocket.WebSocketTimeoutException:
                    break
                if message.get("id") == command_id:
                    if "error" in message:
                        raise CdpError(f"{method}: {message['error']}")
                    return message.get("result", {})
                if "method" in message:
                    self._events.append(message)
        finally:
            self._socket.settimeout(self._timeout)
        raise CdpError(f"{method}: no answer within {timeout} s")

    def wait_for_event(self, method, timeout=30.0):
        """The first event named `method` since the last wait, waiting up to `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self._events):
                if event["method"] == method:
                    del self._events[i]
                    return event.get("params", {})
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise CdpError(f"no {method} event within {timeout} s")
            self._socket.settimeout(remaining)
            try:
                message = json.loads(self._socket.recv())
            except websocket.WebSocketTimeoutException:
                continue
            finally:
                self._socket.settimeout(self._timeout)
            if "method" in message:
                self._events.append(message)

    def forget_events(self):
        self._events.clear()

    def kept_events(self, method):
        """The parameters of the events named `method` kept so far, oldest first."""
        return [event.get("params", {}) for event in self._events if event["method"] == method]
