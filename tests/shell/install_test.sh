#!/usr/bin/env bash
# Installation as a normal user: `cmake --install BUILD --prefix DIR` puts
# the programs, the links in DIR/bin and the XScreenSaver entry under DIR,
# and the installed nuvex and lumarine run. When the suite runs as root the
# install and the runs are made as the user nobody; when that cannot be
# done the test is skipped (exit 77).
# usage: install_test.sh BUILD_DIR
set -u
build=$(realpath "$1")
work=$(mktemp -d)
manifest=$build/install_manifest.txt
restore_manifest=""
cleanup() {
  [ -n "$restore_manifest" ] && chown "$restore_manifest" "$manifest" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
    echo "SKIP: running as root and cannot switch to the user nobody (setpriv or the user is missing)"
    exit 77
  fi
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
  if ! "${as_user[@]}" true 2>/dev/null; then
    echo "SKIP: running as root and setpriv cannot switch to the user nobody"
    exit 77
  fi
  chown "$(id -u nobody):$(id -g nobody)" "$work"
  # The install writes its list of installed files into the build tree;
  # only that file is lent to the user for the test.
  [ -e "$manifest" ] || touch "$manifest"
  restore_manifest=$(stat -c '%u:%g' "$manifest")
  chown "$(id -u nobody)" "$manifest"
fi
if [ "$(id -u)" -eq 0 ] && [ ${#as_user[@]} -eq 0 ]; then
  echo "FAIL: would install as root"
  exit 1
fi

run() { "${as_user[@]}" env HOME="$work" XDG_DATA_HOME="$work/data" NUVEX_WIN_BACKEND=headless "$@"; }

fail=0
check() {  # name expected actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    fail=1
  fi
}

prefix=$work/prefix
if ! run cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  echo "FAIL cmake --install as $(run id -un)"
  cat "$work/install.log"
  exit 1
fi
check "installed as a normal user" "nobody-or-self" "$([ "$(run id -u)" -ne 0 ] && echo nobody-or-self)"

for p in nuvex lumarine; do
  check "bin/$p is a link into the package folder" "../lib/lumarine/$p" "$(readlink "$prefix/bin/$p")"
done
entry=$prefix/share/lumarine/lumarine.xscreensaver
check "the XScreenSaver entry names the installed program" \
  "  \"Lumarine colour cycle\"  $prefix/lib/lumarine/lumarine \\n\\" "$(grep 'Lumarine colour cycle' "$entry")"
check "the program the entry names exists" yes "$([ -x "$prefix/lib/lumarine/lumarine" ] && echo yes)"
check "nothing was installed outside the prefix" "" "$(grep -v "^$prefix/" "$build/install_manifest.txt")"

out=$(run "$prefix/bin/nuvex" -c 'puts [+ 40 2]; exit 3' </dev/null); rc=$?
check "installed nuvex runs a script" "42"$'\r' "$out"
check "installed nuvex exits with the script's status" 3 "$rc"
out=$(run "$prefix/bin/nuvex" -c 'help exit' </dev/null)
check "installed nuvex finds its help file" "exit ?value?"$'\r\n'"    end the script (nuvex exits with the value)"$'\r' "$out"
out=$(run "$prefix/bin/lumarine" '/?' </dev/null | tr -d '\r'); rc=$?
check "installed lumarine /? exits 0" 0 "$rc"
check "installed lumarine /? shows the help text" " Demonstration Nuvex Tcl Graphics screensaver" \
  "$(printf '%s\n' "$out" | sed -n 3p)"

[ $fail -eq 0 ] && echo "installed under a temporary prefix as $(run id -un): all checks passed"
exit $fail
