#!/bin/sh
# Makes sure the tools for the Windows build and its tests are here: the mingw-w64 cross
# compiler and Wine. Installs Debian's packages when they are missing and this runs as root;
# elsewhere it names what is missing, and the Windows part is skipped (a failure under CI).
set -eu

missing=""
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing="$missing g++-mingw-w64-x86-64-posix"
command -v wine >/dev/null 2>&1 || missing="$missing wine"
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || missing="$missing wine64"
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing for the Windows build and its tests:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086 # one word per package
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
  exit 0
fi

echo "Missing for the Windows build and its tests:$missing" >&2
echo "(install them with: sudo apt-get install$missing); the Windows part is skipped." >&2
[ "${CI:-}" = true ] && exit 1
exit 0
