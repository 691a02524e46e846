proc bench_run {n} {
	for {set i 0} {$i < $n} {incr i} {
		set a($i) $i
	}
	return [llength [array names a]]
}
set n 100000
if {$argc > 0} {set n [lindex $argv 0]}
puts [bench_run $n]
