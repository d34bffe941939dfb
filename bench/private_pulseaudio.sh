# shellcheck shell=bash
# Sourced by the benchmark scripts: start_private_pulseaudio DIR starts a
# PulseAudio of their own in DIR, with one null sink "cap" (48 kHz mono)
# whose monitor can be recorded, and nothing that autospawns or reaches
# another server. It exports what a client needs to reach it, sets PA_PID
# and returns once the server answers (or after 10 s).
start_private_pulseaudio() {
  local dir="$1"
  echo "autospawn = no" >"$dir/client.conf"
  export XDG_RUNTIME_DIR="$dir" PULSE_CLIENTCONFIG="$dir/client.conf"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=cap rate=48000 channels=1 norewinds=1" >"$dir/pa.log" 2>&1 &
  # shellcheck disable=SC2034  # for the script that sourced this
  PA_PID=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
}
