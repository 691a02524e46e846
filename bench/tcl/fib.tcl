proc fib {n} {
	if {$n < 2} {return $n}
	return [expr {[fib [expr {$n - 1}]] + [fib [expr {$n - 2}]]}]
}
set n 25
if {$argc > 0} {set n [lindex $argv 0]}
puts [fib $n]
