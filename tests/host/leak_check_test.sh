#!/usr/bin/env bash
# A run that calls procedures (pooling their frames and variables), fills an
# array and ends through exit inside a procedure leaves no block behind.
# usage: leak_check_test.sh NUVEX
set -u
script='proc f {a} {set b($a) $a; return $b($a)}
for {set i 0} {< $i 200} {incr i} {f $i}
set x(1) [string repeat y 100]
proc g {} {exit 3}
g'
valgrind -q --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 "$1" -c "$script" </dev/null
rc=$?
if [ "$rc" != 3 ]; then
  echo "FAIL leak check: status $rc (99: valgrind found an error or a lost block)"
  exit 1
fi
echo "leak check: passed"
