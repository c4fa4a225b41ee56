#!/bin/sh
# Packs a built tree into one release package, the same bytes from every build of a commit:
# times from SOURCE_DATE_EPOCH (scripts/source_date_epoch.sh), fixed modes and order.
#   deb  TREE   rectangle_<version>_<arch>.deb   (a Linux tree; default build/shipping)
#   rpm  TREE   rectangle-<version>-1.<arch>.rpm (a Linux tree; default build/shipping)
#   zip  TREE   rectangle-<version>-win64.zip    (a Windows tree; default build/windows)
#   msi  TREE   rectangle-<version>-win64.msi    (a Windows tree; default build/windows)
#   source      rectangle-<version>.tar.xz, the source
#   manifests TREE  the winget and Scoop manifests of the zip and installer in DIRECTORY (a
#               Windows tree, for its publisher), their installers at RECTANGLE_RELEASE_URL
#   bom TREE... rectangle-<version>.cdx.json, the bill of materials of DIRECTORY's packages
#               and of what the trees' programs carry and need
# Usage: scripts/package.sh KIND [DIRECTORY [TREE...]]   (DIRECTORY: default build/packages)
# A missing tool stops only this package, with the Debian package to install (exit 3).
# This file stages the trees; each kind is made by a file beside its templates
# (packaging/debian/pack.sh, packaging/rpm/pack.sh, packaging/windows/zip.sh and msi.sh).
# Nothing here signs: the release program (scripts/release) signs what this makes, and
# gives the zip and the installer its signed program in RECTANGLE_SIGNED_PROGRAM. Unsigned,
# the bytes are those of every other unsigned build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
directory=${2:-build/packages}
case $kind in
  deb | rpm) tree=${3:-build/shipping} ;;
  zip | msi | manifests) tree=${3:-build/windows} ;;
  source | bom) tree= ;;
  *) echo "usage: $0 deb|rpm|zip|msi|source|manifests|bom [DIRECTORY [TREE...]]" >&2
     exit 2 ;;
esac
# The address the release's files are published under, each release in a folder named by
# its version (a placeholder until the maintainers publish somewhere: see RELEASING.md).
release_url=${RECTANGLE_RELEASE_URL:-https://rectangle.example.invalid/releases}
# The project's home page, which the winget and Scoop manifests name: by default the release
# address's site.
home_url=${RECTANGLE_HOME_URL:-$(printf '%s\n' "$release_url" | sed 's|^\([a-z]*://[^/]*\).*|\1/|')}
# The version project() gives, for what no build tree packs.
project_version() {
  sed -n 's/^project(rectangle VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt"
}
umask 022
export LC_ALL=C TZ=UTC
SOURCE_DATE_EPOCH=$("$root/scripts/source_date_epoch.sh")
export SOURCE_DATE_EPOCH
mkdir -p "$directory"
directory=$(cd "$directory" && pwd)
[ -z "$tree" ] || tree=$(cd "$tree" && pwd)
if [ -n "$tree" ] && [ ! -f "$tree/packaging.env" ]; then
  echo "$kind package: $tree is not a tree packages are made from (configure it with" \
    "-DRECTANGLE_PACKAGING=ON, as the shipping, arm64 and make package's windows trees are)" >&2
  exit 2
fi

need() {  # COMMAND DEBIAN-PACKAGE
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "$kind package: $1 is missing (Debian: sudo apt-get install $2)" >&2
  exit 3
}

# TEXT with every % doubled: what rpm expands to TEXT itself.
rpm_literal() {
  printf '%s\n' "$1" | sed 's/%/%%/g'
}

# Gives everything in FOLDER fixed modes and times: folders 0755, files 0644, programs 0755,
# every time SOURCE_DATE_EPOCH.
settle() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1" -type f \( -path '*/bin/*' -o -name '*.exe' \) -exec chmod 0755 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# Installs TREE, stripped, into DESTINATION with PREFIX, settled.
stage() {
  rm -rf "$2"
  if [ -n "$3" ]; then
    DESTDIR="$2" cmake --install "$1" --prefix "$3" --strip >/dev/null
  else
    cmake --install "$1" --prefix "$2" --strip >/dev/null
  fi
  settle "$2"
}

# Stages a Linux tree for a package of KIND into $tree/KIND/root (work and staged), with the
# tree's packaging.env read.
linux_stage() {
  # shellcheck source=packaging/packaging.env.in
  . "$tree/packaging.env"
  [ "$platform" = linux ] || { echo "$kind package: $tree is not a Linux build" >&2; exit 2; }
  work="$tree/$kind"
  staged="$work/root"
  rm -rf "$work"
  stage "$tree" "$staged" /usr
}
windows_stage() {
  # shellcheck source=packaging/packaging.env.in
  . "$tree/packaging.env"
  [ "$platform" = windows ] || { echo "$kind package: $tree is not a Windows build" >&2; exit 2; }
  work="$tree/$kind"
  staged="$work/root"
  stage "$tree" "$staged" ""
  if [ -n "${RECTANGLE_SIGNED_PROGRAM:-}" ]; then  # the same program, signed
    cp "$RECTANGLE_SIGNED_PROGRAM" "$staged/rectangle.exe"
    settle "$staged"  # the signed program's mode and time as the others'
  fi
}

# Each kind of package is made by a file of its own, beside what it packs.
case $kind in
  deb)
    # shellcheck source=packaging/debian/pack.sh
    . "$root/packaging/debian/pack.sh"
    pack_deb
    ;;
  rpm)
    # shellcheck source=packaging/rpm/pack.sh
    . "$root/packaging/rpm/pack.sh"
    pack_rpm
    ;;
  zip)
    # shellcheck source=packaging/windows/zip.sh
    . "$root/packaging/windows/zip.sh"
    pack_zip
    ;;
  msi)
    # shellcheck source=packaging/windows/msi.sh
    . "$root/packaging/windows/msi.sh"
    pack_msi
    ;;
  source)
    need python3 python3
    version=$(project_version)
    package="$directory/rectangle-$version.tar.xz"
    python3 "$root/scripts/release/source_tarball.py" "$root" "$version" "$package"
    echo "$package"
    ;;
  manifests)
    need python3 python3
    need msiinfo msitools
    # shellcheck source=packaging/packaging.env.in
    . "$tree/packaging.env"
    python3 "$root/scripts/release/release_manifests.py" "$directory" "$version" "$publisher" \
      "$release_url" "$home_url" "$root"
    ;;
  bom)
    need python3 python3
    shift 2
    [ $# -gt 0 ] || { echo "usage: $0 bom DIRECTORY TREE..." >&2; exit 2; }
    version=$(project_version)
    python3 "$root/scripts/release/bill_of_materials.py" "$directory" "$version" "$root" "$@"
    ;;
esac
