#!/usr/bin/env bash
# Runs each libFuzzer target for a set time: run.sh BIN_DIR SECONDS TARGET...
# Each target works on a corpus of its own in BIN_DIR/../fuzz-work/TARGET,
# started from the seed corpus and the saved regressions; what it finds
# lands in BIN_DIR/../fuzz-findings/TARGET. FUZZ_FLAGS adds libFuzzer flags.
set -uo pipefail
# Paths are absolute: the targets change into a private folder when they start.
bin=$(cd "$1" && pwd) seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(cd "$bin/.." && pwd)/fuzz-work
findings=$(cd "$bin/.." && pwd)/fuzz-findings
status=0
for t in "$@"; do
  mkdir -p "$work/$t" "$findings/$t"
  echo "fuzz_$t: ${seconds}s" >&2
  "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$t/" ${FUZZ_FLAGS:-} "$work/$t" "$here/corpus/$t" \
    $( [ -d "$here/regressions/$t" ] && echo "$here/regressions/$t" ) || status=1
  if compgen -G "$findings/$t/*" >/dev/null; then
    echo "fuzz_$t found inputs (copy each into tests/fuzz/regressions/$t once fixed):" >&2
    ls "$findings/$t" >&2
    status=1
  fi
done
exit $status
