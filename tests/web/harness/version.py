"""The program's version, read where it is written once: the project() line
of CMakeLists.txt, from which the program's own version.h is made."""

import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))


def _project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as file:
        found = re.search(r"^project\(keywarbler VERSION ([0-9.]+)", file.read(), re.MULTILINE)
    if not found:
        raise RuntimeError("CMakeLists.txt has no project(keywarbler VERSION ...)")
    return found.group(1)


VERSION = _project_version()
