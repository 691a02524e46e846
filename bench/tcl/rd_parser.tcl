# A recursive-descent parser: an arithmetic expression of n groups read
# from a token list by procedures that share the position through upvar.
proc parse_factor {tv pv} {
	upvar 1 $tv toks
	upvar 1 $pv pos
	set t [lindex $toks $pos]
	incr pos
	if {$t eq "("} {
		set v [parse_sum toks pos]
		incr pos
		return $v
	}
	return $t
}
proc parse_term {tv pv} {
	upvar 1 $tv toks
	upvar 1 $pv pos
	set v [parse_factor toks pos]
	while {[lindex $toks $pos] eq "*"} {
		incr pos
		set v [expr {$v * [parse_factor toks pos]}]
	}
	return $v
}
proc parse_sum {tv pv} {
	upvar 1 $tv toks
	upvar 1 $pv pos
	set v [parse_term toks pos]
	while 1 {
		set op [lindex $toks $pos]
		if {$op eq "+"} {
			incr pos
			set v [expr {$v + [parse_term toks pos]}]
		} elseif {$op eq "-"} {
			incr pos
			set v [expr {$v - [parse_term toks pos]}]
		} else {
			break
		}
	}
	return $v
}
proc bench_run {n} {
	set toks {}
	for {set i 0} {$i < $n} {incr i} {
		if {$i > 0} {lappend toks [lindex {+ -} [expr {$i % 2}]]}
		lappend toks ( $i + 3 ) * [expr {$i % 5}]
	}
	set pos 0
	set v [parse_sum toks pos]
	return "$v $pos"
}
set n 10000
if {$argc > 0} {set n [lindex $argv 0]}
puts [bench_run $n]
