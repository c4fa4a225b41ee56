#!/bin/sh
# Builds every release package into DIRECTORY (default build/packages), each from its own
# build tree: the Debian packages and RPMs for amd64 (build/shipping) and arm64 (build/arm64),
# the Windows zip and installer (build/windows), then SHA256SUMS. Signed when the signing
# variables are set (scripts/signing.sh): the keys are proved before anything is built.
# scripts/release.sh makes the release all or nothing; what it says about a failure, a
# signal and a missing tool holds here too. A tree that cannot be built is named and left
# out, as a package whose tools are missing is.
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=scripts/pass_file.sh
. "$root/scripts/pass_file.sh"
take_pass_file
trap end_pass_file EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
directory=${1:-build/packages}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
signing=${RECTANGLE_SIGN_CERT:-}${RECTANGLE_SIGN_KEY:-}${RECTANGLE_GPG_KEY:-}
./scripts/package.sh signing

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
  if ! { ./scripts/configure.sh "$1" -DRECTANGLE_PACKAGING=ON &&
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

trees=""
left_out=""
for preset in shipping arm64 windows; do
  if build_tree "$preset"; then
    trees="$trees build/$preset"
  else
    left_out="$left_out $preset"
  fi
done
if [ -n "$left_out" ] && [ -n "$signing" ]; then  # a signed release is all or nothing
  echo "left out:$left_out" >&2
  exit 1
fi
[ -n "$trees" ] || exit 1
status=0
# shellcheck disable=SC2086 # one word per tree
./scripts/release.sh "$directory" $trees || status=$?
[ -z "$left_out" ] || echo "left out:$left_out" >&2
[ "$status" = 0 ] && [ -z "$left_out" ]
