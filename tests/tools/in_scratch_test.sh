#!/usr/bin/env bash
# tools/in-scratch: each run has a folder of its own, named in TMPDIR and
# TEST_TMPDIR, gone when the command ends, whatever its status, which is
# passed on.
set -u
launcher=$1
fail() { echo "in_scratch_test: $*" >&2; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

report='echo "$TMPDIR $TEST_TMPDIR" > "$0"; touch "$TMPDIR/left"; exit "$1"'
TMPDIR=$work "$launcher" sh -c "$report" "$work/a" 3 &
first=$!
TMPDIR=$work "$launcher" sh -c "$report" "$work/b" 0
[ $? -eq 0 ] || fail "a command that succeeded was reported as failed"
wait "$first"
[ $? -eq 3 ] || fail "the command's status was not passed on"

read -r a a_test <"$work/a"
read -r b b_test <"$work/b"
[ "$a" != "$b" ] || fail "two runs shared $a"
[ "$a_test" = "$a/" ] || fail "TEST_TMPDIR $a_test is not $a/"
case $a in "$work"/kv-test-*) ;; *) fail "$a is not under the caller's TMPDIR" ;; esac
[ ! -e "$a" ] && [ ! -e "$b" ] || fail "a folder outlived its run"
