# shellcheck shell=bash
# Sourced by the benchmark scripts: start_private_pulseaudio DIR starts the
# end-to-end harness's private PulseAudio (tests/e2e/harness/sound_server.cc,
# through its private_sound_server beside the tests of BINARY's build, or
# the one PRIVATE_SOUND_SERVER names): one null sink "cap" (48 kHz mono)
# whose monitor can be recorded, nothing that autospawns or reaches another
# server. It exports what a client needs to reach it, sets PA_PID to the
# server's process and returns once the server answers. stop_private_pulseaudio
# stops it (and lets a stopped server go on first); so does this shell's end.
start_private_pulseaudio() {
  local dir="$1"
  local tool="${PRIVATE_SOUND_SERVER:-$(dirname "$BINARY")/tests/private_sound_server}"
  mkfifo "$dir/sound-server.in"
  "$tool" --route pulseaudio <"$dir/sound-server.in" >"$dir/sound-server.env" \
    2>"$dir/sound-server.log" &
  SOUND_SERVER_PID=$!
  # Held open until stop_private_pulseaudio or this shell's end: the server
  # lives while it is.
  exec {SOUND_SERVER_INPUT}>"$dir/sound-server.in"
  for _ in $(seq 300); do
    grep -qx '' "$dir/sound-server.env" 2>/dev/null && break
    kill -0 "$SOUND_SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  local name value
  while IFS='=' read -r name value; do
    [ -n "$name" ] && export "$name=$value"
  done <"$dir/sound-server.env"
  [ -n "${SOUND_SERVER_PIDS:-}" ] || cat "$dir/sound-server.log" >&2
  # shellcheck disable=SC2034  # for the script that sourced this
  PA_PID="${SOUND_SERVER_PIDS%% *}"
}

stop_private_pulseaudio() {
  [ -n "${PA_PID:-}" ] && kill -CONT "$PA_PID" 2>/dev/null
  [ -n "${SOUND_SERVER_INPUT:-}" ] && exec {SOUND_SERVER_INPUT}>&-
  [ -n "${SOUND_SERVER_PID:-}" ] && wait "$SOUND_SERVER_PID" 2>/dev/null
  SOUND_SERVER_INPUT="" SOUND_SERVER_PID="" PA_PID=""
}
