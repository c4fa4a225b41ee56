#!/bin/sh
# The time every release file carries, in seconds since 1970: SOURCE_DATE_EPOCH if it is
# set; else, in a git checkout, the time of its last commit (read even where git calls the
# checkout's owner dubious: the log is all it reads, and nothing of the checkout runs); else,
# in a tree made by `git archive` (a release download), the commit time that git wrote into
# packaging/commit_time; else the date of the newest entry in debian/changelog.
# A checkout whose commit time cannot be read is an error, not a reason to fall back.
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
root=$(cd "$(dirname "$0")/.." && pwd -P)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
elif [ -e "$root/.git" ]; then
  command -v git >/dev/null 2>&1 ||
    { echo "$0: $root is a git checkout, and git is missing to read its commit time" >&2; exit 1; }
  git -c safe.directory="$root" -C "$root" log -1 --format=%ct ||
    { echo "$0: git cannot read the commit time of the checkout $root" >&2; exit 1; }
elif archived=$(cat "$root/packaging/commit_time" 2>/dev/null) && [ -n "$archived" ] &&
  [ -z "$(printf '%s' "$archived" | tr -d 0-9)" ]; then
  echo "$archived"
else
  date -u -d "$(sed -n 's/^ -- .*>  //p' "$root/debian/changelog" | head -n 1)" +%s
fi
