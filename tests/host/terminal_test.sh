#!/usr/bin/env bash
# The terminal presenter in a real terminal (a private tmux server): a
# full-screen window follows the terminal growing and shrinking, and SIGTERM
# puts the terminal back (normal screen, cursor shown, mouse reports off).
# usage: terminal_test.sh BIN_DIR
set -u
bin=$1
fail=0
say_fail() { echo "FAIL $*"; fail=1; }
work=$(mktemp -d)
sock="nvxterm$$a"
trap 'tmux -L "nvxterm$$a" kill-server 2>/dev/null; tmux -L "nvxterm$$b" kill-server 2>/dev/null; rm -rf "$work"' EXIT
export NUVEX_WIN_BACKEND=terminal
state() { tmux -L "$sock" display -p '#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_sgr_flag}'; }
wait_state() {  # wait up to 10 s for the terminal state
  for _ in $(seq 200); do [ "$(state)" = "$1" ] && return 0; sleep 0.05; done
  return 1
}

# 1. Resizes: 40x12 cells, then 60x16, then 30x10 (8 x 16 pixels a cell).
cat >"$work/resize.nvx" <<'SCRIPT'
lib nuvex_win
win create -fullscreen
set ws [list "[win width]x[win height]"]
set n 0
while {< $n 400} {
  win cls #336699
  win active
  set s "[win width]x[win height]"
  if {ne $s [lindex $ws end]} {lappend ws $s}
  if {== [llength $ws] 3} break
  sleep 25
  ++ n
}
win close
puts "sizes $ws"
SCRIPT
tmux -L "$sock" new-session -d -x 40 -y 12 "$bin/nuvex $work/resize.nvx; sleep 30"
wait_state "1 0 1 1" || say_fail "resize: the window never took the terminal"
sleep 0.3
tmux -L "$sock" resize-window -x 60 -y 16
sleep 0.6
tmux -L "$sock" resize-window -x 30 -y 10
wait_state "0 1 0 0"
got=$(tmux -L "$sock" capture-pane -p | grep -o 'sizes.*')
[ "$got" = "sizes 320x192 480x256 240x160" ] || say_fail "resize: '$got'"
tmux -L "$sock" kill-server 2>/dev/null
sock="nvxterm$$b"  # a server of its own: the first may still be shutting down

# 2. SIGTERM while the screen saver shows its colour.
tmux -L "$sock" new-session -d -x 40 -y 12 "sh -c 'echo \$\$ > $work/pid; exec $bin/lumarine'; sleep 30"
wait_state "1 0 1 1" || say_fail "saver running: terminal state '$(state)'"
sleep 0.3
kill -TERM "$(cat "$work/pid")"
for _ in $(seq 100); do kill -0 "$(cat "$work/pid")" 2>/dev/null || break; sleep 0.05; done
kill -0 "$(cat "$work/pid")" 2>/dev/null && say_fail "SIGTERM: still running"
[ "$(state)" = "0 1 0 0" ] || say_fail "SIGTERM: terminal left as '$(state)' (alternate cursor mouse sgr)"
exit $fail
