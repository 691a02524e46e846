#!/usr/bin/env bash
# Out of memory and deep nesting end in clean failures: run under an
# address-space cap, each script reports and the interpreter goes on (or
# ends with status 1), never with a signal.
#   out_of_memory_test.sh NUVEX
set -uo pipefail
nuvex=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

# check NAME CAP_BYTES EXPECTED_STATUS EXPECTED_OUTPUT_PATTERN SCRIPT_FILE
check() {
  local name=$1 cap=$2 want_status=$3 pattern=$4 file=$5 out status
  out=$(prlimit --as="$cap" "$nuvex" "$file" 2>&1)
  status=$?
  if [ "$status" -ne "$want_status" ] || ! grep -qE "$pattern" <<<"$out"; then
    echo "FAIL $name: status $status (want $want_status), output:" >&2
    head -c 2000 <<<"$out" >&2
    echo >&2
    failed=1
  fi
}

# A list of 2^27 elements built by doubling: its split does not fit.
cat > "$dir/llength.tcl" <<'T'
set l a
set i 0
while {< $i 27} {set l [concat $l $l]; set i [+ $i 1]}
puts [catch {llength $l}]
set l ""
puts "goes on [+ 1 2]"
T
check llength 3000000000 0 $'llength: Out of memory at level 0 in root \r\n1\r\ngoes on 3' "$dir/llength.tcl"

python3 - "$dir" <<'P'
import sys
d = sys.argv[1]
n = 100000
open(d + '/brackets.tcl', 'w').write('set x [' * n + 'set y 1' + ']' * n + '\nputs after\n')
open(d + '/parens.tcl', 'w').write('puts [catch {expr {' + '(' * n + '1' + ')' * n + '}}]\nputs after\n')
m = 20000
open(d + '/evals.tcl', 'w').write('eval {' * m + 'set x 1' + '}' * m + '\nputs "after $x"\n')
P
# 1e5 nested brackets reach the nesting limit in bounded memory.
check brackets 2000000000 1 'eval: Nesting of scripts too deep \(100000\)' "$dir/brackets.tcl"
# 1e5 nested parentheses stop at the expression depth limit.
check parens 2000000000 0 $'Expression nested too deeply.*\r\n1\r\nafter' "$dir/parens.tcl"
# 20,000 nested evals run in memory linear in their text (the cap leaves
# room for the interpreter's 1 GiB stack and little more).
check evals 1500000000 0 '^after 1' "$dir/evals.tcl"
exit $failed
