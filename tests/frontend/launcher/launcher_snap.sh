#!/usr/bin/env bash
# Runs the program under the current X display with its launcher: waits
# until the frame dump holds a frame, lets the page settle for SNAP_FRAMES
# more dumped frames (3), keeps the newest frame as snap.ppm beside the log,
# waits (when SNAP_UNTIL is set) for that text in the log, and then asks the
# program to stop as closing the window would. Writes the log to LOG and the
# exit code to LOG.code. Each wait is for 60 s at most.
#
#   launcher_snap.sh LOG DUMP PROGRAM [ARGS...]
#   SNAP_FRAMES  frames dumped after the first before the snapshot (3)
#   SNAP_UNTIL   a text to wait for in the log before the stop
#   SNAP_FILE, SNAP_FILE_BYTES  a file (the sound SDL's disk driver writes)
#                to wait for until it holds that many bytes, before the stop
set -u
log=$1
dump=$2
shift 2
"$@" >"$log" 2>&1 &
pid=$!

wait_for() {
  for _ in $(seq 1 600); do
    eval "$1" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Only whole frames: the dump writes each as a ".tmp" file first.
frames() { ls "$dump" | grep '\.ppm$' | sort; }

if wait_for '[ "$(frames | wc -l)" -gt "${SNAP_FRAMES:-3}" ]'; then
  newest=$(frames | tail -n 1)
  cp "$dump/$newest" "$(dirname "$log")/snap.ppm"
  if [ -n "${SNAP_UNTIL:-}" ]; then wait_for 'grep -qF -- "$SNAP_UNTIL" "$log"'; fi
  if [ -n "${SNAP_FILE:-}" ]; then
    wait_for '[ "$(stat -c %s "$SNAP_FILE" 2>/dev/null || echo 0)" -ge "$SNAP_FILE_BYTES" ]'
  fi
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
echo $? >"$log.code"
