#!/bin/sh
# Builds packages once more, from a copy of the source, into OUT (signed as the settings
# say, as the release program signs): for windows the installer,
# for linux the Debian package and the RPM (against this machine's C library), of
#   raised   the version raised by one in its last place, as the next release would be: what
#            an upgrade test installs over this version's packages;
#   changed  this version with one file changed (a line added to the Windows readme), as a
#            rebuild of a release would be: what must replace this version's installation.
# Usage: tests/variant_build.sh raised|changed windows|linux WORKDIR OUT
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
source=$(cd "$(dirname "$0")/.." && pwd)
kind=$1
platform=$2
work=$3
out=$4
rm -rf "$work"
# The time of this commit, not of the copy (which has no history).
SOURCE_DATE_EPOCH=$("$source/scripts/source_date_epoch.sh")
export SOURCE_DATE_EPOCH
"$source/tests/copy_source.sh" "$work/source"
case $kind in
  raised)
    project="$work/source/CMakeLists.txt"
    version=$(sed -n 's/^project(rectangle VERSION \([0-9.]*\) .*/\1/p' "$project")
    raised=${version%.*}.$((${version##*.} + 1))
    sed -i "s/^project(rectangle VERSION $version /project(rectangle VERSION $raised /" "$project"
    ;;
  changed)
    echo "A rebuild of this version." >> "$work/source/packaging/windows/README.txt.in"
    ;;
  *) echo "usage: $0 raised|changed windows|linux WORKDIR OUT" >&2; exit 2 ;;
esac
case $platform in
  windows)
    cmake -S "$work/source" --preset windows -B "$work/windows" -DRECTANGLE_PACKAGING=ON >/dev/null
    cmake --build "$work/windows" --target rectangle rectangle_packed_files >/dev/null
    python3 -B "$work/source/scripts/release" pack msi "$out" "$work/windows"
    ;;
  linux)
    cmake -S "$work/source" --preset release -B "$work/linux" -DRECTANGLE_PACKAGING=ON \
      -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$work/linux" --target rectangle rectangle_packed_files >/dev/null
    python3 -B "$work/source/scripts/release" pack deb "$out" "$work/linux"
    python3 -B "$work/source/scripts/release" pack rpm "$out" "$work/linux"
    ;;
  *) echo "usage: $0 raised|changed windows|linux WORKDIR OUT" >&2; exit 2 ;;
esac
