#!/usr/bin/env bash
# Times the same work in nuvex, tclsh and jimsh and prints the ratios.
# usage: bench/run.sh [path/to/nuvex]
set -u
here=$(cd "$(dirname "$0")" && pwd)
nuvex=${1:-$here/../build/bin/nuvex}
tclsh=$(command -v tclsh8.6 || command -v tclsh || true)
jimsh=$(command -v jimsh || true)

# Best of three wall-clock runs, in seconds; "-" when the program is missing
# or the run failed.
best() {
  local prog=$1 file=$2 t best=""
  [ -n "$prog" ] || { echo "-"; return; }
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    if ! "$prog" "$file" >/dev/null 2>&1; then echo "-"; return; fi
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

ratio() {
  if [ "$1" = "-" ] || [ "$2" = "-" ]; then echo "-"; else printf '%.2f' "$(echo "$1 / $2" | bc -l)"; fi
}

# Every benchmark must give the same answer in every interpreter.
check() {
  local name=$1 a b
  a=$("$nuvex" "$here/nuvex/$name.nvx" 2>/dev/null | tr -d '\r')
  b=$("$tclsh" "$here/tcl/$name.tcl" 2>/dev/null)
  [ "$a" = "$b" ] || echo "  (warning: $name answers differ: nuvex '$a', tclsh '$b')"
}

printf '%-18s %9s %9s %9s %11s %11s\n' benchmark nuvex tclsh jimsh nuvex/tclsh nuvex/jimsh
for f in "$here"/nuvex/*.nvx; do
  name=$(basename "$f" .nvx)
  n=$(best "$nuvex" "$f")
  t=$(best "$tclsh" "$here/tcl/$name.tcl")
  j=$(best "$jimsh" "$here/tcl/$name.tcl")
  printf '%-18s %9s %9s %9s %11s %11s\n' "$name" "$n" "$t" "$j" "$(ratio "$n" "$t")" "$(ratio "$n" "$j")"
  [ -n "$tclsh" ] && check "$name"
done
