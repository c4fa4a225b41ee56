#!/bin/sh
# The tests that need a mount namespace, run where the kernel refuses new namespaces as a
# container's seccomp profile does (tests/refuse_namespaces.cpp): with user namespaces
# refused they pass (root's plain mount namespace) or are skipped naming the refusal; with
# every namespace refused they are skipped, naming it, in seconds; nothing fails.
# Usage: tests/namespace_refusals.sh LAUNCHER TEST-PROGRAM
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
launcher=$1
tests=$2
filter="Terminal.WithoutADevTtyThePauseWaitsForItsKeyWithoutAPrompt"
filter="$filter:TerminalEncoding.WithoutTheCLibrarysConversionModulesTheSameBytes"
count=$("$tests" --gtest_list_tests --gtest_filter="$filter" | grep -c '^  ')
status=0
for refused in user all; do
  log=$("$launcher" "$refused" "$tests" --gtest_filter="$filter" 2>&1) ||
    { echo "$log"; echo "FAILED: a test failed with $refused namespaces refused"; exit 1; }
  skipped=$(echo "$log" | grep -c '^\[  SKIPPED \] .* ([0-9]* ms)$' || true)
  passed=$(echo "$log" | grep -c '^\[       OK \] .* ([0-9]* ms)$' || true)
  reason=$(echo "$log" | grep -m 1 'no mount namespace here' || true)
  echo "$refused namespaces refused: $passed passed, $skipped skipped${reason:+ ($reason)}"
  case $refused:$passed:$skipped in
    user:"$count":0) ;;
    *:0:"$count")
      echo "$reason" | grep -q 'map-root-user --mount: .*Operation not permitted' ||
        { echo "$log"; echo "FAILED: the skip does not name the refused user namespace"; status=1; } ;;
    *) echo "$log"; echo "FAILED: expected all $count passed or all skipped"; status=1 ;;
  esac
done
exit $status
