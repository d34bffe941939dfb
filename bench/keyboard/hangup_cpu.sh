#!/usr/bin/env bash
# CPU time the program uses between losing its terminal and ending: the
# pane is closed while a character is being keyed (with SIGHUP ignored, so
# that the program learns of it only from the terminal), and the program
# must sit out the character without spinning on the dead terminal before
# it ends. Several runs, medians. Usage: hangup_cpu.sh [BINARY] [RUNS]
set -euo pipefail
BINARY="$(realpath "${1:-build/keywarbler}")"
RUNS="${2:-3}"
# shellcheck source=bench/keyboard/session.sh
. "$(dirname "$0")/session.sh"

now_ms() { date +%s%3N; }

cpu=() lasted=()
for _ in $(seq "$RUNS"); do
  start_program "trap '' HUP;"
  wait_for "screen_has '$TITLE_PROMPT'"
  tm send-keys -t b -l '!'
  wait_for 'screen_has "Press Esc to quit."'
  tm send-keys -t b -l '0'
  wait_for 'screen_has "0 -----"'
  before="$(cpu_ms "$PID")" last="$before" start="$(now_ms)"
  tm kill-server
  # Sample until the process has ended; a sample taken as it vanishes
  # reads as less and is not kept.
  while :; do
    state="$(awk '{ sub(/^.*\) /, ""); print $1 }' "/proc/$PID/stat" 2>/dev/null || true)"
    if [ -z "$state" ] || [ "$state" = Z ]; then break; fi
    sample="$(cpu_ms "$PID")"
    if awk -v s="$sample" -v l="$last" 'BEGIN { exit !(s > l) }'; then last="$sample"; fi
    sleep 0.02
  done
  cpu+=("$(awk -v a="$last" -v b="$before" 'BEGIN { printf "%.3f", a - b }')")
  lasted+=("$(($(now_ms) - start))")
done

echo "Pane closed while 0 (3.3 s) is keyed, SIGHUP ignored, median of $RUNS runs:"
printf '  %-36s %9s   runs: %s\n' "CPU ms from the hang-up to the end" "$(median "${cpu[@]}")" \
  "${cpu[*]}" "ms from the hang-up to the end" "$(median "${lasted[@]}")" "${lasted[*]}"
