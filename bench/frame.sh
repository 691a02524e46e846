#!/usr/bin/env bash
# The X presenter's frame cost at 1920x1080 against a raw shared-memory put,
# on a private Xvfb server.
# usage: bench/frame.sh path/to/frame_bench
set -u
bench=$1
command -v Xvfb >/dev/null || { echo "frame: Xvfb is not installed"; exit 0; }
fd_file=$(mktemp)
Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$fd_file" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$fd_file"' EXIT
for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$fd_file")" NUVEX_WIN_BACKEND=x11 "$bench" 300
