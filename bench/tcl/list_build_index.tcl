proc bench_run {n} {
	set l {}
	for {set i 0} {$i < $n} {incr i} {
		lappend l $i
	}
	set s 0
	for {set i 0} {$i < $n} {incr i} {
		incr s [lindex $l $i]
	}
	return $s
}
puts [bench_run 100000]
