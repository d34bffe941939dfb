"""A static web server for one folder on 127.0.0.1 at a free port, as any web
host would serve the page: Python's own http.server in a process of its own."""

import os
import subprocess
import sys
import tempfile

from . import processes


class StaticServer:
    def __init__(self, folder):
        self._log = tempfile.NamedTemporaryFile(prefix="keywarbler-web-server-", suffix=".log")
        self._process = subprocess.Popen(
            [sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1",
             "--directory", os.fspath(folder), "0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self._log, text=True)
        try:
            # "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
            line = self._process.stdout.readline()
            self.port = int(line.split(" port ")[1].split()[0])
        except (IndexError, ValueError):
            self.stop()
            raise RuntimeError(f"the static server did not start: {line!r}")
        self.url = f"http://127.0.0.1:{self.port}/"

    def stop(self):
        processes.stop(self._process)
        self._log.close()
