#!/usr/bin/env bash
# Runs the program under the current X display the way a user does: starts
# it, waits for the demo to start, optionally holds a key down in its window
# (xdotool), waits for a line of its log, and then asks it to stop as
# closing the window would (a termination request). Writes the log to LOG and
# the exit code to LOG.code.
#
#   live_run.sh LOG PROGRAM [ARGS...]
#   LIVE_KEY      a key (xdotool's name) held down for LIVE_HOLD seconds (0.5)
#   LIVE_UNTIL    a text to wait for in the log before the stop (60 s at most)
#   LIVE_LINGER   seconds the program runs on before the stop (0.5)
#   LIVE_SLOW     how many times slower the program runs than a plain build
#                 (1): the hold and the linger are that many times longer
#   LIVE_GEOMETRY a file to write the window's place and size to, and
#                 LIVE_GEOMETRY.screen the screen's size (xdotool's shell
#                 lines), just before the stop
#   LIVE_STEPS    steps of keys tapped in the window ("Escape|Down Return",
#                 a "|" ending a step); after each, once LIVE_SETTLE seconds
#                 (2) went by and two more frames were dumped, the newest
#                 frame in the LIVE_DUMP folder is kept as LOG.snap-N.ppm
#                 (N from 0); the first step waits
#                 (60 s at most) until LIVE_DUMP holds three frames, so that
#                 the game has presented long enough to settle its aspect
# Once the demo has started, LOG.started is made (the gamepad driver program
# may wait for it).
set -u
log=$1
shift
"$@" >"$log" 2>&1 &
pid=$!

slow() { awk -v s="$1" -v k="${LIVE_SLOW:-1}" 'BEGIN { print s * k }'; }

wait_for() {
  for _ in $(seq 1 600); do
    grep -qF -- "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

if wait_for "demo: started"; then
  : >"$log.started"
  if [ -n "${LIVE_KEY:-}" ]; then
    window=$(xdotool search --sync --name '^Kaelvane$' | head -n 1)
    xdotool windowfocus --sync "$window"
    xdotool keydown "$LIVE_KEY"
    sleep "$(slow "${LIVE_HOLD:-0.5}")"
    xdotool keyup "$LIVE_KEY"
  fi
  if [ -n "${LIVE_STEPS:-}" ]; then
    window=$(xdotool search --sync --name '^Kaelvane' | head -n 1)
    xdotool windowfocus --sync "$window"
    sleep "$(slow "${LIVE_SETTLE:-2}")"
    for _ in $(seq 1 600); do
      [ "$(ls "$LIVE_DUMP" | grep -c '\.ppm$')" -ge 3 ] && break
      sleep 0.1
    done
    n=0
    IFS='|' read -r -a steps <<<"$LIVE_STEPS"
    newest_frame() { ls "$LIVE_DUMP" | grep '\.ppm$' | sort | tail -n 1; }
    for step in "${steps[@]}"; do
      for key in $step; do
        xdotool key --window "$window" "$key"
        sleep "$(slow 0.3)"
      done
      # A loaded machine may present fewer frames in the settle time than the
      # dump's step: wait (30 s at most) until two frames newer than the
      # last key's have been dumped, so the snapshot shows what the keys did.
      keyed=$(newest_frame)
      sleep "$(slow "${LIVE_SETTLE:-2}")"
      for _ in $(seq 1 300); do
        [ "$(ls "$LIVE_DUMP" | grep '\.ppm$' | sort | awk -v k="$keyed" '$0 > k' | wc -l)" -ge 2 ] && break
        sleep 0.1
      done
      newest=$(newest_frame)
      [ -n "$newest" ] && cp "$LIVE_DUMP/$newest" "$log.snap-$n.ppm"
      n=$((n + 1))
    done
  fi
  if [ -n "${LIVE_UNTIL:-}" ]; then wait_for "$LIVE_UNTIL"; fi
  sleep "$(slow "${LIVE_LINGER:-0.5}")"
  if [ -n "${LIVE_GEOMETRY:-}" ]; then
    window=$(xdotool search --sync --name '^Kaelvane$' | head -n 1)
    xdotool getwindowgeometry --shell "$window" >"$LIVE_GEOMETRY"
    xdotool getdisplaygeometry --shell >"$LIVE_GEOMETRY.screen"
  fi
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
echo $? >"$log.code"
