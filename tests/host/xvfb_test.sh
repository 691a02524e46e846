#!/usr/bin/env bash
# The screen saver in a real X server (Xvfb): it shows a drifting colour,
# Escape or a mouse drag ends it, a small mouse move does not, and /p draws
# inside another client's window. As a screen-saver hack it draws into a
# window another client made (and holds button presses on), takes Escape and
# drags there, and ends when that window is destroyed; a preview follows its
# parent's size and ends with it; a bad /p window is warned about.
# usage: xvfb_test.sh BIN_DIR XPROBE
set -u
bin=$1
probe=$2
. "$(dirname "$0")/xvfb_lib.sh"

# 1. The colour drifts and Escape ends the run with 0.
"$bin/lumarine" </dev/null >/dev/null 2>&1 &
saver=$!
wait_window || say_fail "no lumarine window appeared"
wait_for 5 pixel_is_not 320 240 000000 || say_fail "window is black"
a=$("$probe" pixel 320 240)
wait_for 5 pixel_is_not 320 240 "$a" || say_fail "colour does not drift (stays $a)"
xdotool key Escape
wait_exit $saver 10; rc=$?
[ $rc -eq 0 ] || say_fail "Escape: exit code $rc (124: still running)"

# 2. A 19-pixel move does not end it; a drag does.
"$bin/lumarine" </dev/null >/dev/null 2>&1 &
saver=$!
wait_window || say_fail "no lumarine window appeared (2)"
xdotool mousemove 100 100; sleep 0.3
xdotool mousemove 119 119; sleep 0.5
kill -0 $saver 2>/dev/null || say_fail "a 19-pixel move ended the screen saver"
xdotool mousedown 1; xdotool mousemove 160 160; sleep 0.2; xdotool mouseup 1
wait_exit $saver 10; rc=$?
[ $rc -eq 0 ] || say_fail "drag: exit code $rc (124: still running)"

# 3. /p draws inside another client's window.
coproc PARENT { "$probe" window 200 150; }
parent=$PARENT_PID
read -r pid_line <&"${PARENT[0]}"
"$bin/lumarine" /p "$pid_line" </dev/null >/dev/null 2>&1 &
saver=$!
has_child() { [ "$("$probe" children "$pid_line")" -ge 1 ] 2>/dev/null; }
wait_for 5 has_child || say_fail "/p: no child window inside the parent"
wait_for 5 pixel_is_not 100 80 000000 || say_fail "/p: parent area is black"
# 4. The preview follows its parent's size and ends when the parent goes.
"$probe" resize "$pid_line" 300 220
child_is() { [ "$("$probe" childsize "$pid_line")" = "$1" ]; }
wait_for 5 child_is 300x220 || say_fail "/p: preview did not follow the parent's size ($("$probe" childsize "$pid_line"))"
"$probe" destroy "$pid_line"
wait_exit $saver 1; rc=$?
[ $rc -eq 0 ] || say_fail "/p: parent destroyed: exit code $rc (124: still running)"
kill $parent 2>/dev/null; wait $parent 2>/dev/null
saver=""; parent=""

errfile=$(mktemp)

# 5. A hack in a foreign window: it draws there and Escape ends it.
start_hack 300 200 || say_fail "hack: the foreign window stays black"
xdotool mousemove 60 60; sleep 0.2
xdotool key Escape
wait_exit $saver 3; rc=$?
[ $rc -eq 0 ] || say_fail "hack: Escape: exit code $rc (124: still running)"
kill $parent 2>/dev/null; wait $parent 2>/dev/null

# 6. A drag on the foreign window ends it too.
start_hack 300 200
xdotool mousemove 60 60; sleep 0.2
xdotool mousedown 1; xdotool mousemove 120 120; sleep 0.5; xdotool mouseup 1
wait_exit $saver 3; rc=$?
[ $rc -eq 0 ] || say_fail "hack: drag: exit code $rc (124: still running)"
kill $parent 2>/dev/null; wait $parent 2>/dev/null

# 7. Destroying the foreign window ends the hack within a second.
start_hack 300 200
"$probe" destroy "$host_id"
wait_exit $saver 1; rc=$?
[ $rc -eq 0 ] || say_fail "hack: window destroyed: exit code $rc (124: still running)"
kill $parent 2>/dev/null; wait $parent 2>/dev/null
parent=""

# 8. /p with a number that names no window: a warning, and the saver runs
# in a window of its own.
"$bin/lumarine" /p 12345 </dev/null >/dev/null 2>"$errfile" &
saver=$!
wait_window || say_fail "/p bad id: no window of its own"
grep -q "12345 names no window" "$errfile" || say_fail "/p bad id: no warning ($(cat "$errfile"))"
kill $saver 2>/dev/null; wait $saver 2>/dev/null
saver=""
exit $fail
