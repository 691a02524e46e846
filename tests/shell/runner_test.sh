#!/usr/bin/env bash
# The nuvex runner's command line: options, exit status, script files that
# fail preparation, line ends. Each row runs nuvex once and checks its exit
# status, standard output and standard error.
# usage: runner_test.sh NUVEX
set -u
nuvex=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
unset NUVEX_EOL NUVEX_CODE_FD
export NUVEX_WIN_BACKEND=headless
fail=0
count=0

# Fixture files.
printf 'puts hi\nif {1} {\n  puts inside\n' >unclosed.nvx
printf 'puts before\n#exit\nputs after\n' >stops.nvx
printf 'puts [+ 0x10 1]\nputs $argc:$argv(1):$argv(2)\n' >words.nvx
printf 'puts dashes\n' >./-x.nvx
printf 'proc p {} {set a b c d}\np\nputs notreached\n' >argcount.nvx
printf 'puts ok\n' >plain.nvx
printf 'proc inner {} {\n  set x 1\n  error deep\n}\nproc outer {} {\n  if {1} {\n    inner\n  }\n}\nputs a\nouter\n' >report.nvx
printf 'set i 0\nwhile {< $i 3} {\n  incr i\n  if {== $i 2} {\n    lindex\n  }\n}\n' >loop.nvx

# row NAME STATUS STDOUT STDERR [ARG ...]   (standard input from /dev/null)
row() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 4
  local out err status
  out=$("$nuvex" "$@" </dev/null 2>"$work/err"; echo "|$?")
  status=${out##*|}
  out=${out%|*}
  err=$(cat "$work/err"; echo "|")
  err=${err%|}
  count=$((count + 1))
  if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ] || [ "$err" != "$want_err" ]; then
    printf 'FAIL %s (nuvex' "$name"
    printf ' %q' "$@"
    printf ')\n  status %s, expected %s\n  stdout %q\n  expected %q\n  stderr %q\n  expected %q\n' \
      "$status" "$want_status" "$out" "$want_out" "$err" "$want_err"
    fail=1
  fi
}

usage=$'usage: nuvex [OPTION ...] FILE [WORD ...]   run a script file
       nuvex [OPTION ...] -c SCRIPT [WORD ...]
       nuvex [OPTION ...] - [WORD ...]      read the script from standard input
       nuvex [OPTION ...]                   interactive prompt on a terminal\n'
nl=$'\n'
cr=$'\r'
# What the argument-count check prints for `set a b c d` in procedure $1.
args_listing() {
  printf "Wrong number of args (5) for 'set' in %s\r\n\r\nArg\tValue\r\n" "$1"
  printf '%s:\t%s\r\n' 0 set 1 a 2 b 3 c 4 d
  printf '\r\nArguments may need enclosing [] {} or "". Try: help set\r\n'
  echo "|"
}
listing_root=$(args_listing root)
listing_root=${listing_root%|}
listing_p=$(args_listing p)
listing_p=${listing_p%|}

# Exit status.
row "a script that ends normally exits 0" 0 "hi$cr$nl" "" -c 'puts hi'
row "exit gives its value" 7 "" "" -c 'exit 7; puts no'
row "exit without a value exits 0" 0 "" "" -c 'exit'
row "die gives its -code value" 4 "bye$cr$nl" "" -c 'die bye -code 4'
row "stop ends the run with 0" 0 "" "" -c 'stop; puts no'
row "an error exits 1" 1 "" "nuvex: -c:1: in root$nl" -c 'error boom; puts no'
row "a caught error does not count" 0 "" "" -c 'catch {error boom}'
row "a caught exit does not end the run" 0 "on$cr$nl" "" -c 'catch {exit 3}; puts on'
row "the argument-count check exits 1" 1 "$listing_root" "nuvex: -c:1: in root$nl" -c 'set a b c d'
row "stop after a caught argument-count error exits 0" 0 "$listing_root" "" -c 'catch {set a b c d}; stop'
row "the argument-count check inside a procedure exits 1" 1 "$listing_p" \
  "nuvex: argcount.nvx:1: in p, called from root at argcount.nvx:2$nl" argcount.nvx

# Where a failed run stopped: one line on standard error.
row "the location names the failing line and the calls" 1 "a$cr$nl" \
  "nuvex: report.nvx:3: in inner, called from outer at report.nvx:7, called from root at report.nvx:11$nl" report.nvx
row "a failing command inside loop bodies" 1 "$(printf "Wrong number of args (1) for 'lindex' in root\r\n\r\nArg\tValue\r\n0:\tlindex\r\n\r\nArguments may need enclosing [] {} or \"\". Try: help lindex\r\n")$nl" \
  "nuvex: loop.nvx:5: in root$nl" loop.nvx
row "a -c script is named -c" 1 "" "nuvex: -c:3: in root$nl" -c 'set a 1
set b 2
error boom'
row "no location line for a run that ends well or by exit" 3 "" "" -c 'catch {error x}; exit 3'

# Script files.
row "a file that fails preparation is not run" 1 \
  "Error: 1 too many { braces$cr${nl}Error: Open brace started at line 2, last closing brace at 2$cr$nl" "" unclosed.nvx
row "#exit ends the prepared text, which runs" 0 "before$cr$nl" "" stops.nvx
row "a file is prepared (literals) and gets its words" 0 "17$cr${nl}3:a:b c$cr$nl" "" words.nvx a 'b c'
row "a missing file is a usage error" 2 "" "nuvex: cannot open 'missing.nvx': No such file or directory$nl" missing.nvx

# Options.
row "--version" 0 "nuvex 1.27$nl" "" --version
row "-- ends the options" 0 "dashes$cr$nl" "" -- -x.nvx
row "options stop at the script" 0 "--lf$cr$nl" "" -c 'puts $argv(1)' --lf
row "an unknown option is a usage error" 2 "" "nuvex: unknown option '--nope'$nl$usage" --nope plain.nvx
row "-c without a script is a usage error" 2 "" "nuvex: missing script after '-c'$nl$usage" -c
row "--lf writes LF for CR LF" 0 "a${nl}b$cr" "e$nl" --lf -c 'puts a; puts -nonewline "b\r"; puts stderr e'
row "without --lf the bytes are as written" 0 "a$cr${nl}b" "" -c 'puts a; puts -nonewline b'

# NUVEX_EOL=lf does what --lf does.
out=$(NUVEX_EOL=lf "$nuvex" -c 'puts a; puts b' </dev/null | od -An -c | tr -s ' ')
count=$((count + 1))
if [ "$out" != " a \n b \n" ]; then
  printf 'FAIL NUVEX_EOL=lf\n  got %q\n' "$out"
  fail=1
fi

# --help names every option.
help=$("$nuvex" --help </dev/null)
count=$((count + 1))
for opt in --lf --help --version -- -c; do
  case $help in
    *"  $opt "* | *" $opt SCRIPT"*) ;;
    *) printf 'FAIL --help does not name %s\n%s\n' "$opt" "$help"; fail=1 ;;
  esac
done

# Without words and without a terminal the script comes from standard input.
out=$(printf 'puts [+ 2 3]\nexit 5\n' | "$nuvex"; echo "|$?")
count=$((count + 1))
if [ "$out" != "5$cr$nl|5" ]; then
  printf 'FAIL no words reads standard input\n  got %q\n' "$out"
  fail=1
fi

# help reads nuvex.man beside the program: a copy of the program in a folder
# without the file says so.
mkdir -p "$work/alone"
cp "$nuvex" "$(dirname "$nuvex")"/*.so "$work/alone/"
nuvex_saved=$nuvex
nuvex=$work/alone/$(basename "$nuvex_saved")
row "help without a help file beside the program" 1 "Help file '$work/alone/nuvex.man' not found$cr$nl" "nuvex: -c:1: in root$nl" -c 'help set'
cp "$(dirname "$nuvex_saved")/nuvex.man" "$work/alone/"
row "help with the help file beside the program" 0 "exit ?value?$cr$nl    end the script (nuvex exits with the value)$cr$nl" "" -c 'help exit'
nuvex=$nuvex_saved

echo "$count runner checks"
exit $fail
