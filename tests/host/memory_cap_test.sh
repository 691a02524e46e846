#!/usr/bin/env bash
# Requests for more memory than a value or table may take are refused with a
# report, inside an address-space cap, instead of ending the process.
# usage: memory_cap_test.sh NUVEX
set -u
nuvex=$1
cap=$((6 * 1024 * 1024 * 1024))
fail=0
# Each script prints the code of its catch and the report, one line each.
run() {  # name expected script [cap]
  local out rc
  out=$(prlimit --as="${4:-$cap}" "$nuvex" -c "$3" </dev/null 2>&1 | tr -d '\r'); rc=$?
  if [ "$rc" != 0 ] || [ "$out" != "$2" ]; then
    printf 'FAIL %s (status %s)\n  expected: %q\n  actual:   %q\n' "$1" "$rc" "$2" "$out"
    fail=1
  fi
}
show='puts $c; puts -nonewline $m'
run "array create of the largest integer" "1
array create: Size 9223372036854775807 exceeds the largest table (2147483647 slots) at level 0 in root" \
  "set c [catch {array create a 9223372036854775807} m -quiet]; $show"
run "randomstr of the largest integer" "1
randomstr: Value would exceed 2147483647 bytes at level 0 in root" \
  "set c [catch {randomstr 9223372036854775807} m -quiet]; $show"
run "append past the longest value" "1
append: Value would exceed 2147483647 bytes at level 0 in root
600000000" \
  "set a [string repeat x 600000000]; set c [catch {append a \$a \$a \$a} m -quiet]; $show; puts [string length \$a]"
run "readfile of an endless device" "1
readfile: Value would exceed 2147483647 bytes at level 0 in root" \
  "set c [catch {readfile /dev/zero} m -quiet]; $show"
# The largest tables take memory as their elements arrive, not ahead of them.
run "tables of 2^31-1 slots in 64 MiB" "1 20000 20000 1" \
  "dim a 2147483647; array create b 2147483647; dim c 16000000
for {set i 0} {< \$i 20000} {++ i} {set a(\$i) \$i; set c(\$i) \$i}
set b(x) 1; puts \"[array size b] [array size a] [array size c] [string equal [array names c] [array names c]]\"" \
  $((64 * 1024 * 1024))
[ "$fail" = 0 ] && echo "memory cap: all passed"
exit "$fail"
