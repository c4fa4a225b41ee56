#!/bin/sh
# Builds the Windows installer once more, from a copy of the source, into OUT:
#   raised   the version raised by one in its last place, as the next release would be: what
#            an upgrade test installs over this version's installer;
#   changed  this version with one file changed (a line added to the Windows readme), as a
#            rebuild of a release would be: what must replace this version's installation.
# Usage: tests/variant_msi.sh raised|changed WORKDIR OUT
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
kind=$1
work=$2
out=$3
rm -rf "$work"
# The time of this commit, not of the copy (which has no history).
SOURCE_DATE_EPOCH=$("$source/scripts/source-date-epoch.sh")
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
  *) echo "usage: $0 raised|changed WORKDIR OUT" >&2; exit 2 ;;
esac
cmake -S "$work/source" --preset windows -B "$work/windows" >/dev/null
cmake --build "$work/windows" --target rectangle rectangle_packed_files >/dev/null
"$work/source/scripts/package.sh" msi "$out" "$work/windows"
