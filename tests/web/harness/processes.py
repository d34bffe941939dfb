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


def descendants(pid):
    """The PIDs of every process below `pid` now, read from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                # "pid (name) state ppid ...": the name may hold spaces.
                fields = file.read().rsplit(")", 1)[1].split()
            parents.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    found, below = [], [pid]
    while below:
        children = parents.get(below.pop(), [])
        found += children
        below += children
    return found


def running(pid):
    """Whether `pid` is a live process (not gone, not a zombie)."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def wait_for_end(pids, timeout=10.0):
    """Waits for each of `pids` to end, then kills by PID any still running."""
    if not poll_until(lambda: not any(running(pid) for pid in pids), timeout):
        for pid in pids:
            if running(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
