# List work: a list of n numbers built, sliced, searched and sorted.
proc bench_run {n} {
	set l {}
	for {set i 0} {$i < $n} {incr i} {
		lappend l [expr {($i * 7919) % $n}]
	}
	set total 0
	for {set i 0} {$i < 100} {incr i} {
		set part [lrange $l $i [expr {$i + 50}]]
		incr total [llength $part]
		incr total [lsearch $l [lindex $l [expr {$i * 7}]]]
	}
	set sorted [lsort -integer $l]
	return "$total [lindex $sorted 0] [lindex $sorted end] [llength $sorted]"
}
set n 100000
if {$argc > 0} {set n [lindex $argv 0]}
puts [bench_run $n]
