proc fibr {n} {
	if {$n < 2} {return $n}
	return [expr {[fibr [expr {$n - 1}]] + [fibr [expr {$n - 2}]]}]
}
set n 25
if {$argc > 0} {set n [lindex $argv 0]}
puts [fibr $n]
