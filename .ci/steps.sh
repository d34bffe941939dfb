# shellcheck shell=bash
# Sourced by .ci/run: steps that print their name and seconds, lanes of
# steps that run side by side in the background with their lines marked, and
# the summary of every step's seconds at the end.

ci_state="$(mktemp -d /tmp/keywarbler-ci-XXXXXX)"
ci_started=$SECONDS
lane_pids=()
lane_names=()

# step NAME COMMAND...: runs COMMAND, with a line naming the step before its
# output and one with its seconds after; returns COMMAND's status.
step() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "=== $name"
  "$@" || status=$?
  local line="$name: $((SECONDS - start)) s"
  ((status == 0)) || line+=" FAILED (exit $status)"
  echo "=== $line"
  echo "${lane:-main} | $line" >>"$ci_state/times"
  return "$status"
}

# idle COMMAND...: COMMAND at idle priority (SCHED_IDLE): it has only the
# time that no other process wants, so a build beside the tests that measure
# real time takes nothing from them.
idle() {
  chrt --idle 0 nice -n 19 "$@"
}

# lane NAME FUNCTION: runs FUNCTION (a series of steps, stopping at the first
# failure) in the background, each of its lines marked [NAME].
lane() {
  local name=$1 function=$2
  (
    lane=$name
    set +e
    (set -e; "$function") 2>&1 | sed -u "s/^/[$name] /"
    status=${PIPESTATUS[0]}
    ((status == 0)) || touch "$ci_state/failed"
    exit "$status"
  ) &
  lane_pids+=($!)
  lane_names+=("$name")
}

# done_with WHAT: tells the lanes that await WHAT that it is ready.
done_with() {
  touch "$ci_state/$1"
}

# await WHAT: waits until a lane has said done_with WHAT; fails as soon as
# any lane has failed.
await() {
  until [[ -e "$ci_state/$1" ]]; do
    if [[ -e "$ci_state/failed" ]]; then
      echo "a lane failed before $1 was ready" >&2
      return 1
    fi
    sleep 1
  done
}

# wait_lane NAME: waits for the lane NAME; fails if it failed.
wait_lane() {
  local index
  for index in "${!lane_names[@]}"; do
    if [[ "${lane_names[$index]}" == "$1" ]]; then
      wait "${lane_pids[$index]}" || { echo "failed: $1" >&2; return 1; }
    fi
  done
}

# wait_for_lanes: waits for every lane started so far; fails if any failed.
wait_for_lanes() {
  local failed=() index
  for index in "${!lane_pids[@]}"; do
    wait "${lane_pids[$index]}" || failed+=("${lane_names[$index]}")
  done
  lane_pids=() lane_names=()
  if ((${#failed[@]} > 0)); then
    echo "failed: ${failed[*]}" >&2
    return 1
  fi
}

# process_tree PID: PID and every process below it, parents first.
process_tree() {
  local child children
  echo "$1"
  children=$(cat /proc/"$1"/task/*/children 2>/dev/null) || true
  for child in $children; do process_tree "$child"; done
}

# stop_lanes: stops every lane still running (after a step failed) with all
# that it started, so that a failed run ends at once.
stop_lanes() {
  local pid trees=()
  for pid in "${lane_pids[@]}"; do
    mapfile -t -O "${#trees[@]}" trees < <(process_tree "$pid")
  done
  ((${#trees[@]} == 0)) || kill "${trees[@]}" 2>/dev/null || true
}

# summary: the seconds of every step and of the whole run, at the end of
# the run whichever way it ends.
summary() {
  stop_lanes
  echo "=== Seconds of each step (lane | step), and of the whole run:"
  cat "$ci_state/times" 2>/dev/null || true
  echo "whole run: $((SECONDS - ci_started)) s"
  rm -rf "$ci_state"
}
trap summary EXIT
