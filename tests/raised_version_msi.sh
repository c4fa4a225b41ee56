#!/bin/sh
# Builds the Windows installer once more, from a copy of the source whose version is raised
# by one in its last place, as the next release would be, into OUT: what an upgrade test
# installs over this version's installer.
# Usage: tests/raised_version_msi.sh WORKDIR OUT
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
work=$1
out=$2
rm -rf "$work"
"$source/tests/copy_source.sh" "$work/source"
project="$work/source/CMakeLists.txt"
version=$(sed -n 's/^project(rectangle VERSION \([0-9.]*\) .*/\1/p' "$project")
raised=${version%.*}.$((${version##*.} + 1))
sed -i "s/^project(rectangle VERSION $version /project(rectangle VERSION $raised /" "$project"
cmake -S "$work/source" --preset windows -B "$work/windows" >/dev/null
cmake --build "$work/windows" --target rectangle rectangle_packed_files >/dev/null
"$work/source/scripts/package.sh" msi "$out" "$work/windows"
