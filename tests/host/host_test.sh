#!/usr/bin/env bash
# lumarine's command line: exit codes, messages, help and /echo.
# usage: host_test.sh BUILD_BIN_DIR SOURCE_DIR
set -u
TMPDIR_HOST=$(mktemp -d)
trap 'rm -rf "$TMPDIR_HOST"' EXIT
bin=$1/lumarine
src=$2
fail=0
check() {  # name expected actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    fail=1
  fi
}

out=$("$bin" /x 'a"b' /? </dev/null); rc=$?
check "embedded quote exits 4 before /? is seen" 4 "$rc"
check "embedded quote message" 'Syntax error: Embedded " found. Don'"'"'t end quoted paths with a \ character' "$out"

out=$("$bin" 1 2 3 4 5 6 7 8 9 10 11 </dev/null); rc=$?
check "11th positional word exits 1" 1 "$rc"
check "too many parameters message" "Too many parameters: use Lumarine /? for help" "$out"

"$bin" /ECHO 1 2 3 4 5 6 7 8 9 10 >/dev/null </dev/null; rc=$?
check "10 positional words are accepted" 0 "$rc"

out=$("$bin" /? </dev/null | tr -d '\r'); rc=$?
check "help exits 0" 0 "$rc"
check "help has 28 lines" 28 "$("$bin" /? </dev/null | tr -d '\r' | wc -l)"
check "help line 3" " Demonstration Nuvex Tcl Graphics screensaver" "$(printf '%s\n' "$out" | sed -n 3p)"

for word in /echo /ECHO /Echo; do
  "$bin" "$word" </dev/null >"$TMPDIR_HOST/echo.out"; rc=$?
  check "$word exits 0" 0 "$rc"
  if ! cmp -s "$TMPDIR_HOST/echo.out" "$src/tests/host/echo_expected.txt"; then
    echo "FAIL $word output differs from tests/host/echo_expected.txt"
    diff <(od -c "$src/tests/host/echo_expected.txt") <(od -c "$TMPDIR_HOST/echo.out") | head -20
    fail=1
  fi
done
# Without a usable standard output nothing is written and the failure is
# shown as a system-error box on standard error; the run still ends with 0.
err=$("$bin" /echo 2>&1 >&- </dev/null); rc=$?
check "closed output exits 0" 0 "$rc"
check "closed output reports the console" 1 "$(printf '%s\n' "$err" | grep -m1 -c '^Failed to open the console: (GetLastError: [0-9]*)'$'\r''$')"
if [ -w /dev/full ]; then
  err=$("$bin" /echo 2>&1 >/dev/full </dev/null); rc=$?
  check "failed write exits 0" 0 "$rc"
  check "failed write reports" 1 "$(printf '%s\n' "$err" | grep -m1 -c '^SafeWriteFile: Console not open: (GetLastError: [0-9]*)')"
fi
exit $fail
