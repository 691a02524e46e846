proc f {a b} {return $a}
proc run {n} {
	for {set i 0} {$i < $n} {incr i} {
		f $i x
	}
	return $i
}
puts [run 100000]
