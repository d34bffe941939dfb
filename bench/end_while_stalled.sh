#!/usr/bin/env bash
# How long the program takes to end while its sound server does not answer:
# a private PulseAudio with a null sink, the program in a tmux pane playing
# to it, the server stopped (SIGSTOP) once the stream has settled and a dash
# has sounded, then Ctrl-\ or SIGINT; the time from the key (or signal) to the
# process's end, and whether line mode and echo came back. With NOSTOP=1 the
# server keeps running: the healthy end, for comparison. A run that has not
# ended after LIMIT seconds (10) counts as a hang.
# Usage: end_while_stalled.sh [BINARY] [RUNS]
set -uo pipefail
# shellcheck source=bench/private_pulseaudio.sh
source "$(dirname "$0")/private_pulseaudio.sh"
# shellcheck source=tests/support/expected_screens/title_prompt.sh
source "$(dirname "$0")/../tests/support/expected_screens/title_prompt.sh"
BINARY="$(realpath "${1:-build/keywarbler}")"
RUNS="${2:-5}"
LIMIT="${LIMIT:-10}"

DIR="$(mktemp -d /tmp/keywarbler-stall-XXXXXX)"
chmod 700 "$DIR"
PA_PID=""
cleanup() {
  tmux -S "$DIR/sock" kill-server 2>/dev/null
  stop_private_pulseaudio
  rm -rf "$DIR"
}
trap cleanup EXIT
start_private_pulseaudio "$DIR"

tm() { tmux -S "$DIR/sock" -f /dev/null "$@"; }
screen_has() { tm capture-pane -p -t b 2>/dev/null | grep -qF -- "$1"; }
wait_until() { for _ in $(seq 300); do eval "$1" && return 0; sleep 0.02; done; return 1; }
now() { date +%s.%N; }

# one_run HOW: prints "SECONDS MODES" (MODES: "restored" or "raw"), or
# "hang raw" when the program did not end within LIMIT seconds.
one_run() {
  tm kill-server 2>/dev/null
  # shellcheck disable=SC2016  # expanded by wait_until's eval, at each look
  wait_until '[ ! -S "$DIR/sock" ]'
  rm -f "$DIR/pid"
  tm new-session -d -s b -x 80 -y 25 \
    "sh -c 'echo \$\$ >$DIR/pid; exec env TERM=tmux-256color LANG=C.UTF-8 $BINARY 2>$DIR/err'; sleep 100000"
  tm set-option -t b status off >/dev/null
  wait_until "screen_has '$TITLE_PROMPT'" || { echo "no-title -"; return; }
  local pid
  pid="$(cat "$DIR/pid")"
  tm send-keys -t b -l T
  # shellcheck disable=SC2016  # expanded by wait_until's eval, at each look
  wait_until '[ -n "$(pactl list short sink-inputs)" ]'
  sleep 1.5
  [ -z "${NOSTOP:-}" ] && kill -STOP "$PA_PID" && sleep 1.5
  local start
  if [ "$1" = sigint ]; then
    start="$(now)"
    kill -INT "$pid"
  else
    tm send-keys -t b -H 1c
    start="$(now)"
  fi
  local deadline=$(( ${start%.*} + LIMIT )) end=""
  while [ "$(date +%s)" -lt "$deadline" ]; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ]; then
      end="$(now)"
      break
    fi
    sleep 0.002
  done
  local tty modes=raw
  tty="$(tm display-message -p -t b '#{pane_tty}')"
  stty -F "$tty" -a | tr ' ' '\n' | grep -qx icanon && stty -F "$tty" -a | tr ' ' '\n' | grep -qx echo &&
    modes=restored
  [ -z "${NOSTOP:-}" ] && kill -CONT "$PA_PID"
  if [ -z "$end" ]; then
    echo "hang $modes"
    kill -KILL "$pid" 2>/dev/null
  else
    echo "$(echo "$end - $start" | bc) $modes"
  fi
  sleep 0.5
}

for how in ctrl-backslash sigint; do
  times=() hangs=0 raw=0 lost=0
  for _ in $(seq "$RUNS"); do
    read -r seconds modes < <(one_run "$how")
    [ "$modes" = raw ] && raw=$((raw + 1))
    case "$seconds" in
      hang) hangs=$((hangs + 1)) ;;
      no-title) lost=$((lost + 1)) ;;
      *) times+=("$seconds") ;;
    esac
  done
  median="$(printf '%s\n' "${times[@]}" | grep . | sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "-"}')"
  all="$(printf '%s ' "${times[@]}")"
  printf '%-15s %s runs: median end %s s (%s), %d not ended in %d s, %d left the terminal raw%s\n' \
    "$how" "$RUNS" "$median" "${all% }" "$hangs" "$LIMIT" "$raw" \
    "$([ "$lost" -gt 0 ] && echo ", $lost lost (no title: tmux or the program did not start)")"
done
