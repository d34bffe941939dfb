"""A private PulseAudio server with one null sink, "cap", and a recording of
its monitor by parec: what the browser plays comes back sample for sample,
paced by the server's clock. The server is the terminal's listening test's
own: the end-to-end harness's private_sound_server starts it in a temporary
folder of its own (nothing autospawns, no other server is touched) and
keeps it while this side holds its standard input open."""

import os
import signal
import subprocess
import threading
import time

from . import processes
from .native_tools import private_sound_server_binary

RATE = 48000
START_TIMEOUT = 10.0


class SoundServer:
    def __init__(self):
        self._process = subprocess.Popen(
            [private_sound_server_binary(), "--route", "pulseaudio"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self._environment = {}
        for line in self._process.stdout:
            if line == "\n":
                break
            name, _, value = line.rstrip("\n").partition("=")
            self._environment[name] = value
        else:
            problem = self._process.stderr.read()
            self.stop()
            raise RuntimeError(f"the private sound server did not start: {problem}")
        self.pids = [int(pid) for pid in self._environment.pop("SOUND_SERVER_PIDS").split()]

    def client_environment(self):
        """What a client needs to reach this server and only this one (HOME
        too, so that the cookie stays in the private folder)."""
        return dict(self._environment)

    def stop(self):
        """Closes the launcher's standard input, on which it stops the server
        and removes its folder."""
        if self._process.stdin:
            self._process.stdin.close()
        try:
            self._process.wait(15)
        except subprocess.TimeoutExpired:
            pass
        processes.stop(self._process)


class SoundCapture:
    """Records the sink's monitor as 16-bit mono samples from construction
    until stop(). Each arrival is stamped on time.monotonic(), so that a
    sample can be placed in time: the arrival with the least delay since its
    last sample was played bounds when sample 0 was played (first_sample_at)."""

    def __init__(self, server):
        self._process = subprocess.Popen(
            ["parec", "--raw", "-d", "cap.monitor", "--format=s16le", "--channels=1",
             f"--rate={RATE}", "--latency-msec=10"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=processes.private_environment(**server.client_environment()))
        self._lock = threading.Lock()
        self._data = bytearray()
        self.first_sample_at = float("inf")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if not processes.poll_until(lambda: self.samples() > 0, START_TIMEOUT):
            self.stop()
            raise RuntimeError("parec recorded nothing from the private sound server")

    def _read(self):
        pipe = self._process.stdout
        while True:
            chunk = os.read(pipe.fileno(), 65536)
            if not chunk:
                return
            arrived = time.monotonic()
            with self._lock:
                self._data += chunk
                first = arrived - (len(self._data) // 2) / RATE
                self.first_sample_at = min(self.first_sample_at, first)

    def samples(self):
        with self._lock:
            return len(self._data) // 2

    def time_of_sample(self, index):
        return self.first_sample_at + index / RATE

    def stop(self):
        """Stops recording; returns the raw little-endian samples."""
        if self._process.poll() is None:
            self._process.send_signal(signal.SIGINT)
        try:
            self._process.wait(5)
        except subprocess.TimeoutExpired:
            self._process.kill()
        self._reader.join(5)  # every byte parec wrote, read before its pipe closes
        processes.stop(self._process)
        with self._lock:
            return bytes(self._data[: len(self._data) // 2 * 2])
