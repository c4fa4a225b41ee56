#!/bin/sh
# Builds every release file twice and compares every byte: first `make package` in a git
# checkout of the source (a copy of it, committed at the source's time), then in the source
# tarball that build made, unpacked with no git at hand, as a distribution rebuilds a
# release. The two are set up as two different machines would be (another folder, with
# spaces and Cyrillic letters, and path length, umask 022 and 077, two time zones and
# locales, the files created in opposite orders, and the second clock a year ahead); both
# take their time from the commit, the second from what the tarball says of it.
# Usage: tests/reproducible_packages.sh WORKDIR [RELEASE_URL]
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
source=$(cd "$(dirname "$0")/.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
committed=$("$source/scripts/source_date_epoch.sh")
# The unsigned packages: no key of whoever runs the test takes part.
unset RECTANGLE_SIGN_CERT RECTANGLE_SIGN_KEY RECTANGLE_GPG_KEY SOURCE_DATE_EPOCH
RECTANGLE_RELEASE_URL=${2:-https://releases.rectangle.test/rectangle}
export RECTANGLE_RELEASE_URL

a="$work/a"
# The second in a folder whose name has spaces, Cyrillic letters and a dash, over 90 bytes.
b="$work/второй компьютер/мой проект — прямоугольник/with a longer path"
"$source/tests/copy_source.sh" "$a" -d
git -C "$a" init -q
git -C "$a" add -A
GIT_AUTHOR_DATE="@$committed" GIT_COMMITTER_DATE="@$committed" git -C "$a" \
  -c user.name=Test -c user.email=test@rectangle.invalid commit -q -m "The source as it is"
# What the builds download (Debian 11's C library for amd64 and arm64) is fetched once, now,
# with the real clock, into both trees: a clock a year ahead may find an archive's Release
# file expired.
for preset in shipping:amd64 arm64:arm64; do
  "$source/packaging/floor/fetch_sysroot.sh" "${preset#*:}" "$work/glibc-${preset#*:}"
  mkdir -p "$a/build/${preset%:*}"
  cp -R "$work/glibc-${preset#*:}" "$a/build/${preset%:*}/glibc-2.31"
done
(cd "$a" && umask 022 && TZ=UTC LC_ALL=C make package >"$work/a.log" 2>&1) ||
  { cat "$work/a.log"; exit 1; }

# The tarball unpacked, its files created in the opposite order, and a git that is not there.
version=$(sed -n 's/^project(rectangle VERSION \([0-9.]*\) .*/\1/p' "$a/CMakeLists.txt")
mkdir -p "$work/unpacked" "$b" "$work/no-git"
tar -xf "$a/build/packages/rectangle-$version.tar.xz" -C "$work/unpacked"
(cd "$work/unpacked/rectangle-$version" && find . -type f | sort -r | tar -cf - -T -) |
  tar -xf - -C "$b"
printf '#!/bin/sh\necho "git: not here" >&2\nexit 127\n' >"$work/no-git/git"
chmod +x "$work/no-git/git"
for preset in shipping:amd64 arm64:arm64; do
  mkdir -p "$b/build/${preset%:*}"
  cp -R "$work/glibc-${preset#*:}" "$b/build/${preset%:*}/glibc-2.31"
done
(cd "$b" && umask 077 && PATH="$work/no-git:$PATH" TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
  faketime -f +365d make package >"$work/b.log" 2>&1) || { cat "$work/b.log"; exit 1; }

status=0
(cd "$a/build/packages" && find . -type f | sort) >"$work/a.files"
(cd "$b/build/packages" && find . -type f | sort) >"$work/b.files"
while IFS= read -r name; do
  name=${name#./}
  if cmp -s "$a/build/packages/$name" "$b/build/packages/$name"; then
    echo "same bytes: $name"
  else
    echo "DIFFERENT: $name"
    if command -v diffoscope >/dev/null; then
      diffoscope "$a/build/packages/$name" "$b/build/packages/$name"
    fi
    status=1
  fi
done <"$work/a.files"
cmp -s "$work/a.files" "$work/b.files" || { echo "different files:"; diff "$work/a.files" "$work/b.files"; status=1; }
(cd "$b/build/packages" && sha256sum -c SHA256SUMS) || status=1
exit $status
