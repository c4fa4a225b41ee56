#!/bin/sh
# Downloads Debian's libc6 package for ARCH and unpacks it into DIR/root, never installing
# it: its symbols file gives the Depends of a package for that architecture, and its gconv
# modules let the tests convert terminal text in a program run under qemu. The machine's
# own package lists and architectures are left alone.
# Usage: scripts/fetch-libc6.sh ARCH DIR
set -eu
arch=$1
dir=$2
[ -f "$dir/root/DEBIAN/symbols" ] && exit 0
command -v apt-get >/dev/null || { echo "fetching libc6:$arch needs apt-get" >&2; exit 3; }
rm -rf "$dir"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial"
set -- -q -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache" \
  -o "APT::Architectures::=$arch" -o "APT::Sandbox::User=$(id -un)" -o Debug::NoLocking=1
apt-get "$@" update >/dev/null
(cd "$dir" && apt-get "$@" download "libc6:$arch" >/dev/null)
dpkg-deb -R "$dir"/libc6_*_"$arch".deb "$dir/root"
