#!/bin/sh
# Builds every release package into DIRECTORY (default build/packages), each from its own
# build tree: the Debian packages and RPMs for amd64 (build/release) and arm64 (build/arm64),
# the Windows zip and installer (build/windows), then SHA256SUMS. A package whose tools are
# missing is left out with the Debian package to install, the others are still built, and
# the script then fails. Signed when scripts/package.sh's signing variables are set: then
# the keys are checked before anything is built, and a failure leaves no package at all.
set -eu
cd "$(dirname "$0")/.."
directory=${1:-build/packages}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
signing=${RECTANGLE_SIGN_CERT:-}${RECTANGLE_SIGN_KEY:-}${RECTANGLE_GPG_KEY:-}
missing=""
# On every way out, what was left out is said; when signing, no half-signed set: whatever
# stops the script takes every package with it. A signal ends it as a failure.
finish() {
  status=$?
  trap - EXIT
  [ -z "$missing" ] || echo "left out:$missing" >&2
  [ "$status" = 0 ] || [ -z "$signing" ] || rm -rf "$directory"
  exit "$status"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
rm -rf "$directory"
./scripts/package.sh signing "$directory"
mkdir -p "$directory"

build_tree() {  # PRESET: configures and builds what its packages hold
  case $1 in  # the compiler its toolchain uses, and its Debian package
    arm64) compiler=aarch64-linux-gnu-g++ debian=g++-aarch64-linux-gnu ;;
    windows) compiler=x86_64-w64-mingw32-g++-posix debian=g++-mingw-w64-x86-64-posix ;;
    *) compiler=c++ debian=g++ ;;
  esac
  if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "$1 packages: $compiler is missing (Debian: sudo apt-get install $debian)" >&2
    return 3
  fi
  # What the steps print goes to a log beside the trees. Of a failing step, the log is shown
  # from its first failed command (Ninja's FAILED: line, or CMake's error) on, with the
  # compiler's error; else its last lines.
  mkdir -p build
  log="build/package-$1.log"
  if ! { ./scripts/configure.sh "$1" &&
    cmake --build --preset "$1" --target rectangle rectangle_packed_files -j "$jobs"; } \
    >"$log" 2>&1; then
    first=$(grep -n -m 1 -e '^FAILED: ' -e '^CMake Error' "$log" | cut -d: -f1)
    echo "$1 packages: the build failed ($log):" >&2
    if [ -n "$first" ]; then
      sed -n "$first,$((first + 59))p" "$log" >&2
    else
      tail -n 40 "$log" >&2
    fi
    return 1
  fi
}

pack() {  # KIND TREE
  status=0
  ./scripts/package.sh "$1" "$directory" "$2" || status=$?
  [ "$status" != 4 ] || exit 4  # a signing failure stops everything
  [ "$status" = 0 ] || missing="$missing $1:$(basename "$2")"
}

for preset in release arm64 windows; do
  if ! build_tree "$preset"; then
    missing="$missing $preset"
    continue
  fi
  case $preset in
    windows) pack zip build/windows; pack msi build/windows ;;
    *) pack deb "build/$preset"; pack rpm "build/$preset" ;;
  esac
done
./scripts/package.sh sums "$directory" >/dev/null
(cd "$directory" && sha256sum -c --quiet SHA256SUMS)
ls "$directory"
[ -z "$missing" ]
