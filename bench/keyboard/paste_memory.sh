#!/usr/bin/env bash
# Memory while a 100,000-byte paste is keyed: the paste is pasted at the
# title screen, the program reads (queues) all of it and starts keying; its
# resident memory is taken at the title, once the paste is queued, and after
# some seconds of keying, and /usr/bin/time -v gives the peak once Ctrl-\
# ends the run. A run without the paste is the baseline. Several runs,
# medians. Usage: paste_memory.sh [BINARY] [RUNS] [BYTES]
set -euo pipefail
BINARY="$(realpath "${1:-build/keywarbler}")"
RUNS="${2:-3}"
BYTES="${3:-100000}"
KEYING_SECONDS=5
# shellcheck source=bench/keyboard/session.sh
. "$(dirname "$0")/session.sh"

paste="$BENCH_DIR/paste.txt"
(set +o pipefail; yes 'the quick brown fox jumps over the lazy dog' | tr '\n' ' ' | head -c "$BYTES" >"$paste")

kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
read_bytes() { awk '$1 == "rchar:" { print $2 }' "/proc/$1/io"; }
now_ms() { date +%s%3N; }

# one_run WITH_PASTE: prints "title-RSS queued-RSS keying-RSS peak-RSS queue-ms" in kB.
one_run() {
  start_program /usr/bin/time -v -o "$BENCH_DIR/time.txt"
  wait_for "screen_has '$TITLE_PROMPT'"
  local title queued keying read0 start end
  title="$(kb "$PID" VmRSS)"
  queued="$title" keying="$title" start="$(now_ms)" end="$start"
  if [ "$1" = yes ]; then
    # shellcheck disable=SC2034  # read by wait_for's eval below
    read0="$(read_bytes "$PID")"
    tm load-buffer "$paste"
    tm paste-buffer -t b
    # shellcheck disable=SC2016  # expanded by wait_for's eval, at each look
    wait_for '[ $(( $(read_bytes "$PID") - read0 )) -ge "$BYTES" ]' 60
    end="$(now_ms)"
    queued="$(kb "$PID" VmRSS)"
    sleep "$KEYING_SECONDS"
    keying="$(kb "$PID" VmRSS)"
    tm capture-pane -p -t b | sed -n 6p | cut -c1-60 >"$BENCH_DIR/keyed.txt"
  fi
  tm send-keys -t b -H 1c
  # shellcheck disable=SC2016  # expanded by wait_for's eval, at each look
  wait_for '[ -s "$BENCH_DIR/time.txt" ]'
  local peak
  peak="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$BENCH_DIR/time.txt")"
  echo "$title $queued $keying $peak $((end - start))"
}

base_peak=() title=() queued=() keying=() peak=() queue_ms=()
for _ in $(seq "$RUNS"); do
  read -r _ _ _ p _ <<<"$(one_run no)"
  base_peak+=("$p")
  read -r t q k p ms <<<"$(one_run yes)"
  title+=("$t") queued+=("$q") keying+=("$k") peak+=("$p") queue_ms+=("$ms")
done

echo "A paste of $BYTES bytes at the title screen, median of $RUNS runs (kB):"
printf '  %-44s %8s   runs: %s\n' \
  "resident at the title" "$(median "${title[@]}")" "${title[*]}" \
  "resident once the paste is queued" "$(median "${queued[@]}")" "${queued[*]}" \
  "resident after ${KEYING_SECONDS} s of keying" "$(median "${keying[@]}")" "${keying[*]}" \
  "peak (time -v), paste run" "$(median "${peak[@]}")" "${peak[*]}" \
  "peak (time -v), baseline run without paste" "$(median "${base_peak[@]}")" "${base_peak[*]}"
awk -v p="$(median "${peak[@]}")" -v b="$(median "${base_peak[@]}")" \
  'BEGIN { printf "  %-44s %8.3f\n", "peak ratio, paste / baseline", p / b }'
printf '  %-44s %8s   runs: %s\n' "ms until the whole paste was read" \
  "$(median "${queue_ms[@]}")" "${queue_ms[*]}"
echo "  keyed row after ${KEYING_SECONDS} s: $(cat "$BENCH_DIR/keyed.txt")"
