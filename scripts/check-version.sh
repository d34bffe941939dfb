#!/usr/bin/env bash
# Checks that the manual page and the Debian package carry the version set in
# CMakeLists.txt's project(), the one place it is written (the program's
# --version takes it from there at build time). Argument: that version.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
version="$1"
status=0

# .TH KEYWARBLER 1 "date" "keywarbler 1.0" "User Commands"
man_version=$(sed -n 's/^\.TH .* "keywarbler \([^"]*\)".*/\1/p' "$root/man/keywarbler.1")
if [[ "$man_version" != "$version" ]]; then
  echo "man/keywarbler.1 says version '$man_version', CMakeLists.txt '$version'" >&2
  status=1
fi

# keywarbler (1.0-1) unstable; urgency=medium: the upstream part, before the
# last hyphen, is the program's version.
debian_version=$(sed -n '1s/^keywarbler (\(.*\)-[^-]*).*/\1/p' "$root/debian/changelog")
if [[ "$debian_version" != "$version" ]]; then
  echo "debian/changelog's latest entry is for '$debian_version', CMakeLists.txt says '$version'" >&2
  status=1
fi
exit $status
