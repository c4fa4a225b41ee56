#!/bin/sh
# The hardening of the program a .deb ships, as the distributions' own tools read it:
# hardening-check (devscripts) and checksec must find a PIE, a stack protector, read-only
# relocations and immediate binding (checksec: full RELRO, a canary, NX). What they cannot
# find, and why, is printed: fortified calls (every call's size is known only
# at run time) and stack-clash probes (no frame is larger than a page).
# Usage: tests/hardening.sh DEB
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
work=$(mktemp -d "${TMPDIR:-/tmp}/rectangle-hardening.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb --extract "$1" "$work"
program="$work/usr/bin/rectangle"
status=0
report=$(hardening-check "$program" 2>&1 || true)
echo "$report"
for property in "Position Independent Executable" "Stack protected" "Read-only relocations" \
  "Immediate binding"; do
  echo "$report" | grep -q "^ $property: yes" || { echo "FAILED: $property"; status=1; }
done
# checksec's CSV: RELRO, canary, NX, PIE first.
line=$(checksec --output=csv --file="$program" | tail -n 1)
echo "checksec: $line"
case $line in
  "Full RELRO,Canary found,NX enabled,PIE enabled,"*) ;;
  *) echo "FAILED: checksec"; status=1 ;;
esac
exit $status
