#!/usr/bin/env bash
# CPU time the program uses while it waits for a key: 10 seconds at the
# title screen, in practice and at the closing screen, over several runs
# (median). A `cat` reading the same kind of pane is the baseline of a
# program that only blocks. Usage: idle_cpu.sh [BINARY] [RUNS]
set -euo pipefail
BINARY="$(realpath "${1:-build/keywarbler}")"
RUNS="${2:-3}"
WAIT=10
# shellcheck source=bench/keyboard/session.sh
. "$(dirname "$0")/session.sh"

# idle PID: "CPU-ms wake-ups" of PID over WAIT seconds.
idle() {
  local cpu wake
  cpu="$(cpu_ms "$1")" wake="$(wakeups "$1")"
  sleep "$WAIT"
  awk -v c0="$cpu" -v c1="$(cpu_ms "$1")" -v w0="$wake" -v w1="$(wakeups "$1")" \
    'BEGIN { printf "%.3f %d", c1 - c0, w1 - w0 }'
}

# record NAME PID: appends PID's idle figures to the arrays NAME_cpu and NAME_wake.
record() {
  local figures
  figures="$(idle "$2")"
  eval "$1_cpu+=(${figures% *}) $1_wake+=(${figures#* })"
}

report() {
  local cpu wake
  eval "cpu=(\"\${$1_cpu[@]}\") wake=(\"\${$1_wake[@]}\")"
  printf '  %-30s %10s %10s   runs: %s\n' "$2" "$(median "${cpu[@]}")" "$(median "${wake[@]}")" \
    "${cpu[*]}"
}

# shellcheck disable=SC2034  # filled and read through record's and report's eval
title_cpu=() title_wake=() practice_cpu=() practice_wake=() closing_cpu=() closing_wake=()
# shellcheck disable=SC2034  # the same
cat_cpu=() cat_wake=()
for _ in $(seq "$RUNS"); do
  # shellcheck disable=SC2119  # no wrapper
  start_program
  wait_for "screen_has '$TITLE_PROMPT'"
  record title "$PID"
  tm send-keys -t b -l '!'
  wait_for 'screen_has "Press Esc to quit."'
  record practice "$PID"
  tm send-keys -t b Escape
  wait_for 'screen_has "If you use this program"'
  record closing "$PID"
  tm send-keys -t b x

  tm kill-server 2>/dev/null || true
  tm new-session -d -s b -x 80 -y 25 "exec cat"
  record cat "$(tm display-message -p -t b '#{pane_pid}')"
done

echo "While waiting ${WAIT} s for a key, median of $RUNS runs:"
printf '  %-30s %10s %10s\n' "" "CPU ms" "wake-ups"
report title "title screen"
report practice "practice"
report closing "closing screen"
report cat "baseline: cat reading a pane"
