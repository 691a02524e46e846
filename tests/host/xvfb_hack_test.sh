#!/usr/bin/env bash
# As a screen-saver hack (XSCREENSAVER_WINDOW names the window), lumarine
# starts its script again when the minute is up, so the daemon alone decides
# when it stops; it still draws a drifting colour after the first minute.
# usage: xvfb_hack_test.sh BIN_DIR XPROBE
set -u
bin=$1
probe=$2
. "$(dirname "$0")/xvfb_lib.sh"

start_hack 200 150 || say_fail "the hack never drew"
sleep 63
kill -0 $saver 2>/dev/null || say_fail "the hack ended with its minute"
a=$("$probe" pixel 100 80)
wait_for 5 pixel_is_not 100 80 "$a" || say_fail "no drifting colour after the minute (stays $a)"
xdotool mousemove 60 60; sleep 0.2
xdotool key Escape
wait_exit $saver 3; rc=$?
[ $rc -eq 0 ] || say_fail "Escape after the minute: exit code $rc (124: still running)"
exit $fail
