# shellcheck shell=bash
# Shell helpers for the keyboard benchmarks: the program in a pane of a
# private tmux server (own socket in a temporary folder, no configuration),
# its process id, and polling. Source it; set BINARY first.

# shellcheck source=tests/support/expected_screens/title_prompt.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/expected_screens/title_prompt.sh"

BENCH_DIR="$(mktemp -d /tmp/keywarbler-bench-XXXXXX)"
SOCKET="$BENCH_DIR/sock"
trap 'tmux -S "$SOCKET" kill-server 2>/dev/null; rm -rf "$BENCH_DIR"' EXIT

tm() { tmux -S "$SOCKET" -f /dev/null "$@"; }

# start_program [WRAPPER...]: runs the program (behind WRAPPER, e.g.
# /usr/bin/time -v -o FILE) in a fresh 80x25 pane and waits for its pid.
start_program() {
  tm kill-server 2>/dev/null || true
  rm -f "$BENCH_DIR/pid"
  cat >"$BENCH_DIR/run.sh" <<SCRIPT
export TERM=tmux-256color LANG=C.UTF-8
echo \$\$ >"$BENCH_DIR/shell.pid"
$* "$BINARY"
exec sleep 100000
SCRIPT
  tm new-session -d -s b -x 80 -y 25 "sh $BENCH_DIR/run.sh"
  tm set-option -t b status off >/dev/null
  # shellcheck disable=SC2016  # expanded by wait_for's eval, at each look
  wait_for 'pgrep -x keywarbler -P "$(program_parent)" >/dev/null'
  # shellcheck disable=SC2034  # for the script that sourced this
  PID="$(pgrep -x keywarbler -P "$(program_parent)")"
}

# The process whose child the program is: the pane's shell, or the wrapper.
program_parent() {
  local shell wrapper
  shell="$(cat "$BENCH_DIR/shell.pid" 2>/dev/null)" || return 0
  wrapper="$(pgrep -P "$shell" -x time || true)"
  echo "${wrapper:-$shell}"
}

# wait_for CONDITION [SECONDS]: polls the shell condition every 20 ms.
wait_for() {
  local limit=$(( ${2:-20} * 50 )) i=0
  until eval "$1"; do
    i=$((i + 1))
    if [ "$i" -ge "$limit" ]; then echo "timed out waiting for: $1" >&2; exit 1; fi
    sleep 0.02
  done
}

screen_has() { tm capture-pane -p -t b | grep -F -- "$1" >/dev/null; }

# CPU milliseconds that process $1 has used so far, all its threads, from
# the scheduler's nanosecond counts.
cpu_ms() {
  { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } |
    awk '{ ns += $1 } END { printf "%.3f", ns / 1e6 }'
}

# How often the threads of process $1 have been woken so far (context
# switches, voluntary and not).
wakeups() {
  { cat /proc/"$1"/task/*/status 2>/dev/null || true; } |
    awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

# The median of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
