#!/usr/bin/env bash
# Builds the key decoder's libFuzzer target with clang and runs it for a
# fixed budget (default 120 seconds; first argument to change it). New
# inputs go to a scratch folder; crashes are left in the build folder's
# findings/ (copy each into the unit tests).
# Needs: clang libclang-rt-14-dev libtermkey-dev pkg-config.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
budget="${1:-120}"
out="${FUZZ_BUILD:-$root/build-fuzz}"
mkdir -p "$out/findings"

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" $(pkg-config --cflags termkey) \
  "$here/key_decoder_fuzzer.cc" "$root/src/console/key_decoder.cc" \
  "$root/src/console/pc_key_codes.cc" \
  $(pkg-config --libs termkey) -o "$out/key_decoder_fuzzer"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$out/key_decoder_fuzzer" "$scratch" "$here/corpus" \
  -max_total_time="$budget" -max_len=256 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$out/findings/" -print_final_stats=1
