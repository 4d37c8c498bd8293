# The waits of the runs' scripts (live_run.sh, user_run.sh), sourced by them
# with $pid the program and $log its log: each is for something the program
# does, for LIVE_WAIT seconds (120) at most.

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
