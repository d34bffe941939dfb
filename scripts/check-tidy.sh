#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy (bug-prone and
# performance checks, every finding an error) over the program's sources
# (src/, and the headers they include), as compile_commands.json in the
# build folder (first argument, default build-test) compiles them. Fails on any
# finding. The tests and benchmarks are left out: on this machine they
# would take four minutes more, for findings (copies in loops, size_t to
# double) that cost nothing in code that runs once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-test}" && pwd)"
[[ -f "$build/compile_commands.json" ]] || {
  echo "no compile_commands.json in $build: configure it with CMake first" >&2
  exit 1
}
run-clang-tidy -quiet -p "$build" -j "${JOBS:-2}" "^$root/src/"
