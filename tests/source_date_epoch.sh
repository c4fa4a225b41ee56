#!/bin/sh
# The time the packages carry, from each source of the source: a checkout gives its commit's
# time, and so do a clone owned by another user (as root) and a `git archive` tarball; a tree
# with neither gives the changelog's date; SOURCE_DATE_EPOCH is taken as it is; a checkout
# git cannot read is an error. Tried on a small project of the script and what it reads,
# committed at a known time.
# Usage: tests/source_date_epoch.sh WORKDIR
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
source=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
fail() { echo "FAILED: $*"; status=1; }
status=0

checkout="$work/checkout"
mkdir -p "$checkout/scripts" "$checkout/packaging" "$checkout/debian"
cp "$source/scripts/source_date_epoch.sh" "$checkout/scripts/"
cp "$source/packaging/commit_time" "$checkout/packaging/"
cp "$source/debian/changelog" "$checkout/debian/"
cp "$source/.gitattributes" "$checkout/"
committed=1700000000
git -C "$checkout" init -q
git -C "$checkout" add -A
GIT_AUTHOR_DATE=@$committed GIT_COMMITTER_DATE=@$committed git -C "$checkout" \
  -c user.name=Test -c user.email=test@rectangle.invalid commit -q -m "A commit"
changelog=$(dpkg-parsechangelog -l"$checkout/debian/changelog" -STimestamp)

# TREE's time, which should be EXPECTED (NAME says which source it is).
expect() {
  got=$(env -u SOURCE_DATE_EPOCH "$2/scripts/source_date_epoch.sh") || got="(failed)"
  if [ "$got" = "$3" ]; then echo "$1: $got"; else fail "$1: $got, not $3"; fi
}

expect "a checkout" "$checkout" "$committed"
got=$(SOURCE_DATE_EPOCH=42 "$checkout/scripts/source_date_epoch.sh")
if [ "$got" = 42 ]; then echo "SOURCE_DATE_EPOCH set: 42"; else fail "SOURCE_DATE_EPOCH set: $got, not 42"; fi

mkdir "$work/archive"
git -C "$checkout" archive --format=tar HEAD | tar -xf - -C "$work/archive"
expect "a git archive tarball" "$work/archive" "$committed"

mkdir -p "$work/plain/packaging"
cp -R "$checkout/scripts" "$checkout/packaging" "$checkout/debian" "$work/plain/"
expect "a tree without git (the changelog's date)" "$work/plain" "$changelog"

if [ "$(id -u)" = 0 ]; then
  git clone -q --no-local "$checkout" "$work/other-owner"
  chown -R 65534:65534 "$work/other-owner"
  expect "a clone owned by another user" "$work/other-owner" "$committed"
else
  echo "a clone owned by another user: not tried (it needs root, to give the clone away)"
fi

cp -R "$checkout" "$work/broken"
rm -rf "$work/broken/.git"
echo "gitdir: $work/nowhere" > "$work/broken/.git"
if out=$("$work/broken/scripts/source_date_epoch.sh" 2>&1); then
  fail "a checkout git cannot read gave $out"
else
  echo "a checkout git cannot read: an error ($(echo "$out" | tail -n 1))"
fi
exit $status
