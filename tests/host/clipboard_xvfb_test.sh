#!/usr/bin/env bash
# The clipboard in a real X server (Xvfb), against xclip: text a script sets
# is still there after the script has ended, text another client sets is
# read, -append and clear work, large texts go both ways; screen answers the
# X screen's size.
# usage: clipboard_xvfb_test.sh NUVEX
set -u
nuvex=$1
work=$(mktemp -d)
. "$(dirname "$0")/xvfb_lib.sh"

run() { timeout 10 "$nuvex" -c "$1" </dev/null | tr -d '\r'; }
xget() { timeout 5 xclip -selection clipboard -o 2>/dev/null; }
xset() { printf '%s' "$1" | timeout 5 xclip -selection clipboard -i; }

# 1. Set by a script, read by xclip after the script has ended.
out=$(run 'puts [clipboard set {from nuvex}]')
[ "$out" = "1" ] || say_fail "clipboard set answered '$out'"
[ "$(xget)" = "from nuvex" ] || say_fail "xclip read '$(xget)' after the script ended"
sleep 0.3
[ "$(xget)" = "from nuvex" ] || say_fail "the text is gone a moment later"

# 2. Set by xclip, read by a script; -append keeps the old text in front.
xset "from xclip"
out=$(run 'puts [clipboard isempty]; puts [clipboard get]')
[ "$out" = "$(printf '0\nfrom xclip')" ] || say_fail "script read '$out'"
out=$(run 'clipboard set " and more" -append; puts [clipboard get]')
[ "$out" = "from xclip and more" ] || say_fail "append gave '$out'"
[ "$(xget)" = "from xclip and more" ] || say_fail "xclip read '$(xget)' after append"

# 3. clear empties the selection.
out=$(run 'clipboard clear; puts [clipboard isempty]; puts <[clipboard get]>')
[ "$out" = "$(printf '1\n<>')" ] || say_fail "after clear: '$out'"
xget >/dev/null && say_fail "xclip still reads text after clear"

# 4. Large texts both ways (xclip sends them in pieces).
run 'clipboard set [string repeat x 300000]' >/dev/null
n=$(xget | wc -c)
[ "$n" -eq 300000 ] || say_fail "xclip read $n of 300000 bytes"
head -c 400000 /dev/zero | tr '\0' y | timeout 5 xclip -selection clipboard -i
out=$(run 'puts [string length [clipboard get]]')
[ "$out" = "400000" ] || say_fail "script read $out of 400000 bytes"

# 5. Each script's text replaces the last one's (the old helper lets go).
token="first-$$-$RANDOM"
run "clipboard set $token" >/dev/null
pgrep -f -- "clipboard set $token" >/dev/null || say_fail "no helper serves the first text"
run 'clipboard set second' >/dev/null
[ "$(xget)" = "second" ] || say_fail "second text not served: '$(xget)'"
sleep 0.2
pgrep -f -- "clipboard set $token" >/dev/null && say_fail "the first helper did not end when the second took over"

# 6. The screen's size.
out=$(run 'puts [screen width]x[screen height]')
[ "$out" = "640x480" ] || say_fail "screen answered '$out'"

[ $fail -eq 0 ] && echo "clipboard under X: all checks passed"
exit $fail
