proc bench_run {n} {
	set a 0
	set b 0
	set c 0
	set d 0
	for {set i 0} {$i < $n} {incr i} {
		set k [expr {$i % 4}]
		if {$k == 0} {
			incr a
		} elseif {$k == 1} {
			incr b
		} elseif {$k == 2} {
			incr c
		} else {
			incr d
		}
	}
	return "$a $b $c $d"
}
set n 200000
if {$argc > 0} {set n [lindex $argv 0]}
puts [bench_run $n]
