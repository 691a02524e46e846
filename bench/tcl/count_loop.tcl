proc count {n} {
	set s 0
	for {set i 0} {$i < $n} {incr i} {
		incr s $i
	}
	return $s
}
set n 1000000
if {$argc > 0} {set n [lindex $argv 0]}
puts [count $n]
