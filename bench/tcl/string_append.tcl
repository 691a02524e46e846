proc bench_run {n} {
	set s {}
	for {set i 0} {$i < $n} {incr i} {
		append s abc
	}
	return [string length $s]
}
puts [bench_run 100000]
