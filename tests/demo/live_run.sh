#!/usr/bin/env bash
# Runs the program under the current X display the way a user does: starts
# it, waits for the demo to start, optionally holds a key down in its window
# (xdotool), waits for a line of its log, and then asks it to stop as
# closing the window would (a termination request). Writes the log to LOG and
# the exit code to LOG.code.
#
#   live_run.sh LOG PROGRAM [ARGS...]
#   LIVE_KEY      a key (xdotool's name) held down in the window until the
#                 game has presented LIVE_HOLD_FRAMES frames (8) since it
#                 went down and LIVE_HOLD_UNTIL (a text) is in the log
#   LIVE_UNTIL    a text to wait for in the log before the stop
#   LIVE_UNTIL_FRAMES  once LIVE_UNTIL's text is there, wait until this many
#                 frames newer than the newest one then were dumped in
#                 LIVE_DUMP, and keep the newest as LOG.until.ppm
#   LIVE_SOUND    a file the sound goes to (SDL's disk driver): before the
#                 stop, wait until it holds 8 KB with a sound in them, or
#                 LIVE_SILENCE bytes (256 KB, two seconds) of silence
#   LIVE_FRAMES   frames the game presents after all that before the stop (2)
#   LIVE_GEOMETRY a file to write the window's place and size to, and
#                 LIVE_GEOMETRY.screen the screen's size (xdotool's shell
#                 lines), just before the stop
#   LIVE_STEPS    steps of keys tapped in the window ("Escape|Down Return",
#                 a "|" ending a step; "size=WxH" resizes the window instead
#                 of tapping a key; "hold=KEY" holds the key down for two
#                 dumped frames, so that a program reading the keyboard's
#                 state once a frame sees it down; "wait" waits for the text
#                 LIVE_STEP_WAIT in the log); after each, once two more frames were
#                 dumped, the newest frame in the LIVE_DUMP folder is kept as
#                 LOG.snap-N.ppm (N from 0); the first step waits until
#                 LIVE_DUMP holds three frames, so that the game has presented
#                 long enough to settle its aspect; the keys of a step go
#                 one a dumped frame, as a hand taps them, a resize goes on
#                 once a frame of the new size is dumped, and "frames=N"
#                 waits for N more dumped frames
#   LIVE_DUMP_AFTER a text of the log (the gamepad driver program's
#                 "[pad-driver] attached"): the FIFO dump (KV_FIFO_DUMP)
#                 goes through a named pipe, whose opening holds the game at
#                 its first GX command until the text is there, so that every
#                 frame dumped comes after it; the gamepad driver program is
#                 then not told to wait for the start, and the stop comes
#                 once the dump holds LIVE_DUMP_FRAMES presents (12)
# The frames the game presents are counted in its FIFO dump (KV_FIFO_DUMP),
# which ends early on a long run ("---- limit"): a wait for frames ends
# there too. Once the demo has started, LOG.started is made (the gamepad
# driver program may wait for it). Each wait is for something the program
# does, for LIVE_WAIT seconds (120) at most: a loaded machine may take long,
# but the run always ends.
set -u
log=$1
shift
dump=${KV_FIFO_DUMP:-}
piped=
if [ -n "${LIVE_DUMP_AFTER:-}" ]; then
  dump=${KV_FIFO_DUMP:?LIVE_DUMP_AFTER needs KV_FIFO_DUMP}
  piped=$dump.pipe
  rm -f "$dump" "$piped"
  mkfifo "$piped"
  export KV_FIFO_DUMP=$piped
  unset KV_TEST_PAD_WAIT_FOR
fi
"$@" >"$log" 2>&1 &
pid=$!

. "$(dirname "${BASH_SOURCE[0]}")/run_waits.sh"
presents() {
  local n=
  [ -n "$dump" ] && n=$(grep -c '^---- present' "$dump" 2>/dev/null)
  echo "${n:-0}"
}
dump_ended() { [ -n "$dump" ] && grep -q '^---- limit' "$dump" 2>/dev/null; }
# The game has presented $2 frames since it had presented $1 (or its dump
# ended, or there is no dump to count them in).
presented_since() { [ -z "$dump" ] || [ "$(presents)" -ge $(($1 + $2)) ] || dump_ended; }
wait_frames() { wait_until presented_since "$(presents)" "$1"; }
dumped_frames() { ls "$LIVE_DUMP" 2>/dev/null | grep '\.ppm$' | sort; }
newest_frame() { dumped_frames | tail -n 1; }
three_frames_dumped() { [ "$(dumped_frames | wc -l)" -ge 3 ]; }
# The newest dumped frame's width and height (its header's second line).
frame_size() { sed -n 2p "$LIVE_DUMP/$(newest_frame)" 2>/dev/null; }
resized() { [ -n "$(newest_frame)" ] && [ "$(frame_size)" != "$sized" ]; }
frames_after_keyed() { [ "$(dumped_frames | awk -v k="$keyed" '$0 > k' | wc -l)" -ge "$1" ]; }
one_frame_after_keyed() { [ "$(dumped_frames | awk -v k="$keyed" '$0 > k' | wc -l)" -ge 1 ]; }
two_frames_after_keyed() { [ "$(dumped_frames | awk -v k="$keyed" '$0 > k' | wc -l)" -ge 2 ]; }
dump_copied() { ! kill -0 "$copy" 2>/dev/null; }
presents_dumped() { dump_copied || [ "$(presents)" -ge "${LIVE_DUMP_FRAMES:-12}" ]; }
sound_heard() {
  local size
  size=$(stat -c %s "$LIVE_SOUND" 2>/dev/null || echo 0)
  [ "$size" -ge $((sound_from + ${LIVE_SILENCE:-262144})) ] && return 0
  [ "$size" -ge 8192 ] && [ -n "$(tr -d '\0' <"$LIVE_SOUND" | head -c 1)" ]
}

copy=
if [ -n "$piped" ]; then
  # The pipe is read whether or not the text came, so that the game is never
  # held for good.
  wait_for "$LIVE_DUMP_AFTER"
  cat "$piped" >"$dump" &
  copy=$!
fi

if wait_for "demo: started"; then
  : >"$log.started"
  if [ -n "${LIVE_KEY:-}" ]; then
    window=$(xdotool search --sync --name '^Kaelvane$' | head -n 1)
    xdotool windowfocus --sync "$window"
    xdotool keydown "$LIVE_KEY"
    wait_frames "${LIVE_HOLD_FRAMES:-8}"
    if [ -n "${LIVE_HOLD_UNTIL:-}" ]; then wait_for "$LIVE_HOLD_UNTIL"; fi
    xdotool keyup "$LIVE_KEY"
  fi
  if [ -n "${LIVE_STEPS:-}" ]; then
    window=$(xdotool search --sync --name '^Kaelvane' | head -n 1)
    xdotool windowfocus --sync "$window"
    wait_until three_frames_dumped
    n=0
    IFS='|' read -r -a steps <<<"$LIVE_STEPS"
    for step in "${steps[@]}"; do
      for key in $step; do
        keyed=$(newest_frame)
        case $key in
          size=*)
            # Done once a frame of the new size is dumped.
            sized=$(frame_size)
            size=${key#size=}
            xdotool windowsize --sync "$window" "${size%x*}" "${size#*x}"
            wait_until resized
            ;;
          frames=*) wait_until frames_after_keyed "${key#frames=}" ;;
          wait) wait_for "${LIVE_STEP_WAIT:-}" ;;
          hold=*)
            xdotool keydown --window "$window" "${key#hold=}"
            wait_until two_frames_after_keyed
            xdotool keyup --window "$window" "${key#hold=}"
            keyed=$(newest_frame)
            wait_until one_frame_after_keyed
            ;;
          *)
            xdotool key --window "$window" "$key"
            wait_until one_frame_after_keyed
            ;;
        esac
      done
      # Two frames dumped after the last key's: the snapshot shows what the
      # keys did.
      keyed=$(newest_frame)
      wait_until two_frames_after_keyed
      newest=$(newest_frame)
      [ -n "$newest" ] && cp "$LIVE_DUMP/$newest" "$log.snap-$n.ppm"
      n=$((n + 1))
    done
  fi
  if [ -n "${LIVE_UNTIL:-}" ]; then wait_for "$LIVE_UNTIL"; fi
  if [ -n "${LIVE_UNTIL_FRAMES:-}" ]; then
    keyed=$(newest_frame)
    wait_until frames_after_keyed "$LIVE_UNTIL_FRAMES"
    newest=$(newest_frame)
    [ -n "$newest" ] && cp "$LIVE_DUMP/$newest" "$log.until.ppm"
  fi
  if [ -n "${LIVE_SOUND:-}" ]; then
    sound_from=$(stat -c %s "$LIVE_SOUND" 2>/dev/null || echo 0)
    wait_until sound_heard
  fi
  if [ -n "$copy" ]; then wait_until presents_dumped; fi
  wait_frames "${LIVE_FRAMES:-2}"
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
  rm -f "$piped"
fi
echo $code >"$log.code"
