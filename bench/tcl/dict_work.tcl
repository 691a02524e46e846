# Dictionary work: n string keys set, then three passes that test, read and
# rewrite every key.
proc bench_run {n} {
	set d [dict create]
	for {set i 0} {$i < $n} {incr i} {
		dict set d key$i $i
	}
	set sum 0
	for {set r 0} {$r < 3} {incr r} {
		for {set i 0} {$i < $n} {incr i} {
			if {[dict exists $d key$i]} {
				set v [dict get $d key$i]
				incr sum $v
				dict set d key$i [expr {$v + 1}]
			}
		}
	}
	return "$sum [dict size $d]"
}
set n 1000
if {$argc > 0} {set n [lindex $argv 0]}
puts [bench_run $n]
