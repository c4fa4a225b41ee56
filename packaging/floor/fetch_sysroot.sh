#!/bin/sh
# Fetches the oldest C library the Linux programs are built against, Debian 11's glibc 2.31
# (libc6, libc6-dev and linux-libc-dev, pinned below), for ARCH (amd64 or arm64) and unpacks
# it into DIR/root: the program is compiled and linked against it, so it asks no more of the
# C library than glibc 2.31 has; the tests run the program on its loader and libraries; its
# symbols file gives the packages' Depends. Nothing is installed: apt runs with a sources
# list, package lists, cache and an empty status file of its own, all in DIR, and the
# machine's own apt setup is left alone.
# Where it cannot, it names the cause (no apt, no network, the archive out of reach) and exits
# 3; the configuration then says the way on.
# Usage: packaging/floor/fetch_sysroot.sh ARCH DIR
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
arch=$1
dir=$2
suite=bullseye
archive=http://deb.debian.org/debian
packages="libc6=2.31-13+deb11u11 libc6-dev=2.31-13+deb11u11 linux-libc-dev=5.10.223-1"
stamp="$dir/root/.fetched"
[ "$(cat "$stamp" 2>/dev/null)" = "$suite $arch $packages" ] && exit 0

fail() {
  echo "fetching Debian 11's C library for $arch: $1" >&2
  exit 3
}
command -v apt-get >/dev/null ||
  fail "apt-get is missing: the C library is fetched as Debian's packages, with Debian's apt"
command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing (Debian: dpkg)"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || fail "$keyring is missing (Debian: debian-archive-keyring)"

rm -rf "$dir"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/debs"
echo "deb [signed-by=$keyring] $archive $suite main" > "$dir/apt/sources.list"
: > "$dir/apt/status"
set -- -q -o "Dir::Etc::SourceList=$dir/apt/sources.list" -o "Dir::Etc::SourceParts=$dir/apt/none" \
  -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache" \
  -o "Dir::State::Status=$dir/apt/status" -o "APT::Architectures::=$arch" \
  -o "APT::Sandbox::User=$(id -un)" -o Debug::NoLocking=1
# apt-get update ends with 0 even where it fetched nothing: its log says why.
# The cause in apt's log of an update: the network, the archive, or apt's own words.
update_failure() {
  log="$dir/apt/update.log"
  if grep -q -e "Temporary failure resolving" -e "Could not resolve" "$log"; then
    echo "no network: ${archive#http://} could not be looked up (is this machine offline?)"
  elif grep -q -e "Could not connect" -e "Connection failed" -e "Connection timed out" \
    -e "Network is unreachable" -e "No route to host" "$log"; then
    echo "$archive is out of reach: $(grep -m 1 -e "Could not connect" -e "Connection" \
      -e "unreachable" -e "No route" "$log")"
  elif grep -q -e "^E: " -e "^W: Failed to fetch" -e "^Err:" "$log"; then
    echo "apt-get update of $archive $suite failed: $(grep -m 3 -e "^E: " -e "^W: " -e "^Err:" "$log")"
  fi
}
updated=0
apt-get "$@" update >"$dir/apt/update.log" 2>&1 || updated=$?
cause=$(update_failure)
[ -z "$cause" ] && [ "$updated" != 0 ] &&
  cause="apt-get update of $archive $suite failed: $(tail -n 3 "$dir/apt/update.log")"
[ -z "$cause" ] || fail "$cause"
for package in $packages; do
  (cd "$dir/debs" && apt-get "$@" download "${package%%=*}:$arch=${package#*=}") \
    >"$dir/apt/download.log" 2>&1 ||
    fail "downloading $package failed: $(tail -n 3 "$dir/apt/download.log")"
done

# libc6 unpacked with its control files (DEBIAN/symbols, for dpkg-shlibdeps -S), the
# development files beside it.
dpkg-deb -R "$dir"/debs/libc6_*_"$arch".deb "$dir/root"
for deb in "$dir"/debs/libc6-dev_*.deb "$dir"/debs/linux-libc-dev_*.deb; do
  dpkg-deb -x "$deb" "$dir/root"
done
# Its links name absolute paths (/lib/...): made relative, they stay inside the root.
find "$dir/root" -type l -lname '/*' | while read -r link; do
  target=$(readlink "$link")
  up=$(dirname "${link#"$dir/root/"}" | sed 's|[^/][^/]*|..|g')
  ln -sfn "$up$target" "$link"
done
echo "$suite $arch $packages" > "$stamp"
