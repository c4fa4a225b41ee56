#!/bin/sh
# Names each test that the last ctest run in TREE skipped, with the reason it gave (the line
# after GoogleTest's "Skipped", or a script's own "SKIPPED: REASON" line), one line each;
# nothing when none was.
# Usage: scripts/skipped_tests.sh TREE
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; next }
  grab { reason = $0; grab = 0; next }
  /^SKIPPED: / { reason = substr($0, 10); next }
  /: Skipped$/ { grab = 1; next }
  /^Skip regular expression found in output/ {
    print "skipped: " name (reason == "" ? "" : ": " reason)
  }
' "$log"
