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
set n 100000
if {$argc > 0} {set n [lindex $argv 0]}
puts [bench_run $n]
