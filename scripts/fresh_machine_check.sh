#!/bin/sh
# What a newcomer meets: a fresh Debian 12 or 13 (debootstrap --variant=minbase) with only the
# packages that README.md's install line names, a clone of this checkout's last commit, then
# `make run` with two numbers on a pipe and `make test`. As root (the default): the first
# `CI=true make test`, with no standard input. As an ordinary user in a Russian locale
# (AS=user): user `tester` with LANG=ru_RU.UTF-8 and the clone in
# "~/Проекты/мой проект/rectangle" runs `make run` with the network cut, then `make check`,
# which must fail naming the quick loop's packages; root installs them with the line it
# shows, and `make check` must pass with the network cut; then `make test`, which must fail
# naming the rest; root installs them, and the second `make test` must pass. The home folder must be as it was before, but for the clone. Run it
# as root; it takes some minutes and needs the network that apt uses.
# Usage: sudo scripts/fresh_machine_check.sh [WORKDIR]   (default /var/tmp/rectangle-fresh)
#   MIRROR: the Debian archive (default: the first URIs line of this machine's sources)
#   SUITE: bookworm (Debian 12, the default) or trixie (Debian 13)
#   AS: root (the default) or user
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
  for mounted in dev/shm dev/pts dev sys proc; do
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
for mounted in proc sys dev dev/pts dev/shm; do mount --bind "/$mounted" "$root/$mounted"; done

in_root() { chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
step "apt-get install -y $packages"
in_root sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
$packages >/dev/null"

if [ "${AS:-root}" = root ]; then
  home=/root
  clone="$root/src/rectangle"
  as_newcomer() { in_root sh -c "cd /src/rectangle && $1"; }
  git clone -q --no-local "$project" "$clone"
else
  # A Russian system: the locale made as Debian's locales package makes it, and a user.
  in_root sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq locales >/dev/null && \
localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 && useradd -m -s /bin/sh tester"
  home=/home/tester
  folder="$home/Проекты/мой проект/rectangle"
  clone="$root$folder"
  mkdir -p "$(dirname "$clone")"
  git clone -q --no-local "$project" "$clone"
  chown -R --reference="$root$home" "$root$home/Проекты"
  as_newcomer() {
    ${offline:+unshare -n} chroot "$root" runuser -u tester -- env -i HOME="$home" USER=tester \
      LOGNAME=tester PATH=/usr/bin:/bin LANG=ru_RU.UTF-8 sh -c "cd \"$folder\" && $1"
  }
fi
offline=""
in_home() { chroot "$root" find "$home" -mindepth 1 -path "$home/Проекты" -prune -o -print | sort; }
home_before=$(in_home)

[ "${AS:-root}" = root ] || offline=yes
step "make run${offline:+, with the network cut}"
as_newcomer 'printf "5\n3\n" | make run' >"$work/run.log" 2>&1 || { cat "$work/run.log"; exit 1; }
if ! grep -q '===15' "$work/run.log" || ! grep -q '===16' "$work/run.log"; then
  echo "make run did not show the area 15 and the perimeter 16:"
  cat "$work/run.log"
  exit 1
fi

if [ "${AS:-root}" = user ]; then
  # first_run TARGET: the first `make TARGET` fails naming what to install in one line, which
  # root then runs; what it brought is said.
  installed() { in_root dpkg-query -W -f '.\n' | wc -l; }
  first_run() {
    step "make $1, the first time: it names what to install"
    if as_newcomer "make $1 </dev/null" >"$work/first-$1.log" 2>&1; then
      echo "the first make $1 passed without the tools it needs"
      exit 1
    fi
    line=$(sed -n 's/^  sudo apt-get install \(.*\)$/\1/p' "$work/first-$1.log" | head -n 1)
    [ -n "$line" ] || { tail -n 30 "$work/first-$1.log"; echo "make $1 named nothing"; exit 1; }
    step "apt-get install $line"
    before=$(installed)
    used=$(du -smx "$root" | cut -f1)
    # shellcheck disable=SC2086 # one word per package
    in_root sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $line >/dev/null"
    echo "the line brought $(($(installed) - before)) packages," \
      "$(($(du -smx "$root" | cut -f1) - used)) MB"
  }
  offline=""
  first_run check
  offline=yes
  step "make check, with the network cut"
  as_newcomer 'make check </dev/null' >"$work/check.log" 2>&1 ||
    { tail -n 60 "$work/check.log"; echo "make check failed: $work/check.log"; exit 1; }
  grep -E '(tests passed|Total Test time)' "$work/check.log"
  offline=""
  first_run test
  command="make test </dev/null"
else
  command="CI=true make test </dev/null"
fi

step "$command"
as_newcomer "$command" >"$work/test.log" 2>&1 ||
  { tail -n 60 "$work/test.log"; echo "make test failed: $work/test.log"; exit 1; }
grep -E '(tests passed|Total Test time|^skipped: )' "$work/test.log"
du -sh "$clone/build" | sed 's/^/build folder: /'

home_after=$(in_home)
if [ "$home_before" != "$home_after" ]; then
  echo "make test wrote into the home folder:"
  echo "$home_after" | grep -vxF "$home_before" || true
  exit 1
fi
step "passed: make run and make test on a fresh $suite as ${AS:-root}; the home folder untouched"
