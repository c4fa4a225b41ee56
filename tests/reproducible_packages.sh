#!/bin/sh
# Builds every package twice, from two copies of the source set up as two different machines
# would build them (another folder, with spaces and Cyrillic letters, and path length, umask 022 and 077, two time zones and
# locales, the files created in opposite orders, and the second clock a year ahead), and
# compares every byte. Both builds take their time from the same commit.
# Usage: tests/reproducible_packages.sh WORKDIR
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
source=$(cd "$(dirname "$0")/.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
SOURCE_DATE_EPOCH=$("$source/scripts/source-date-epoch.sh")
# The unsigned packages: no key of whoever runs the test takes part.
unset RECTANGLE_SIGN_CERT RECTANGLE_SIGN_KEY RECTANGLE_GPG_KEY
export SOURCE_DATE_EPOCH

a="$work/a"
# The second in a folder whose name has spaces, Cyrillic letters and a dash, over 90 bytes.
b="$work/второй компьютер/мой проект — прямоугольник/with a longer path"
"$source/tests/copy_source.sh" "$a" -d
"$source/tests/copy_source.sh" "$b" -r
# What the builds download (Debian 11's C library for amd64 and arm64) is fetched once, now,
# with the real clock, into both trees: a clock a year ahead may find an archive's Release
# file expired.
for preset in release:amd64 arm64:arm64; do
  "$source/scripts/fetch-sysroot.sh" "${preset#*:}" "$work/glibc-${preset#*:}"
  for tree in "$a" "$b"; do
    mkdir -p "$tree/build/${preset%:*}"
    cp -R "$work/glibc-${preset#*:}" "$tree/build/${preset%:*}/glibc-2.31"
  done
done
(cd "$a" && umask 022 && TZ=UTC LC_ALL=C make package >"$work/a.log" 2>&1) ||
  { cat "$work/a.log"; exit 1; }
(cd "$b" && umask 077 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
  faketime -f +365d make package >"$work/b.log" 2>&1) || { cat "$work/b.log"; exit 1; }

status=0
for package in "$a"/build/packages/*; do
  name=$(basename "$package")
  if cmp -s "$package" "$b/build/packages/$name"; then
    echo "same bytes: $name"
  else
    echo "DIFFERENT: $name"
    if command -v diffoscope >/dev/null; then diffoscope "$package" "$b/build/packages/$name"; fi
    status=1
  fi
done
[ "$(ls "$a/build/packages")" = "$(ls "$b/build/packages")" ] || { echo "different files"; status=1; }
(cd "$b/build/packages" && sha256sum -c SHA256SUMS) || status=1
exit $status
