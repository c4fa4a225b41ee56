#!/bin/sh
# Packs a built tree with CPack and leaves only the package in DIRECTORY (default
# build/packages): `deb` packs TREE (default build/release) into
# rectangle_<version>_<arch>.deb, `zip` packs TREE (default build/windows) into
# rectangle-<version>-win64.zip.
set -eu
kind=${1:-}
directory=${2:-build/packages}
case $kind in
  deb) tree=${3:-build/release} ;;
  zip) tree=${3:-build/windows} ;;
  *) echo "usage: $0 deb|zip [DIRECTORY [TREE]]" >&2; exit 2 ;;
esac
work="$tree/cpack"
rm -rf "$work"
if ! log=$(cpack --config "$tree/CPackConfig.cmake" -B "$work" 2>&1); then
  echo "$log" >&2
  exit 1
fi
mkdir -p "$directory"
for package in "$work"/*."$kind"; do
  cp "$package" "$directory/"
  echo "$directory/$(basename "$package")"
done
