#!/bin/sh
# Makes sure every tool that `make test` (and `make windows`, `make fuzz`) uses beyond a C++
# compiler and CMake is here: GoogleTest, Ninja, clang-format, the mingw-w64 cross compiler
# and Wine (the Windows program and its tests), the aarch64 cross compiler and qemu-user (the
# 64-bit ARM program), clang with its sanitizer and libFuzzer runtimes, valgrind, the Russian
# locale sources for localedef, groff for the manual pages, dpkg-shlibdeps and lintian for the
# Debian packages, and wixl, msibuild and faketime for the Windows installer. Installs
# Debian's packages when some are missing and this runs as root; elsewhere it names them,
# and those parts are skipped (a failure under CI).
set -eu

missing=""
need() { missing="$missing $1"; }
have() { command -v "$1" >/dev/null 2>&1; }
[ -f /usr/include/gtest/gtest.h ] || need libgtest-dev
have ninja || need ninja-build
have clang-format || need clang-format
have x86_64-w64-mingw32-g++-posix || need g++-mingw-w64-x86-64-posix
have wine || need wine
[ -x /usr/lib/wine/wine64 ] || have wine64 || need wine64
have aarch64-linux-gnu-g++ || need g++-aarch64-linux-gnu
have qemu-aarch64 || need qemu-user
[ -f /usr/src/googletest/CMakeLists.txt ] || need googletest
have clang++ || need clang
if have clang++; then
  fuzzer=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)
  [ -f "$fuzzer" ] || need "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
fi
have valgrind || need valgrind
[ -f /usr/share/i18n/locales/ru_RU ] && [ -f /usr/share/i18n/charmaps/KOI8-R.gz ] || need locales
have groff || need groff-base
have dpkg-shlibdeps || need dpkg-dev
have lintian || need lintian
have readelf || need binutils
have wixl || need wixl
have msibuild || need msitools
have faketime || need faketime
have python3 || need python3
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ] && have apt-get; then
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
