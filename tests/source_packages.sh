#!/bin/sh
# The source packages a distribution builds from the release's tarball, each with the network
# cut where a namespace can cut it: the tarball unpacked, dpkg-buildpackage -b -us -uc in it
# (debian/), and rpmbuild -ta on it (rectangle.spec), each building the program for this
# system's C library and running the program's own tests; the .deb passes lintian and the
# RPM rpmlint under an RPM distribution's settings, without an error or a warning (but the
# signature an unsigned build lacks, and rpmlint 2.4's false alarm about the manual page);
# and each package's program writes the dialogue as the built program does.
# Usage: tests/source_packages.sh WORKDIR PROGRAM
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
source=$(cd "$(dirname "$0")/.." && pwd)
program=$2
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
fail() { echo "FAILED: $*"; exit 1; }
# rpm's shell commands cannot take every folder's name (a space, a quote, a byte above
# ASCII): there the builds are made in a private folder under /tmp, removed however the test
# ends.
case $work in
  *[!A-Za-z0-9/._+-]*)
    work=$(mktemp -d /tmp/rectangle-source-packages.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    trap 'exit 1' HUP INT TERM
    ;;
esac

# The network cut: a namespace of the test's own, as root or as root of a user namespace.
offline=""
if unshare -n true 2>/dev/null; then
  offline="unshare -n"
elif unshare --map-root-user -n true 2>/dev/null; then
  offline="unshare --map-root-user -n"
else
  echo "the network is not cut: no namespace here"
fi

"$source/scripts/package.sh" source "$work/release" >/dev/null
tarball=$(echo "$work"/release/rectangle-*.tar.xz)
printf '5\n3\n' | "$program" >"$work/expected"
# same_dialogue PROGRAM: the packaged program's dialogue is the built one's.
same_dialogue() {
  printf '5\n3\n' | "$1" >"$work/actual" || fail "$1 exited with $?"
  cmp "$work/expected" "$work/actual" || fail "$1 writes another dialogue"
}

echo "== dpkg-buildpackage"
mkdir "$work/deb"
tar -xf "$tarball" -C "$work/deb"
unpacked=$(echo "$work"/deb/rectangle-*/)
[ -f "$unpacked/debian/watch" ] || fail "the tarball has no debian/watch"
# shellcheck disable=SC2086 # the namespace's command, word by word
(cd "$unpacked" && $offline dpkg-buildpackage -b -us -uc) >"$work/dpkg-buildpackage.log" 2>&1 ||
  { tail -n 60 "$work/dpkg-buildpackage.log"; fail "dpkg-buildpackage"; }
grep -E '^100% tests passed' "$work/dpkg-buildpackage.log" ||
  { tail -n 60 "$work/dpkg-buildpackage.log"; fail "dpkg-buildpackage ran no tests"; }
deb=$(echo "$work"/deb/rectangle_*_"$(dpkg --print-architecture)".deb)
# (Debian 12's lintian cannot read what it unpacks under a folder whose name is not ASCII.)
TMPDIR="$work" lintian --fail-on error,warning "$deb" || fail "lintian on $deb"
dpkg-deb -x "$deb" "$work/deb/installed"
same_dialogue "$work/deb/installed/usr/bin/rectangle"
echo "built and checked: $(basename "$deb")"

echo "== rpmbuild -ta"
# (The build tools are Debian's, which rpm's own database does not list: --nodeps.)
# shellcheck disable=SC2086 # the namespace's command, word by word
HOME="$work" $offline rpmbuild -ta --nodeps --define "_topdir $work/rpm" \
  --define "_tmppath $work/rpm/tmp" "$tarball" >"$work/rpmbuild.log" 2>&1 ||
  { tail -n 60 "$work/rpmbuild.log"; fail "rpmbuild -ta"; }
grep -E '^100% tests passed' "$work/rpmbuild.log" ||
  { tail -n 60 "$work/rpmbuild.log"; fail "rpmbuild ran no tests"; }
rpm=$(echo "$work"/rpm/RPMS/*/rectangle-[0-9]*.rpm)
HOME="$work" rpmlint -c "$source/packaging/rpm/rpmlint.toml" "$rpm" >"$work/rpmlint.log" 2>&1 || :
if grep -E ': (E|W): ' "$work/rpmlint.log" | grep -v -E ': (no-signature|no-manual-page-for-binary)'
then
  cat "$work/rpmlint.log"
  fail "rpmlint on $rpm"
fi
mkdir "$work/rpm/installed"
(cd "$work/rpm/installed" && rpm2cpio "$rpm" | cpio -id --quiet)
same_dialogue "$work/rpm/installed/usr/bin/rectangle"
echo "built and checked: $(basename "$rpm")"
