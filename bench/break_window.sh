#!/usr/bin/env bash
# Ctrl-Break in the look-ahead before a key typed ahead: the program in a
# tmux pane, "00" typed at once (a zero is shown first and lasts 3.3 s), and
# Ctrl-\ sent AIM seconds (3.0) after the first zero's form is seen. The form
# is drawn when its moment is heard and seen a poll later, so the key lands
# some 0.1 to 0.2 s later than AIM after the zero's moment: in the last 0.2 s
# of its closing gap, where the program has already begun keying the second
# zero ahead of the clock (set AIM to move it). Per run: the keyed row as the
# program left it, its exit status, and the time from the key to the
# process's end; then how often each ending came and the median time. A
# break that lands before the second zero's first moment should end with
# "0 ----- ^C" a fraction of a second later. With SOUND=1 the program plays
# to a private PulseAudio with a null sink (the end-to-end harness's, see
# private_pulseaudio.sh), recorded from its monitor, and
# each run also says how many tones were heard (five dashes a zero).
# Usage: break_window.sh [BINARY] [RUNS]
set -uo pipefail
# shellcheck source=bench/private_pulseaudio.sh
source "$(dirname "$0")/private_pulseaudio.sh"
# shellcheck source=tests/support/expected_screens/title_prompt.sh
source "$(dirname "$0")/../tests/support/expected_screens/title_prompt.sh"
BINARY="$(realpath "${1:-build/keywarbler}")"
RUNS="${2:-10}"
AIM="${AIM:-3.0}"

DIR="$(mktemp -d /tmp/keywarbler-break-XXXXXX)"
SOCKET="$DIR/sock"
PA_PID=""
cleanup() {
  tmux -S "$SOCKET" kill-server 2>/dev/null
  stop_private_pulseaudio
  rm -rf "$DIR"
}
trap cleanup EXIT
if [ -n "${SOUND:-}" ]; then
  chmod 700 "$DIR"
  start_private_pulseaudio "$DIR"
fi

# The tones in a recording (16-bit mono at 48 kHz): each run of 1 ms blocks
# above a quarter of the loudest, gaps under 20 ms bridged.
count_tones() {
  python3 - "$1" <<'PY'
import array, sys
samples = array.array("h", open(sys.argv[1], "rb").read())
blocks = [max(map(abs, samples[i:i + 48]), default=0) for i in range(0, len(samples), 48)]
loud = max(blocks, default=0) / 4
tones, quiet, inside = 0, 0, False
for level in blocks:
    if level > loud and loud > 0:
        if not inside:
            tones += 1
        inside, quiet = True, 0
    elif inside:
        quiet += 1
        inside = quiet < 20
print(tones)
PY
}

tm() { tmux -S "$SOCKET" -f /dev/null "$@"; }
row() { tm capture-pane -p -t b 2>/dev/null | sed -n "$(($1 + 1))p" | sed 's/ *$//'; }
screen_has() { tm capture-pane -p -t b 2>/dev/null | grep -qF -- "$1"; }
wait_until() { for _ in $(seq 1000); do eval "$1" && return 0; sleep 0.005; done; return 1; }
now() { date +%s.%N; }

times=()
endings=()
for run in $(seq "$RUNS"); do
  tm kill-server 2>/dev/null
  SOCKET="$DIR/sock$run"
  tm new-session -d -s b -x 80 -y 25 "$BINARY; echo EXIT=\$?; sleep 60"
  wait_until "screen_has '$TITLE_PROMPT'" || { echo "run $run: no title"; continue; }
  tm send-keys -t b -l '!'
  wait_until 'screen_has "Press Esc to quit."' || { echo "run $run: no practice"; continue; }
  if [ -n "${SOUND:-}" ]; then
    parec -d cap.monitor --format=s16le --rate=48000 --channels=1 --raw >"$DIR/rec" &
    REC_PID=$!
    sleep 0.3
  fi
  tm send-keys -t b -l '00'
  # shellcheck disable=SC2016  # expanded by wait_until's eval, at each look
  wait_until '[ "$(row 5)" = "0 -----" ]' || { echo "run $run: no first form"; continue; }
  seen=$(now)
  sleep "$(echo "$seen + $AIM - $(now)" | bc -l | sed 's/^-.*/0/')"
  sent=$(now)
  tm send-keys -t b -H 1c
  wait_until 'screen_has "EXIT="' || { echo "run $run: no end"; continue; }
  ended=$(now)
  status=$(tm capture-pane -p -t b | grep -o 'EXIT=[0-9]*')
  ending="$(row 5) ($status)"
  if [ -n "${SOUND:-}" ]; then
    sleep 0.3
    kill "$REC_PID"
    wait "$REC_PID" 2>/dev/null
    ending="$ending, $(count_tones "$DIR/rec") tones"
  fi
  took=$(echo "$ended - $sent" | bc -l)
  printf 'run %2d: %-38s %.2f s\n' "$run" "$ending" "$took"
  times+=("$took")
  endings+=("$ending")
done
printf '%s\n' "${endings[@]}" | sort | uniq -c
printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
  if (NR) printf "median key to end: %.2f s over %d runs\n", (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2), NR }'
