#!/bin/sh
# The commands a newcomer runs, as they run them in the source folder (no make above them):
# `make run` in a built tree builds nothing again and puts the program's output on standard
# output and nothing else, whatever the build says; `make help` names every package that
# `make package` builds.
# Usage: tests/make_commands.sh PROGRAM   (the program `make run` runs)
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
cd "$(dirname "$0")/.."
program=$1
unset MAKELEVEL MAKEFLAGS MFLAGS
# The tree is built: make run has nothing to build again (were it to link the program
# anew, the other tests running it would find it missing for a moment).
stale=$(ninja -C "$(dirname "$program")" -n -d explain rectangle rectangle_packed_files 2>&1 |
  grep -v '^ninja: ') || true
if [ -n "$stale" ]; then
  echo "make run would build the program again, as Ninja explains:"
  echo "$stale" | head -n 20
  exit 1
fi
expected=$(printf '5\n3\n' | "$program" | od -An -c)
shown=$(printf '5\n3\n' | make run 2>/dev/null | od -An -c)
if [ "$shown" != "$expected" ]; then
  echo "make run wrote, as od -c shows it:"
  echo "$shown"
  echo "where the program alone writes:"
  echo "$expected"
  exit 1
fi
echo "make run: the program's output alone"
help=$(make help)
for package in .deb RPM zip installer SHA256SUMS; do
  echo "$help" | grep -q -- "$package" || { echo "make help names no $package"; exit 1; }
done
echo "make help: every package"
