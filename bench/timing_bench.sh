#!/bin/sh
# Builds and runs the timing benchmark: key, screen and sound on one clock on
# every route, and "PARIS" beside two CPU hogs as root and as the user
# learner. Usage: bench/timing_bench.sh [runs] [sessions|hogs]   (default 5)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYWARBLER_TESTS=ON >/dev/null
cmake --build "$build" -j2 --target keywarbler timing_bench >/dev/null
exec "$build/bench/timing_bench" "$@"
