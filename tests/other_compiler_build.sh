#!/bin/sh
# The shipping preset built with another compiler (clang beside g++, or g++ beside clang): it
# configures and builds, keeps the C library floor, and its program writes the same bytes
# as this tree's on the same input.
# Usage: other_compiler_build.sh COMPILER SOURCE TREE FETCHED PYTHON READELF FLOOR PROGRAM
#   FETCHED: this tree's copy of the old C library, taken instead of fetching it again
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
compiler=$1 source=$2 tree=$3 fetched=$4 python=$5 readelf=$6 floor=$7 program=$8
rm -rf "$tree"
mkdir -p "$tree"
cp -a "$fetched" "$tree/"
if ! cmake -S "$source" --preset shipping -B "$tree" -DCMAKE_CXX_COMPILER="$compiler" \
  -DRECTANGLE_PACKAGING=OFF -DBUILD_TESTING=OFF >"$tree/configure.log" 2>&1; then
  cat "$tree/configure.log"
  exit 1
fi
grep -F 'Built for glibc' "$tree/configure.log"
cmake --build "$tree" --target rectangle >"$tree/build.log" 2>&1 || { cat "$tree/build.log"; exit 1; }
"$python" "$source/packaging/floor/glibc_floor.py" "$readelf" "$floor" "$tree/rectangle"
for input in '5\n3\n' '2,5 1e39\n' '-0 .5e-45\n'; do
  printf '%b' "$input" | "$program" >"$tree/expected"
  printf '%b' "$input" | "$tree/rectangle" >"$tree/actual"
  cmp "$tree/expected" "$tree/actual"
done
echo "$compiler: the same dialogue bytes, the floor kept"
