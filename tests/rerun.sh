#!/bin/sh
# Runs a GoogleTest program's tables once more on another system (NAME: which) and reports
# only what failed there: its first line names the failed tests, so that one fault the
# native run already shows is one more line here, not a second copy of the whole table.
# Usage: tests/rerun.sh NAME PROGRAM ARGUMENTS...
set -eu
name=$1
shift
log=$(mktemp "${TMPDIR:-/tmp}/rectangle-rerun.XXXXXX")
trap 'rm -f "$log"' EXIT
if "$@" --gtest_brief=1 >"$log" 2>&1; then
  tail -n 1 "$log"
  exit 0
else
  status=$?
fi
failed=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\).*/\1/p' "$log" | sort -u | tr '\n' ' ')
echo "On $name, failed: ${failed:-(no test named: exit status $status)}"
cat "$log"
exit "$status"
