#!/usr/bin/env bash
# Times the same work in nuvex, tclsh and jimsh and prints the ratios, then
# the instructions per iteration of each under callgrind: every benchmark
# runs with N and 2N iterations and the difference is divided by N, so the
# start-up of each program cancels out. On a shared machine the instruction
# counts are the stable figure; the wall times move with the load.
# usage: bench/run.sh [path/to/nuvex]
set -u
here=$(cd "$(dirname "$0")" && pwd)
nuvex=${1:-$here/../build/bin/nuvex}
tclsh=$(command -v tclsh8.6 || command -v tclsh || true)
jimsh=$(command -v jimsh || true)
valgrind=$(command -v valgrind || true)

# Best of three wall-clock runs, in seconds; "-" when the program is missing
# or the run failed.
best() {
  local prog=$1 file=$2 t best=""
  shift 2
  [ -n "$prog" ] || { echo "-"; return; }
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    if ! "$prog" "$file" "$@" >/dev/null 2>&1; then echo "-"; return; fi
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

ratio() {
  if [ "$1" = "-" ] || [ "$2" = "-" ]; then echo "-"; else printf '%.2f' "$(echo "$1 / $2" | bc -l)"; fi
}

# Every benchmark must give the same answer in every interpreter, at every
# size it runs at: nuvex's answer is compared with tclsh's and jimsh's (a
# peer that cannot run the script, as jimsh without the math functions, is
# said so and skipped).
check() {
  local name=$1 a b c
  shift
  a=$(timeout 300 "$nuvex" "$here/nuvex/$name.nvx" "$@" 2>/dev/null | tr -d '\r')
  if [ -n "$tclsh" ]; then
    b=$(timeout 300 "$tclsh" "$here/tcl/$name.tcl" "$@" 2>/dev/null)
    [ "$a" = "$b" ] || echo "  (warning: $name $*: answers differ: nuvex '${a:0:60}', tclsh '${b:0:60}')"
  fi
  if [ -n "$jimsh" ]; then
    if c=$(timeout 300 "$jimsh" "$here/tcl/$name.tcl" "$@" 2>/dev/null); then
      [ "$a" = "$c" ] || echo "  (warning: $name $*: answers differ: nuvex '${a:0:60}', jimsh '${c:0:60}')"
    else
      echo "  (jimsh cannot run $name)"
    fi
  fi
}

echo "Wall time in seconds, best of three"
printf '%-22s %9s %9s %9s %11s %11s\n' benchmark nuvex tclsh jimsh nuvex/tclsh nuvex/jimsh
row() {
  local label=$1 name=$2
  shift 2
  local n t j
  n=$(best "$nuvex" "$here/nuvex/$name.nvx" "$@")
  t=$(best "$tclsh" "$here/tcl/$name.tcl" "$@")
  j=$(best "$jimsh" "$here/tcl/$name.tcl" "$@")
  printf '%-22s %9s %9s %9s %11s %11s\n' "$label" "$n" "$t" "$j" "$(ratio "$n" "$t")" "$(ratio "$n" "$j")"
  check "$name" "$@"
}
for f in "$here"/nuvex/*.nvx; do
  name=$(basename "$f" .nvx)
  case $name in array_*) continue ;; esac
  row "$name" "$name"
done
# Array insertions at two sizes, to show how the cost grows with the array,
# and the same followed by one walk of the names (the walk pays for the
# rebuilds that growth put off): one run each, given at most 120 seconds
# (">120" when cut off).
once() {
  local prog=$1 file=$2 start end
  shift 2
  [ -n "$prog" ] || { echo "-"; return; }
  start=$(date +%s.%N)
  timeout 120 "$prog" "$file" "$@" >/dev/null 2>&1
  case $? in
    0) ;;
    124) echo ">120"; return ;;
    *) echo "-"; return ;;
  esac
  end=$(date +%s.%N)
  printf '%.3f' "$(echo "$end - $start" | bc -l)"
}
for name in array_insert array_walk; do
  for size in 100000 1000000; do
    n=$(once "$nuvex" "$here/nuvex/$name.nvx" "$size")
    t=$(once "$tclsh" "$here/tcl/$name.tcl" "$size")
    j=$(once "$jimsh" "$here/tcl/$name.tcl" "$size")
    case $n in ">"*) r1="-"; r2="-" ;; *) r1=$(ratio "$n" "$t"); r2=$(ratio "$n" "$j") ;; esac
    printf '%-22s %9s %9s %9s %11s %11s\n' "$name $size" "$n" "$t" "$j" "$r1" "$r2"
    check "$name" "$size"
  done
done

[ -n "$valgrind" ] || { echo "(valgrind is not installed: no instruction counts)"; exit 0; }

# Instructions one run executes under callgrind; "-" when it failed.
instructions() {
  local prog=$1
  shift
  [ -n "$prog" ] || { echo "-"; return; }
  local out
  out=$(timeout 600 "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "$prog" "$@" 2>&1 >/dev/null) || { echo "-"; return; }
  echo "$out" | sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | tail -1
}

# Instructions per iteration: (I(run 2) - I(run 1)) / (units 2 - units 1).
per_iteration() {
  local prog=$1 file=$2 a1=$3 a2=$4 u=$5 i1 i2
  i1=$(instructions "$prog" "$file" "$a1")
  i2=$(instructions "$prog" "$file" "$a2")
  if [ "$i1" = "-" ] || [ "$i2" = "-" ] || [ -z "$i1" ] || [ -z "$i2" ]; then echo "-"; return; fi
  echo $(( (i2 - i1) / u ))
}

echo
echo "Instructions per iteration under callgrind (start-up cancelled)"
printf '%-22s %9s %9s %9s %11s %11s\n' benchmark nuvex tclsh jimsh nuvex/tclsh nuvex/jimsh
# name, the two arguments, and the iterations between them. fib is counted
# per call: fib(n) makes 2*F(n+1)-1 calls, 3193 for 16 and 8361 for 18.
# The rows below it are scripts that do work, counted per unit of work: a
# key of dict_work (one set and three passes of exists, get and set; the
# three sizes show whether an operation's cost grows with the dictionary),
# an assignment of the expr rows, an element of list_work (whose slices,
# searches and sort run over the whole list), a word of word_freq, a line
# of format_file and a group "( i + 3 ) * k" of rd_parser. Each answer is
# compared between the interpreters at both sizes.
while read -r name a1 a2 units; do
  n=$(per_iteration "$nuvex" "$here/nuvex/$name.nvx" "$a1" "$a2" "$units")
  t=$(per_iteration "$tclsh" "$here/tcl/$name.tcl" "$a1" "$a2" "$units")
  j=$(per_iteration "$jimsh" "$here/tcl/$name.tcl" "$a1" "$a2" "$units")
  printf '%-22s %9s %9s %9s %11s %11s\n' "$name $a1" "$n" "$t" "$j" "$(ratio "$n" "$t")" "$(ratio "$n" "$j")"
  check "$name" "$a1"
  check "$name" "$a2"
done <<'LIST'
count_loop 20000 40000 20000
if_chain 10000 20000 10000
proc_calls 10000 20000 10000
list_build_index 5000 10000 5000
fib 16 18 5168
string_append 10000 20000 10000
dict_work 100 200 100
dict_work 1000 2000 1000
dict_work 10000 20000 10000
expr_float 2000 4000 2000
expr_func 2000 4000 2000
list_work 20000 40000 20000
word_freq 10000 20000 10000
format_file 5000 10000 5000
rd_parser 1000 2000 1000
LIST
