#!/usr/bin/env bash
# Runs the real program in a private tmux terminal, captures the title screen
# and the practice screen after a few keys, and turns both into the SVG
# pictures that the README shows (docs/title.svg, docs/practice.svg). The
# terminal has 26 rows, one more than the program needs, so that the title
# screen's last line end does not scroll its first line away. The callsign
# typed, Q1W, is shaped like one but can never be issued (no country has the
# Q prefix).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tests/support/expected_screens/title_prompt.sh
. tests/support/expected_screens/title_prompt.sh
binary=${1:-build/keywarbler}
work=$(mktemp -d)
socket=$work/tmux.sock
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

tmux -S "$socket" -f /dev/null new-session -d -s pictures -x 80 -y 26 \
  "env TERM=xterm-256color LANG=C.UTF-8 $binary; sleep 600"
tmux -S "$socket" set-option -t pictures status off >/dev/null

# Polls the screen until it shows `text`, for up to two minutes.
wait_for() {
  for _ in $(seq 6000); do
    tmux -S "$socket" capture-pane -t pictures -p | grep -qF -- "$1" && return 0
    sleep 0.02
  done
  echo "screen never showed: $1" >&2
  exit 1
}

capture() {
  tmux -S "$socket" capture-pane -t pictures -p -e > "$work/$1.txt"
  scripts/screen_to_svg.py "$work/$1.txt" "docs/$1.svg" 26
}

wait_for "$TITLE_PROMPT"
capture title
tmux -S "$socket" send-keys -t pictures -l 'SOS sos'
tmux -S "$socket" send-keys -t pictures Enter
tmux -S "$socket" send-keys -t pictures -l 'CQ de Q1W, 73.'
wait_for ". ∙-∙-∙-"
capture practice
echo "wrote docs/title.svg and docs/practice.svg"
