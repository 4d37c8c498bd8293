#!/usr/bin/env bash
# Runs the program under the current X display as a user does and does to it
# what the test asks once the demo has started: keys, a window closed or
# killed, a signal. Writes the program's log to LOG and its exit code to
# LOG.code.
#
#   user_run.sh LOG PROGRAM [ARGS...]
#   USER_ACTION  shell code run once the demo has started, with $pid (the
#                program), $window (its window) and the helpers below; the
#                run must end by it (the program is then waited for)
#   USER_START   the text of the log the action waits for ("demo: started")
# Helpers for the action: wait_for TEXT; wait_count TEXT N (the log holds
# TEXT at least N times); wait_file PATH. Each wait is for something the
# program does, for LIVE_WAIT seconds (120) at most; the program is killed
# when it has not ended LIVE_WAIT seconds after the action.
set -u
log=$1
shift
"$@" >"$log" 2>&1 &
pid=$!

. "$(dirname "${BASH_SOURCE[0]}")/run_waits.sh"
count_at_least() { [ "$(grep -cF -- "$1" "$log")" -ge "$2" ]; }
wait_count() { wait_until count_at_least "$1" "$2"; }
wait_file() { wait_until test -e "$1"; }

window=
if wait_for "${USER_START:-demo: started}"; then
  window=$(xdotool search --sync --name '^Kaelvane' | head -n 1)
  eval "${USER_ACTION:-kill -TERM \$pid}"
else
  kill -TERM "$pid" 2>/dev/null
fi
deadline=$((SECONDS + ${LIVE_WAIT:-120}))
while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
kill -KILL "$pid" 2>/dev/null
wait "$pid"
echo $? >"$log.code"
