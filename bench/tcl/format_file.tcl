# Formatted output to a file: n lines written with format, then the file's
# line count read back.
proc bench_run {n file} {
	set f [open $file w]
	for {set i 0} {$i < $n} {incr i} {
		puts $f [format "%6d %10.3f %-8s|%x" $i [expr {$i / 7.0}] item$i $i]
	}
	close $f
	set f [open $file r]
	set lines 0
	set last {}
	while {[gets $f line] >= 0} {
		incr lines
		set last $line
	}
	close $f
	file delete $file
	return "$lines $last"
}
set n 10000
if {$argc > 0} {set n [lindex $argv 0]}
puts [bench_run $n /tmp/nuvex_bench_[pid].txt]
