#!/bin/sh
# What `make test` runs once the tools are there and the shipping and release trees are
# configured: the shipping tree's build and all its tests (the program on the glibc floor,
# the packages, the Windows and ARM programs), the release tree's quick loop (the program as
# make run builds it, for this machine's C library), then the sanitizer tree's build and
# tests (clang), each whatever the others gave; then every failed test of them and every
# skipped one with its reason, and a non-zero exit if anything failed. Without GoogleTest
# nothing can be tested, and it says so at once.
# Usage: scripts/run_tests.sh JOBS
set -u
cd "$(dirname "$0")/.." || exit 2
jobs=$1
if [ ! -f build/shipping/tests/CTestTestfile.cmake ]; then
  echo "Nothing can be tested: GoogleTest is not installed (Debian: sudo apt-get install" \
    "libgtest-dev googletest), and the tests are built with it. Install it, then run make test" \
    "again." >&2
  exit 1
fi

failures=""
failed() { failures="$failures$1
"; }
run_tree() {  # PRESET [TEST-PRESET]: builds the tree and runs its tests (those of TEST-PRESET)
  if ! cmake --build --preset "$1" -j "$jobs"; then
    failed "build/$1: the build failed (its first error is above)"
    return
  fi
  rm -rf "build/$1/tests/differences-shown"  # (a failure's texts are shown in full once a run)
  ctest --preset "${2:-$1}" -j "$jobs" || {
    list="build/$1/Testing/Temporary/LastTestsFailed.log"
    if [ -s "$list" ]; then
      while IFS=: read -r _ name; do failed "build/$1: $name"; done <"$list"
    else
      failed "build/$1: ctest failed"
    fi
  }
}

run_tree shipping
run_tree release check
if command -v clang++ >/dev/null; then
  if ./scripts/configure.sh sanitize; then
    run_tree sanitize
  else
    failed "build/sanitize: the configuration failed (above)"
  fi
else
  echo "clang++ is missing: the sanitizer build is skipped (Debian: sudo apt-get install clang)"
fi

echo
skipped=$(./scripts/skipped_tests.sh build/shipping; ./scripts/skipped_tests.sh build/release
  [ ! -d build/sanitize ] ||
  ./scripts/skipped_tests.sh build/sanitize)
[ -z "$skipped" ] || echo "$skipped"
if [ -n "$failures" ]; then
  printf 'FAILED:\n%s' "$failures" | sed '2,$s/^/  /'
  exit 1
fi
echo "Every test passed (the shipping, release and sanitizer trees)."
