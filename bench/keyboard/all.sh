#!/usr/bin/env bash
# Runs every keyboard benchmark on one binary and prints their figures.
# Usage: all.sh [BINARY] [RUNS]
set -euo pipefail
here="$(dirname "$0")"
binary="${1:-build/keywarbler}"
runs="${2:-3}"
"$here/idle_cpu.sh" "$binary" "$runs"
"$here/paste_memory.sh" "$binary" "$runs"
"$here/hangup_cpu.sh" "$binary" "$runs"
