#!/usr/bin/env bash
# Runs the program under the current X display the way a user does: starts
# it, waits for the demo to start, optionally holds a key down in its window
# (xdotool), waits for a line of its log, and then asks it to stop as
# closing the window would (a termination request). Writes the log to LOG and
# the exit code to LOG.code.
#
#   live_run.sh LOG PROGRAM [ARGS...]
#   LIVE_KEY      a key (xdotool's name) held down for LIVE_HOLD seconds (0.5)
#   LIVE_UNTIL    a text to wait for in the log before the stop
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
#                 (N from 0); the first step waits until LIVE_DUMP holds
#                 three frames, so that the game has presented long enough
#                 to settle its aspect
#   LIVE_DUMP_AFTER a text of the log (the gamepad driver program's
#                 "[pad-driver] attached"): the FIFO dump (KV_FIFO_DUMP)
#                 goes through a named pipe, whose opening holds the game at
#                 its first GX command until the text is there, so that every
#                 frame dumped comes after it; the gamepad driver program is
#                 then not told to wait for the start, and the stop comes
#                 once the dump holds LIVE_DUMP_FRAMES presents (12)
# Once the demo has started, LOG.started is made (the gamepad driver program
# may wait for it). Each wait is for something the program does, for
# LIVE_WAIT seconds (120) at most: a loaded machine may take long, but the
# run always ends.
set -u
log=$1
shift
dump=
if [ -n "${LIVE_DUMP_AFTER:-}" ]; then
  dump=${KV_FIFO_DUMP:?LIVE_DUMP_AFTER needs KV_FIFO_DUMP}
  rm -f "$dump" "$dump.pipe"
  mkfifo "$dump.pipe"
  export KV_FIFO_DUMP=$dump.pipe
  unset KV_TEST_PAD_WAIT_FOR
fi
"$@" >"$log" 2>&1 &
pid=$!

slow() { awk -v s="$1" -v k="${LIVE_SLOW:-1}" 'BEGIN { print s * k }'; }

# Succeeds once the command given does; fails when the program has ended or
# LIVE_WAIT seconds went by first.
wait_until() {
  local deadline=$((SECONDS + ${LIVE_WAIT:-120}))
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || return 1
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}
in_log() { grep -qF -- "$1" "$log"; }
wait_for() { wait_until in_log "$1"; }
dumped_frames() { ls "$LIVE_DUMP" 2>/dev/null | grep '\.ppm$' | sort; }
newest_frame() { dumped_frames | tail -n 1; }
three_frames_dumped() { [ "$(dumped_frames | wc -l)" -ge 3 ]; }
two_frames_after_keyed() { [ "$(dumped_frames | awk -v k="$keyed" '$0 > k' | wc -l)" -ge 2 ]; }
dump_copied() { ! kill -0 "$copy" 2>/dev/null; }
presents_dumped() { dump_copied || [ "$(grep -c '^---- present' "$dump")" -ge "${LIVE_DUMP_FRAMES:-12}" ]; }

copy=
if [ -n "$dump" ]; then
  # The pipe is read whether or not the text came, so that the game is never
  # held for good.
  wait_for "$LIVE_DUMP_AFTER"
  cat "$dump.pipe" >"$dump" &
  copy=$!
fi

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
    wait_until three_frames_dumped
    n=0
    IFS='|' read -r -a steps <<<"$LIVE_STEPS"
    for step in "${steps[@]}"; do
      for key in $step; do
        xdotool key --window "$window" "$key"
        sleep "$(slow 0.3)"
      done
      # A loaded machine may present fewer frames in the settle time than the
      # dump's step: wait until two frames newer than the last key's have
      # been dumped, so the snapshot shows what the keys did.
      keyed=$(newest_frame)
      sleep "$(slow "${LIVE_SETTLE:-2}")"
      wait_until two_frames_after_keyed
      newest=$(newest_frame)
      [ -n "$newest" ] && cp "$LIVE_DUMP/$newest" "$log.snap-$n.ppm"
      n=$((n + 1))
    done
  fi
  if [ -n "${LIVE_UNTIL:-}" ]; then wait_for "$LIVE_UNTIL"; fi
  if [ -n "$copy" ]; then wait_until presents_dumped; fi
  sleep "$(slow "${LIVE_LINGER:-0.5}")"
  if [ -n "${LIVE_GEOMETRY:-}" ]; then
    window=$(xdotool search --sync --name '^Kaelvane$' | head -n 1)
    xdotool getwindowgeometry --shell "$window" >"$LIVE_GEOMETRY"
    xdotool getdisplaygeometry --shell >"$LIVE_GEOMETRY.screen"
  fi
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
code=$?
if [ -n "$copy" ]; then
  # The copy ends with the program's end of the pipe; it still waits for
  # that end only when the program never opened it.
  for _ in $(seq 1 100); do
    dump_copied && break
    sleep 0.1
  done
  kill "$copy" 2>/dev/null
  wait "$copy" 2>/dev/null
  rm -f "$dump.pipe"
fi
echo $code >"$log.code"
