#!/usr/bin/env bash
# Runs the program under the current X display in the working folder, waits
# for what it must do, then asks it to stop as closing the window would (a
# termination request), and notes how the run went:
#
#   files_run.sh LOG PROGRAM [ARGS...]
#   RUN_UNTIL   texts that must all be in the log before the stop, "|" between
#               them (none: the stop comes once the program has started)
#   RUN_DUMP    the frame dump's folder (VANTOR_FRAME_DUMP): with RUN_FRAMES
#               N, the stop waits too until N more frames were dumped after
#               the texts came (the window still presents)
#   RUN_HOLD    seconds the program runs on after that before the stop (0)
#
# Writes the log to LOG, and beside it LOG.code (the exit code), LOG.hwm (the
# program's peak resident memory in kB, read just before the stop) and
# LOG.stop_ms (milliseconds from the termination request to the program's
# end). Each wait is for something the program does, for RUN_WAIT seconds
# (120) at most, so that the run always ends.
set -u
log=$1
shift
"$@" >"$log" 2>&1 &
pid=$!

wait_until() {
  local deadline=$((SECONDS + ${RUN_WAIT:-120}))
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || return 1
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}
in_log() { grep -qF -- "$1" "$log"; }
all_in_log() {
  local text
  IFS='|' read -r -a texts <<<"${RUN_UNTIL:-}"
  for text in "${texts[@]}"; do
    [ -z "$text" ] || in_log "$text" || return 1
  done
}
dumped() { ls "${RUN_DUMP:-.}" 2>/dev/null | grep -c '\.ppm$'; }
frames_after() { [ "$(dumped)" -ge "$wanted" ]; }

if wait_until all_in_log; then
  wanted=$(($(dumped) + ${RUN_FRAMES:-0}))
  wait_until frames_after
fi
[ "${RUN_HOLD:-0}" != 0 ] && sleep "$RUN_HOLD"
awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" >"$log.hwm" 2>/dev/null
asked=$(date +%s%N)
kill -TERM "$pid" 2>/dev/null
wait "$pid"
code=$?
ended=$(date +%s%N)
echo $(((ended - asked) / 1000000)) >"$log.stop_ms"
echo $code >"$log.code"
