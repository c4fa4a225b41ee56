#!/bin/sh
# What a newcomer meets: a fresh Debian 12 or 13 (debootstrap --variant=minbase) with only the
# packages that README.md's install line names, a clone of this checkout's last commit, then
# `make run` with two numbers on a pipe and the first `CI=true make test`, as root, with no
# standard input. The root's home folder must be as empty afterwards as it was before. Run it
# as root; it takes some minutes and needs the network that apt uses.
# Usage: sudo scripts/fresh-machine-check.sh [WORKDIR]   (default /var/tmp/rectangle-fresh)
#   MIRROR: the Debian archive (default: the first URIs line of this machine's sources)
#   SUITE: bookworm (Debian 12, the default) or trixie (Debian 13)
set -eu
project=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/rectangle-fresh}
[ "$(id -u)" = 0 ] || { echo "$0: run it as root (it makes and enters a chroot)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "$0: needs debootstrap" >&2; exit 3; }

sources=/etc/apt/sources.list.d/debian.sources
if [ -z "${MIRROR:-}" ]; then
  MIRROR=$(sed -n 's/^URIs: *//p' "$sources" 2>/dev/null | head -n 1)
  MIRROR=${MIRROR:-http://deb.debian.org/debian}
fi
# The install line of the README: the one command shown with "apt-get install".
packages=$(sed -n 's/^sudo apt-get install -y \(.*\)$/\1/p' "$project/README.md" | head -n 1)
[ -n "$packages" ] || { echo "$0: README.md shows no 'sudo apt-get install -y' line" >&2; exit 1; }

root="$work/root"
cleanup() {
  for mounted in dev/pts dev sys proc; do
    mountpoint -q "$root/$mounted" && umount -l "$root/$mounted"
  done
  return 0
}
trap cleanup EXIT INT TERM
cleanup
rm -rf "$work"
mkdir -p "$work"
started=$(date +%s)
step() { echo "== $(($(date +%s) - started)) s: $*"; }

suite=${SUITE:-bookworm}
step "debootstrap --variant=minbase $suite from $MIRROR"
debootstrap --variant=minbase "$suite" "$root" "$MIRROR" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log"; exit 1; }
# The same archive as this machine, with apt's own defaults (Release files are checked for
# their age, as everywhere).
if [ -f "$sources" ]; then
  sed "s/bookworm/$suite/g" "$sources" >"$root/etc/apt/sources.list.d/debian.sources"
  rm -f "$root/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
for mounted in proc sys dev dev/pts; do mount --bind "/$mounted" "$root/$mounted"; done

git clone -q --no-local "$project" "$root/src/rectangle"
in_root() { chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
home_before=$(in_root find /root -mindepth 1 | sort)

step "apt-get install -y $packages"
in_root sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
$packages >/dev/null"

step "make run"
in_root sh -c 'cd /src/rectangle && printf "5\n3\n" | make run' >"$work/run.log" 2>&1 ||
  { cat "$work/run.log"; exit 1; }
if ! grep -q '===15' "$work/run.log" || ! grep -q '===16' "$work/run.log"; then
  echo "make run did not show the area 15 and the perimeter 16:"
  cat "$work/run.log"
  exit 1
fi

step "CI=true make test"
in_root sh -c 'cd /src/rectangle && CI=true make test </dev/null' >"$work/test.log" 2>&1 ||
  { tail -n 60 "$work/test.log"; echo "make test failed: $work/test.log"; exit 1; }
grep -E '(tests passed|Total Test time)' "$work/test.log"

home_after=$(in_root find /root -mindepth 1 | sort)
if [ "$home_before" != "$home_after" ]; then
  echo "make test wrote into the home folder:"
  echo "$home_after" | grep -vxF "$home_before" || true
  exit 1
fi
step "passed: make run and the first make test on a fresh $suite; the home folder untouched"
