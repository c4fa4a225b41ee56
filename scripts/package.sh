#!/bin/sh
# Packs a built tree into one release package, the same bytes from every build of a commit:
# times from SOURCE_DATE_EPOCH (scripts/source-date-epoch.sh), fixed modes and order.
#   deb  TREE   rectangle_<version>_<arch>.deb   (a Linux tree; default build/release)
#   zip  TREE   rectangle-<version>-win64.zip    (a Windows tree; default build/windows)
#   msi  TREE   rectangle-<version>-win64.msi    (a Windows tree; default build/windows)
#   sums        SHA256SUMS for every package in DIRECTORY
# Usage: scripts/package.sh KIND [DIRECTORY [TREE]]   (DIRECTORY: default build/packages)
# A missing tool stops only this package, with the Debian package to install (exit 3).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
directory=${2:-build/packages}
case $kind in
  deb) tree=${3:-build/release} ;;
  zip | msi) tree=${3:-build/windows} ;;
  sums) tree= ;;
  *) echo "usage: $0 deb|zip|msi|sums [DIRECTORY [TREE]]" >&2; exit 2 ;;
esac
umask 022
export LC_ALL=C TZ=UTC
SOURCE_DATE_EPOCH=$("$root/scripts/source-date-epoch.sh")
export SOURCE_DATE_EPOCH
mkdir -p "$directory"
directory=$(cd "$directory" && pwd)
[ -z "$tree" ] || tree=$(cd "$tree" && pwd)

need() {  # COMMAND DEBIAN-PACKAGE
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "$kind package: $1 is missing (Debian: sudo apt-get install $2)" >&2
  exit 3
}

# Installs TREE, stripped, into DESTINATION with PREFIX; folders 0755, files 0644, programs
# 0755, every time SOURCE_DATE_EPOCH.
stage() {
  rm -rf "$2"
  if [ -n "$3" ]; then
    DESTDIR="$2" cmake --install "$1" --prefix "$3" --strip >/dev/null
  else
    cmake --install "$1" --prefix "$2" --strip >/dev/null
  fi
  find "$2" -type d -exec chmod 0755 {} +
  find "$2" -type f -exec chmod 0644 {} +
  find "$2" -type f \( -path '*/bin/*' -o -name '*.exe' \) -exec chmod 0755 {} +
  find "$2" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# The libc6 version that the glibc version nodes PROGRAM needs call for. Fails on a node it
# does not know, rather than let a package claim less than its program needs.
version_nodes_need() {
  needed=0
  for node in $(readelf -V --wide "$1" | sed -n 's/.*Name: \(GLIBC_[A-Za-z0-9_.]*\).*/\1/p' |
    sort -u); do
    case $node in
      GLIBC_ABI_DT_RELR) version=2.36 ;;  # packed relative relocations
      GLIBC_2.*) version=${node#GLIBC_} ;;
      *) echo "deb package: unknown glibc version node $node in $1" >&2; exit 1 ;;
    esac
    if dpkg --compare-versions "$version" gt "$needed"; then needed=$version; fi
  done
  echo "$needed"
}

# The Depends field of PROGRAM: what dpkg-shlibdeps finds in the symbols it uses, raised
# where the glibc version nodes of the binary need more (dpkg-shlibdeps reads symbols
# only, and a node such as GLIBC_ABI_DT_RELR names none).
depends_of() {
  program=$1
  work=$2
  mkdir -p "$work/debian"
  printf 'Source: rectangle\n\nPackage: rectangle\nArchitecture: any\n' > "$work/debian/control"
  if [ "$crosscompiling" = TRUE ]; then
    "$root/scripts/fetch-libc6.sh" "$deb_architecture" "$tree/libc6-$deb_architecture"
    set -- "-S$(cd "$tree/libc6-$deb_architecture/root" && pwd)"
  else
    set --
  fi
  shlibs=$(cd "$work" && DEB_HOST_ARCH=$deb_architecture DEB_HOST_MULTIARCH=$multiarch \
    dpkg-shlibdeps -O "$@" "$program" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  case $shlibs in
    "libc6 (>= "*")") ;;
    *) echo "deb package: dpkg-shlibdeps gave \"$shlibs\"; only libc6 was expected" >&2; exit 1 ;;
  esac
  found=${shlibs#libc6 (>= }
  found=${found%)}
  needed=$(version_nodes_need "$program")
  if dpkg --compare-versions "$needed" gt "$found"; then found=$needed; fi
  echo "libc6 (>= $found)"
}

installed_size() {  # in KiB, each file rounded up, as dpkg counts it
  find "$1" -path "$1/DEBIAN" -prune -o -type f -printf '%s\n' |
    awk '{ total += int(($1 + 1023) / 1024) } END { print total + 0 }'
}

pack_deb() {
  need dpkg-deb dpkg
  need dpkg-shlibdeps dpkg-dev
  need readelf binutils
  # shellcheck source=packaging/packaging.env.in
  . "$tree/packaging.env"
  [ "$platform" = linux ] || { echo "deb package: $tree is not a Linux build" >&2; exit 2; }
  work="$tree/deb"
  staged="$work/root"
  stage "$tree" "$staged" /usr
  depends=$(depends_of "$staged/usr/bin/rectangle" "$work")
  mkdir "$staged/DEBIAN"
  sed -e "s/@VERSION@/$version/" -e "s/@ARCHITECTURE@/$deb_architecture/" \
    -e "s/@DEPENDS@/$depends/" -e "s/@INSTALLED_SIZE@/$(installed_size "$staged")/" \
    "$root/packaging/debian/control.in" > "$staged/DEBIAN/control"
  (cd "$staged" && find usr -type f | sort | xargs md5sum) > "$staged/DEBIAN/md5sums"
  chmod 0644 "$staged/DEBIAN/control" "$staged/DEBIAN/md5sums"
  find "$staged/DEBIAN" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  package="$directory/rectangle_${version}_${deb_architecture}.deb"
  dpkg-deb --root-owner-group -Zxz -z9 --threads-max=1 --build "$staged" "$package" >/dev/null
  echo "$package"
}

windows_stage() {
  # shellcheck source=packaging/packaging.env.in
  . "$tree/packaging.env"
  [ "$platform" = windows ] || { echo "$kind package: $tree is not a Windows build" >&2; exit 2; }
  staged="$tree/$kind/root"
  stage "$tree" "$staged" ""
}

pack_zip() {
  need python3 python3
  windows_stage
  package="$directory/rectangle-${version}-win64.zip"
  python3 "$root/scripts/reproducible_zip.py" "$package" "$staged" "$SOURCE_DATE_EPOCH"
  echo "$package"
}

# GUIDs that stay the same for a version and change with it: the product code and the
# package code of its installer.
guid_for() {
  python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.NAMESPACE_URL, sys.argv[1])).upper())' \
    "https://rectangle.invalid/$1/$version"
}

pack_msi() {
  need wixl wixl
  need python3 python3
  windows_stage
  package="$directory/rectangle-${version}-win64.msi"
  # wixl finds the files named in the installer relative to the folder it runs in, and
  # writes the clock's time into it: the clock is set to SOURCE_DATE_EPOCH for it.
  need faketime faketime
  # The package code wixl makes up is replaced by the version's own.
  need msibuild msitools
  clock="@$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')"
  (cd "$staged" && faketime -f "$clock" wixl --arch x64 -D "Version=$version" \
    -D "ProductCode=$(guid_for product)" -o "$package.part" "$root/packaging/windows/rectangle.wxs")
  faketime -f "$clock" msibuild "$package.part" -s "Rectangle $version: area and perimeter of a rectangle" \
    "Rectangle developers" "x64;1033" "{$(guid_for package)}"
  mv "$package.part" "$package"
  echo "$package"
}

write_sums() {
  need sha256sum coreutils
  (
    cd "$directory"
    set --
    for file in *; do  # in the C locale's order
      case $file in *.deb | *.zip | *.msi) set -- "$@" "$file" ;; esac
    done
    [ $# -gt 0 ] || { echo "no packages in $directory" >&2; exit 1; }
    sha256sum "$@" > SHA256SUMS
  )
  echo "$directory/SHA256SUMS"
}

case $kind in
  deb) pack_deb ;;
  zip) pack_zip ;;
  msi) pack_msi ;;
  sums) write_sums ;;
esac
