#!/bin/sh
# What `make test` runs once the tools are there and the release tree is configured: the
# release tree's build and tests, then the sanitizer tree's (clang), each whatever the other
# gave; then every failed test of both and every skipped one with its reason, and a non-zero
# exit if anything failed. Without GoogleTest nothing can be tested, and it says so at once.
# Usage: scripts/run-tests.sh JOBS
set -u
cd "$(dirname "$0")/.." || exit 2
jobs=$1
if [ ! -f build/release/tests/CTestTestfile.cmake ]; then
  echo "Nothing can be tested: GoogleTest is not installed (Debian: sudo apt-get install" \
    "libgtest-dev googletest), and the tests are built with it. Install it, then run make test" \
    "again." >&2
  exit 1
fi

failures=""
failed() { failures="$failures$1
"; }
run_tree() {  # PRESET: builds the tree and runs its tests
  if ! cmake --build --preset "$1" -j "$jobs"; then
    failed "build/$1: the build failed (its first error is above)"
    return
  fi
  ctest --preset "$1" -j "$jobs" || {
    list="build/$1/Testing/Temporary/LastTestsFailed.log"
    if [ -s "$list" ]; then
      while IFS=: read -r _ name; do failed "build/$1: $name"; done <"$list"
    else
      failed "build/$1: ctest failed"
    fi
  }
}

run_tree release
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
skipped=$(./scripts/skipped-tests.sh build/release; [ ! -d build/sanitize ] ||
  ./scripts/skipped-tests.sh build/sanitize)
[ -z "$skipped" ] || echo "$skipped"
if [ -n "$failures" ]; then
  printf 'FAILED:\n%s' "$failures" | sed '2,$s/^/  /'
  exit 1
fi
echo "Every test passed (the release and the sanitizer trees)."
