proc bench_run {n} {
	set s {}
	for {set i 0} {$i < $n} {incr i} {
		append s abc
	}
	return [string length $s]
}
set n 100000
if {$argc > 0} {set n [lindex $argv 0]}
puts [bench_run $n]
