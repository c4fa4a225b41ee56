#!/bin/sh
# The time every release file carries, in seconds since 1970: SOURCE_DATE_EPOCH if it is
# set, else the time of the last commit, else (a tree without git) the date of the newest
# entry in packaging/debian/changelog.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
elif command -v git >/dev/null 2>&1 && git -C "$root" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  git -C "$root" log -1 --format=%ct
else
  date -u -d "$(sed -n 's/^ -- .*>  //p' "$root/packaging/debian/changelog" | head -n 1)" +%s
fi
