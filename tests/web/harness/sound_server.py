"""A private PulseAudio server with one null sink, "cap", and a recording of
its monitor by parec: what the browser plays comes back sample for sample,
paced by the server's clock. Everything lives in a temporary folder of its
own; nothing autospawns, no other server is touched. The same recipe as the
terminal's listening test (tests/e2e/harness/sound_server.cc)."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

from . import processes

RATE = 48000
START_TIMEOUT = 10.0


class SoundServer:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="keywarbler-web-sound-")
        with open(os.path.join(self.folder, "client.conf"), "w") as file:
            file.write("autospawn = no\n")
        self._log = open(os.path.join(self.folder, "server.log"), "wb")
        self._process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--realtime=yes", "--high-priority=yes", "--load=module-native-protocol-unix",
             f"--load=module-null-sink sink_name=cap rate={RATE} channels=1 norewinds=1"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
            env=processes.private_environment(**self.client_environment()))
        if not processes.poll_until(self._answers, START_TIMEOUT, interval=0.05):
            log = self.log_tail()
            self.stop()
            raise RuntimeError(f"the private pulseaudio server did not answer; its log:\n{log}")

    def client_environment(self):
        """What a client needs to reach this server and only this one (HOME
        too, so that the cookie stays in the private folder)."""
        return {"XDG_RUNTIME_DIR": self.folder,
                "PULSE_CLIENTCONFIG": os.path.join(self.folder, "client.conf"),
                "HOME": self.folder}

    def _answers(self):
        if self._process.poll() is not None:
            return False
        done = subprocess.run(["pactl", "info"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=5,
                              env=processes.private_environment(**self.client_environment()))
        return done.returncode == 0

    def log_tail(self, size=1500):
        self._log.flush()
        with open(os.path.join(self.folder, "server.log"), "rb") as file:
            return file.read()[-size:].decode(errors="replace")

    def stop(self):
        processes.stop(self._process)
        self._log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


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
