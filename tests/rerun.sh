#!/bin/sh
# Runs a GoogleTest program's tables once more on another system (NAME: which) and reports
# only what failed there, without a second copy of what the native run already shows: the
# first line names the failed tests, the first lines of their failures follow, and the whole
# output stays in LOG.
# Usage: tests/rerun.sh NAME LOG PROGRAM ARGUMENTS...
set -eu
name=$1
log=$2
shift 2
if "$@" --gtest_brief=1 >"$log" 2>&1; then
  tail -n 1 "$log"
  exit 0
else
  status=$?
fi
failed=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\).*/\1/p' "$log" | sort -u | tr '\n' ' ')
echo "On $name, failed: ${failed:-(no test named: exit status $status)}"
echo "(the first lines of the failures; all of them in $log)"
grep -v -e '^Running main() from' -e 'Skipped$' "$log" | head -n 30
exit "$status"
