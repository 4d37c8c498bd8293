#!/bin/sh
# Runs the program on its test DOL with a window (under a virtual X server):
# the renderer must come up, the run end, the runtime shut down and the
# program exit with code 0.
#   window_run.sh PROGRAM DOL
out=$("$1" "$2" --no-launcher --no-card 2>&1)
code=$?
printf '%s\n' "$out"
fail() {
  echo "FAILED: $1" >&2
  exit 1
}
[ "$code" -eq 0 ] || fail "exit code $code"
printf '%s\n' "$out" | grep -q "renderer down" && fail "the renderer stayed down"
printf '%s\n' "$out" | grep -q "\[vantor:info:vantor::window\] Rendering at" || fail "no window rendering"
printf '%s\n' "$out" | grep -q "\[gx-core\] shutdown:" || fail "the runtime did not shut down"
exit 0
