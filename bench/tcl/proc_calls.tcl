proc f {a b} {return $a}
proc bench_run {n} {
	for {set i 0} {$i < $n} {incr i} {
		f $i x
	}
	return $i
}
puts [bench_run 100000]
