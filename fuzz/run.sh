#!/usr/bin/env bash
# Builds the key decoder's libFuzzer target with clang (the CMake option
# KEYWARBLER_FUZZ) and runs it for a fixed budget (default 120 seconds; first
# argument to change it). New inputs go to a scratch folder; crashes are left
# in the build folder's findings/ (copy each into the unit tests).
# Needs: clang libclang-rt-14-dev libtermkey-dev pkg-config cmake.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
budget="${1:-120}"
out="${FUZZ_BUILD:-$root/build-fuzz}"

CXX=clang++ cmake -S "$root" -B "$out" -DKEYWARBLER_FUZZ=ON -DKEYWARBLER_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target key_decoder_fuzzer -j2 >/dev/null
mkdir -p "$out/findings"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$out/fuzz/key_decoder_fuzzer" "$scratch" "$here/corpus" \
  -max_total_time="$budget" -max_len=256 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$out/findings/" -print_final_stats=1
