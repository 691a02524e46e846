# Shared by the real-X tests: a private Xvfb server and small waits.
# Source it with bin (the program folder) and probe (xprobe) set, or without
# probe when only the server is wanted; it exports DISPLAY and kills the
# server, the saver ($saver) and the parent window ($parent) when the test
# exits, and removes the folder $work if the test made one.
fail=0
say_fail() { echo "FAIL $*"; fail=1; }

xvfb_fd_file=$(mktemp)
Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp >"$xvfb_fd_file" 2>/dev/null &
xvfb=$!
cleanup() {
  kill $xvfb 2>/dev/null
  [ -n "${saver:-}" ] && kill $saver 2>/dev/null
  [ -n "${parent:-}" ] && kill $parent 2>/dev/null
  rm -f "$xvfb_fd_file" ${errfile:+"$errfile"}
  [ -n "${work:-}" ] && rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$xvfb_fd_file" ] && break; sleep 0.05; done
[ -s "$xvfb_fd_file" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$xvfb_fd_file")"
unset XSCREENSAVER_WINDOW NUVEX_WIN_BACKEND
if [ -n "${probe:-}" ]; then
  for _ in $(seq 50); do "$probe" pixel 0 0 >/dev/null 2>&1 && break; sleep 0.1; done
else
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

wait_window() {  # wait until the saver's window is up (a loaded machine can take seconds)
  for _ in $(seq 400); do
    [ "$("$probe" find "Nuvex Window")" != "0" ] && return 0
    sleep 0.05
  done
  return 1
}
wait_for() {  # seconds command... -> 0 as soon as the command succeeds
  local limit=$1; shift
  for _ in $(seq $((limit * 20))); do "$@" && return 0; sleep 0.05; done
  return 1
}
pixel_is_not() { [ "$("$probe" pixel "$1" "$2")" != "$3" ]; }
wait_exit() {  # pid seconds -> exit code, or 124 when still running
  local pid=$1 limit=$2
  for _ in $(seq $((limit * 20))); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; return $?; fi
    sleep 0.05
  done
  return 124
}

# lumarine as a hack in a window of another client that holds the window's
# button presses, as a screen-saver daemon does; sets parent, host_id and
# saver, and succeeds once the window shows a colour.
start_hack() {  # width height
  coproc HOST { "$probe" window "$1" "$2" hold; }
  parent=$HOST_PID
  read -r host_id <&"${HOST[0]}"
  XSCREENSAVER_WINDOW=$host_id "$bin/lumarine" </dev/null >/dev/null 2>&1 &
  saver=$!
  wait_for 20 pixel_is_not $(($1 / 2)) $(($2 / 2)) 000000
}
