proc count {n} {
	set s 0
	for {set i 0} {$i < $n} {incr i} {
		incr s $i
	}
	return $s
}
puts [count 1000000]
