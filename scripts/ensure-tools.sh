#!/bin/sh
# Makes sure the tools that `make test` uses beyond a C++ compiler, CMake and GoogleTest are
# here: the mingw-w64 cross compiler and Wine (the Windows program and its tests), clang with
# its sanitizer and libFuzzer runtimes, and valgrind. Installs Debian's packages when some
# are missing and this runs as root; elsewhere it names them, and those parts are skipped
# (a failure under CI).
set -eu

missing=""
need() { missing="$missing $1"; }
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need g++-mingw-w64-x86-64-posix
command -v wine >/dev/null 2>&1 || need wine
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || need wine64
command -v clang++ >/dev/null 2>&1 || need clang
if command -v clang++ >/dev/null 2>&1; then
  fuzzer=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)
  [ -f "$fuzzer" ] || need "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
fi
command -v valgrind >/dev/null 2>&1 || need valgrind
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086 # one word per package
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
  exit 0
fi

echo "Missing:$missing" >&2
echo "(install them with: sudo apt-get install$missing); the tests that need them are skipped." >&2
[ "${CI:-}" = true ] && exit 1
exit 0
