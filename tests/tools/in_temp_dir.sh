#!/bin/sh
# Runs a command inside a fresh temporary folder, with TMPDIR pointing at it,
# and removes the folder afterwards; the command's exit status is kept.
d=$(mktemp -d) || exit 1
cd "$d" || exit 1
TMPDIR="$d" "$@"
rc=$?
cd / && rm -rf "$d"
exit $rc
