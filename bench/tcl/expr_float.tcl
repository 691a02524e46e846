# Floating-point arithmetic in expr, one assignment per iteration.
proc bench_run {n} {
	set x 0.0
	for {set i 0} {$i < $n} {incr i} {
		set x [expr {$x + $i * 0.001 - $x / 1000.0}]
	}
	return [format %.6f $x]
}
set n 10000
if {$argc > 0} {set n [lindex $argv 0]}
puts [bench_run $n]
