#!/usr/bin/env bash
# Runs the program under the current X display and walks its pages with
# keys, as a user would: starts it, waits for the demo to start, then for
# each step of PAGES_STEPS ("Escape Down Return ...", a "|" ending a step)
# taps its keys in the window (xdotool), lets the page settle and keeps the
# newest frame the frame dump wrote as snap-N.ppm; at the end asks the
# program to stop as closing the window would. Writes the log to LOG and the
# exit code to LOG.code.
#
#   pages_run.sh LOG DUMP PROGRAM [ARGS...]
#   PAGES_STEPS   the steps
#   PAGES_SETTLE  seconds a page is given to settle after a step (2)
set -u
log=$1
dump=$2
shift 2
"$@" >"$log" 2>&1 &
pid=$!

wait_for() {
  for _ in $(seq 1 600); do
    grep -qF -- "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

if wait_for "demo: started"; then
  window=$(xdotool search --sync --name '^Kaelvane' | head -n 1)
  xdotool windowfocus --sync "$window"
  sleep "${PAGES_SETTLE:-2}"
  n=0
  IFS='|' read -r -a steps <<<"${PAGES_STEPS:-}"
  for step in "${steps[@]}"; do
    for key in $step; do
      xdotool key --window "$window" "$key"
      sleep 0.3
    done
    sleep "${PAGES_SETTLE:-2}"
    newest=$(ls "$dump" | sort | tail -n 1)
    [ -n "$newest" ] && cp "$dump/$newest" "$(dirname "$log")/snap-$n.ppm"
    n=$((n + 1))
  done
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
echo $? >"$log.code"
