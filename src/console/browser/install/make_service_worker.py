#!/usr/bin/python3
"""Writes the page's service worker for one build: the worker's code
(service_worker.js beside this script) after two constants, the list of the
page's files and a cache name made from a hash of their contents, so that
every build with a changed file has a cache of its own.

    make_service_worker.py SITE_FOLDER FILE...

FILE are the page's files, relative to SITE_FOLDER; writes
SITE_FOLDER/service_worker.js.
"""

import hashlib
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    site, files = sys.argv[1], sorted(sys.argv[2:])
    digest = hashlib.sha256()
    for name in files:
        with open(os.path.join(site, name), "rb") as file:
            contents = file.read()
        digest.update(b"%s %d\n" % (name.encode(), len(contents)))
        digest.update(contents)
    with open(os.path.join(HERE, "service_worker.js")) as file:
        code = file.read()
    # The folder itself is how the page is usually opened.
    page_files = ["./"] + files
    with open(os.path.join(site, "service_worker.js"), "w") as out:
        out.write("// Made by make_service_worker.py when the page was built; do not edit.\n"
                  "const CACHE_NAME = %s;\nconst PAGE_FILES = %s;\n\n%s"
                  % (json.dumps(digest.hexdigest()[:16]), json.dumps(page_files), code))


if __name__ == "__main__":
    main()
