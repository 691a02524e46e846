#!/usr/bin/env bash
# Start-up of the programs: neither needs the window layer or an X library
# to start (the graphics plug-in brings them in), and every run path is
# "$ORIGIN" with no empty entry (which would search the current folder).
# usage: startup_test.sh BUILD_BIN_DIR
set -u
fail=0
for p in nuvex lumarine; do
  needed=$(readelf -d "$1/$p" | grep NEEDED)
  if grep -qiE 'nuvex_window|libX|xcb' <<<"$needed"; then
    printf 'FAIL %s links the window layer or X at start:\n%s\n' "$p" "$needed"
    fail=1
  fi
done
for f in nuvex lumarine nuvex_win.so libnuvex_window.so; do
  path=$(readelf -d "$1/$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p; s/.*(RPATH).*\[\(.*\)\]/\1/p')
  if [ "$path" != '$ORIGIN' ]; then
    printf 'FAIL %s run path is [%s], not [$ORIGIN]\n' "$f" "$path"
    fail=1
  fi
done
# A script runs, waits and pumps without loading either.
out=$("$1/nuvex" -c 'set x 1; vwait x; puts ok' 2>&1)
[ "$out" = $'ok\r' ] || { printf 'FAIL nuvex -c: %q\n' "$out"; fail=1; }
loaded=$(LD_DEBUG=files "$1/nuvex" -c 'puts ok' 2>&1 | grep -E 'calling init: .*(nuvex_window|libX11|libxcb)')
[ -z "$loaded" ] || { printf 'FAIL nuvex loaded at start:\n%s\n' "$loaded"; fail=1; }
exit $fail
