#!/bin/sh
# Makes sure every tool that `make test` (and `make windows`, `make fuzz`) uses beyond a C++
# compiler and CMake is here: GoogleTest, Ninja, clang-format, shellcheck, the mingw-w64
# cross compiler and Wine (the Windows program and its tests), the aarch64 cross compiler
# and qemu-user (the 64-bit ARM program), clang with its sanitizer and libFuzzer runtimes
# and llvm-symbolizer (without which LeakSanitizer cannot name a frame, so no suppression
# matches), valgrind, the Russian locale sources for localedef, groff for the manual pages,
# dpkg-shlibdeps, debhelper (the source package's build), cpio (the source RPM's), lintian,
# hardening-check (devscripts) and checksec for the Debian
# packages, rpmbuild and rpmlint for the RPMs, the Debian archive's keyring (Debian 11's C
# library, which the Linux programs are built against, is fetched from it), wixl, msibuild
# and faketime for the Windows installer, python3-pefile to read the Windows program's
# resources back, python3-jsonschema and python3-yaml to validate the release's manifests,
# and openssl, osslsigncode, gpg with its agent and gpgv, rpmsign, SoftHSM (a PKCS#11 token in
# software) and OpenSSL's pkcs11 engine for the signing tests, and apt-ftparchive
# (apt-utils), createrepo_c, dnf, zypper and curl for the package repositories and their tests.
# Installs Debian's packages when some are missing and this runs as root; elsewhere it names
# them, and those parts are skipped (a failure under CI). Usage: scripts/ensure_tools.sh
# [tests|check]: tests, for make test, where nothing can be tested without GoogleTest, whose
# absence is then a failure; check, for make check, which names what the quick loop alone
# needs (its program, numbers, documents and style tests: a small part of make test's) in one
# line and stops, installing nothing.
#
# What clang needs beside it depends on which clang is installed, so the list is made again
# after each install, until nothing is missing.
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE

have() { command -v "$1" >/dev/null 2>&1; }

# The Debian packages of the tools that are missing now, each once.
missing_packages() {
  missing=""
  need() {
    case " $missing " in *" $1 "*) ;; *) missing="$missing $1" ;; esac
  }
  [ -f /usr/include/gtest/gtest.h ] || need libgtest-dev
  [ -f /usr/src/googletest/CMakeLists.txt ] || need googletest
  have ninja || need ninja-build
  have clang-format || need clang-format
  have shellcheck || need shellcheck
  have x86_64-w64-mingw32-g++-posix || need g++-mingw-w64-x86-64-posix
  have wine || need wine
  [ -x /usr/lib/wine/wine64 ] || have wine64 || need wine64
  have aarch64-linux-gnu-g++ || need g++-aarch64-linux-gnu
  have qemu-aarch64 || need qemu-user
  if ! have clang++; then
    # What clang needs beside it comes with the version Debian's clang package brings; named
    # now, so that one install line is enough.
    need clang
    version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9]*\)$/\1/p' |
      head -n 1)
    if [ -n "$version" ]; then
      need "libclang-rt-$version-dev"
      need "llvm-$version"
    fi
  else
    version=$(clang++ -dumpversion | cut -d. -f1)
    for runtime in asan_static asan ubsan_standalone fuzzer fuzzer_no_main; do
      file=$(clang++ -print-file-name="libclang_rt.$runtime-$(uname -m).a")
      [ -f "$file" ] || need "libclang-rt-$version-dev"
    done
    [ -x "/usr/lib/llvm-$version/bin/llvm-symbolizer" ] || have llvm-symbolizer ||
      need "llvm-$version"
  fi
  have valgrind || need valgrind
  if [ ! -f /usr/share/i18n/locales/ru_RU ] || [ ! -f /usr/share/i18n/charmaps/KOI8-R.gz ]; then
    need locales
  fi
  have groff || need groff-base
  have dpkg-shlibdeps || need dpkg-dev
  have dh || need debhelper
  have cpio || need cpio
  have lintian || need lintian
  have hardening-check || need devscripts
  have checksec || need checksec
  have rpmbuild || need rpm
  have rpmlint || need rpmlint
  [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] || need debian-archive-keyring
  have readelf || need binutils
  have wixl || need wixl
  have msibuild || need msitools
  have faketime || need faketime
  [ -f /usr/lib/python3/dist-packages/pefile.py ] || need python3-pefile
  [ -d /usr/lib/python3/dist-packages/jsonschema ] || need python3-jsonschema
  [ -d /usr/lib/python3/dist-packages/yaml ] || need python3-yaml
  have openssl || need openssl
  have osslsigncode || need osslsigncode
  have gpg || need gpg
  have gpg-agent || need gpg-agent
  have gpgv || need gpgv
  have rpmsign || need rpm
  have softhsm2-util || need softhsm2
  if have openssl; then  # the engine through which osslsigncode reaches a PKCS#11 token
    engines=$(openssl version -e | sed -n 's/^ENGINESDIR: "\(.*\)"$/\1/p')
    [ -f "$engines/pkcs11.so" ] || need libengine-pkcs11-openssl
  fi
  have apt-ftparchive || need apt-utils
  have createrepo_c || need createrepo-c
  have dnf || need dnf
  have zypper || need zypper
  have curl || need curl
  have python3 || need python3
  echo "$missing"
}

# The Debian packages of what make check's tests use that is missing now.
quick_loop_packages() {
  missing=""
  need() { missing="$missing $1"; }
  [ -f /usr/include/gtest/gtest.h ] || need libgtest-dev
  have ninja || need ninja-build
  have python3 || need python3
  have clang-format || need clang-format
  have shellcheck || need shellcheck
  have valgrind || need valgrind
  have groff || need groff-base
  have unshare || need util-linux
  if [ "$(uname -m)" = x86_64 ]; then have qemu-x86_64 || need qemu-user; fi
  if ! have localedef || [ ! -f /usr/share/i18n/locales/ru_RU ] ||
    [ ! -f /usr/share/i18n/charmaps/KOI8-R.gz ]; then
    need locales
  fi
  echo "$missing"
}

if [ "${1:-}" = check ]; then
  missing=$(quick_loop_packages)
  [ -z "$missing" ] && exit 0
  echo "make check needs what is missing here (Debian's package names; other distributions" \
    "name them alike):$missing" >&2
  echo "Install them with this line, then run make check again:" >&2
  echo "  sudo apt-get install$missing" >&2
  exit 2
fi

missing=$(missing_packages)
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ] && have apt-get; then
  export DEBIAN_FRONTEND=noninteractive
  # apt-get with ARGUMENTS. Another apt or dpkg at work (an unattended upgrade, say) is
  # waited for, up to ten minutes, instead of failing at once on its lock: dpkg's lock by
  # apt itself, the package lists' lock (which apt-get update does not wait for) here.
  apt_get() {
    errors=$(mktemp)
    waited=0
    until apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$errors"; do
      if ! grep -q "Could not get lock" "$errors" || [ "$waited" -ge 600 ]; then
        cat "$errors" >&2
        rm -f "$errors"
        return 1
      fi
      [ "$waited" -gt 0 ] || echo "Waiting for another apt or dpkg to finish..." >&2
      sleep 5
      waited=$((waited + 5))
    done
    rm -f "$errors"
  }
  apt_get update -qq
  for _ in 1 2 3; do  # what clang needs shows once clang is there
    echo "Installing:$missing"
    # shellcheck disable=SC2086 # one word per package
    apt_get install -y -qq --no-install-recommends $missing >/dev/null
    missing=$(missing_packages)
    [ -z "$missing" ] && exit 0
  done
  echo "Still missing after installing:$missing" >&2
  exit 1
fi

echo "Missing:$missing" >&2
echo "Install them with this line (as root, or with sudo), then run make test again:" >&2
echo "  sudo apt-get install$missing" >&2
case " $missing " in
  *" libgtest-dev "* | *" googletest "*)
    if [ "${1:-}" = tests ]; then
      echo "Nothing can be tested until then: the tests are built with GoogleTest." >&2
      exit 1
    fi ;;
esac
echo "Until then, the tests that need them are skipped." >&2
[ "${CI:-}" = true ] && exit 1
exit 0
