#!/usr/bin/env bash
# tools/in-scratch: each run has a folder of its own, named in TMPDIR and
# TEST_TMPDIR, with the program's data folder (XDG_DATA_HOME) inside it
# unless the caller named one, gone when the command ends, whatever its
# status, which is passed on. With KV_TEST_SLOTS naming a pipe, a run waits
# for one of its bytes and gives it back when it ends.
set -u
launcher=$1
fail() { echo "in_scratch_test: $*" >&2; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

report='echo "$TMPDIR $TEST_TMPDIR $XDG_DATA_HOME" > "$0"; touch "$TMPDIR/left"; exit "$1"'
TMPDIR=$work "$launcher" sh -c "$report" "$work/a" 3 &
first=$!
TMPDIR=$work "$launcher" sh -c "$report" "$work/b" 0
[ $? -eq 0 ] || fail "a command that succeeded was reported as failed"
wait "$first"
[ $? -eq 3 ] || fail "the command's status was not passed on"

read -r a a_test a_data <"$work/a"
read -r b b_test b_data <"$work/b"
[ "$a" != "$b" ] || fail "two runs shared $a"
[ "$a_test" = "$a/" ] || fail "TEST_TMPDIR $a_test is not $a/"
[ "$a_data" = "$a/data" ] || fail "XDG_DATA_HOME $a_data is not $a/data"
case $a in "$work"/kv-test-*) ;; *) fail "$a is not under the caller's TMPDIR" ;; esac
[ ! -e "$a" ] && [ ! -e "$b" ] || fail "a folder outlived its run"

TMPDIR=$work XDG_DATA_HOME=$work/mine "$launcher" sh -c "$report" "$work/c" 0
read -r _ _ c_data <"$work/c"
[ "$c_data" = "$work/mine" ] || fail "the caller's XDG_DATA_HOME became $c_data"

# One slot: the second run starts only once the first, which holds it until
# told to go on, has ended; then the slot is back in the pipe.
mkfifo "$work/slots" "$work/go"
exec 7<>"$work/slots"
printf + >&7
hold='echo held >> "$0"; read -r _ < "$1"; echo ended >> "$0"'
KV_TEST_SLOTS=$work/slots TMPDIR=$work "$launcher" sh -c "$hold" "$work/order" "$work/go" &
holder=$!
until [ -s "$work/order" ]; do sleep 0.05; done
KV_TEST_SLOTS=$work/slots TMPDIR=$work "$launcher" sh -c 'echo second >> "$0"' "$work/order" &
second=$!
sleep 0.5
[ "$(cat "$work/order")" = "held" ] || fail "a run started without a slot: $(cat "$work/order")"
echo >"$work/go"
wait "$holder" "$second"
[ "$(tr '\n' ' ' <"$work/order")" = "held ended second " ] || fail "runs out of order: $(cat "$work/order")"
IFS= read -r -t 5 -n 1 slot <&7 || fail "the slot did not come back"
[ "$slot" = "+" ] || fail "the slot came back as '$slot'"
