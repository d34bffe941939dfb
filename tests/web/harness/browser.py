"""What every headless browser of the harness does the same way: a fresh
profile of its own, the process started with its output in a log there,
the port it listens on read from the file it writes into the profile, the
connection to its one page, and all of it stopped again by PID."""

import os
import shutil
import subprocess
import tempfile

from . import processes


class Browser:
    """A browser process and a connection (self.page) to its one page. The
    environment (`environment`, a dict added to this process's) decides which
    sound server it plays to. A browser names its program's command line, the
    file its port is read from and how, and the protocol calls that open the
    connection and drive the page."""

    # The browser's name in reports, and the folder and log names it gives.
    name = None
    profile_prefix = None
    log_name = None
    # The port file in the profile, and what its port is (for reports).
    port_file = None
    port_kind = None
    # Seconds for the port to appear, and for the connection's answers.
    start_timeout = 30.0
    # Whether the page can have the focus (document.hasFocus()).
    focuses_window = True

    def __init__(self, environment=None, width=1280, height=800):
        self._profile = tempfile.mkdtemp(prefix=f"keywarbler-{self.profile_prefix}-")
        self._prepare_profile()
        self._log = open(os.path.join(self._profile, self.log_name), "wb")
        self._process = subprocess.Popen(
            self._command(), stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
            env=processes.private_environment(**self._environment(environment or {})))
        self.page = None
        try:
            self._connect(self._read_port())
            self.set_viewport(width, height)
        except BaseException:
            self.stop()
            raise

    def _prepare_profile(self):
        """Writes what the browser should find in its fresh profile."""

    def _command(self):
        """The browser's command line, its profile self._profile."""
        raise NotImplementedError

    def _environment(self, environment):
        """What the browser's process has on top of this process's environment."""
        return environment

    @staticmethod
    def _port_in(file):
        """The port that the port file (open) names, or None while it names none yet."""
        raise NotImplementedError

    def _connect(self, port):
        """Opens self.page to the browser listening on `port`, and its page."""
        raise NotImplementedError

    def _end_session(self):
        """What the browser is told before the connection closes."""

    def _read_port(self):
        active = os.path.join(self._profile, self.port_file)

        def port():
            if self._process.poll() is not None:
                raise RuntimeError(f"{self.name} ended at start: {self.log_tail()}")
            try:
                with open(active) as file:
                    return self._port_in(file)
            except (FileNotFoundError, ValueError, KeyError):
                return None

        found = processes.poll_until(port, self.start_timeout)
        if not found:
            raise RuntimeError(f"{self.name} gave no {self.port_kind}: {self.log_tail()}")
        return found

    def log_tail(self, size=2000):
        self._log.flush()
        try:
            with open(os.path.join(self._profile, self.log_name), "rb") as file:
                return file.read()[-size:].decode(errors="replace")
        except OSError:
            return ""

    def stop(self):
        try:
            if self.page:
                self._end_session()
                self.page.close()
        except OSError:
            pass
        # The browser's helper processes (renderer or content, GPU, network,
        # audio) end after the main one and may still write to the profile:
        # wait for each by its PID.
        helpers = processes.descendants(self._process.pid)
        processes.stop(self._process)
        processes.wait_for_end(helpers)
        self._log.close()
        shutil.rmtree(self._profile, ignore_errors=True)
