#!/bin/sh
# Builds and runs the sound benchmark: keywarbler against cw on a private
# sound server. Usage: bench/sound_bench.sh [runs]   (default 5)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYWARBLER_TESTS=ON >/dev/null
cmake --build "$build" -j2 --target sound_bench >/dev/null
exec "$build/bench/sound_bench" "$@"
