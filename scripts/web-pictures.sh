#!/usr/bin/env bash
# Takes the README's pictures of the browser page from Debian's real chromium
# (headless): docs/web-title.png and docs/web-practice.png, the console's
# canvas after the title and after "SOS sos", Enter, "CQ de Q1W, 73.";
# docs/web-phone.png and docs/web-laptop.png, the whole window of a 390x844
# phone (the words typed through its touch keyboard's path) and of a
# 1366x768 laptop after the same words.
# Builds the page first (make web).
set -euo pipefail
cd "$(dirname "$0")/.."
make web
/usr/bin/python3 -B tests/web/pictures.py --site build-web --out docs
