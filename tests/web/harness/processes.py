"""Child processes that the harness starts and always stops by their PID."""

import os
import signal
import subprocess
import time


def poll_until(condition, timeout, interval=0.02):
    """Calls `condition` every `interval` seconds until it returns something
    true or `timeout` seconds have passed; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def stop(process, first_signal=signal.SIGTERM, timeout=5.0):
    """Stops `process` (a subprocess.Popen) with `first_signal`, then SIGKILL."""
    if process is None:
        return
    if process.poll() is None:
        try:
            process.send_signal(first_signal)
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout)
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream:
            stream.close()


def private_environment(**extra):
    """This process's environment with `extra` set on top."""
    environment = dict(os.environ)
    environment.update(extra)
    return environment
