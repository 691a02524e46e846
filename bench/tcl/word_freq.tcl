# Word frequency: a text of n words made from a small vocabulary, split
# into words and counted in an array, then the counts listed in order.
proc bench_run {n} {
	set vocab {the quick brown fox jumps over lazy dog and runs far away from home into deep green woods}
	set text {}
	set seed 7
	for {set i 0} {$i < $n} {incr i} {
		set seed [expr {($seed * 1103515245 + 12345) % 2147483648}]
		append text [lindex $vocab [expr {($seed / 65536) % 18}]] " "
	}
	foreach w [split $text " "] {
		if {$w eq ""} continue
		if {[info exists count($w)]} {
			incr count($w)
		} else {
			set count($w) 1
		}
	}
	set out {}
	foreach w [lsort [array names count]] {
		append out $w=$count($w) " "
	}
	return $out
}
set n 10000
if {$argc > 0} {set n [lindex $argv 0]}
puts [bench_run $n]
