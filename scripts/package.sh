#!/bin/sh
# Packs a built tree into one release package, the same bytes from every build of a commit:
# times from SOURCE_DATE_EPOCH (scripts/source-date-epoch.sh), fixed modes and order.
#   deb  TREE   rectangle_<version>_<arch>.deb   (a Linux tree; default build/release)
#   rpm  TREE   rectangle-<version>-1.<arch>.rpm (a Linux tree; default build/release)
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
  deb | rpm) tree=${3:-build/release} ;;
  zip | msi) tree=${3:-build/windows} ;;
  sums) tree= ;;
  *) echo "usage: $0 deb|rpm|zip|msi|sums [DIRECTORY [TREE]]" >&2; exit 2 ;;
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

# The control file of the package staged in STAGED, as Debian's own tools make it from
# packaging/debian/control and changelog: dpkg-shlibdeps finds the libraries the program
# needs and, from the symbols file of the C library it was linked against (Debian 11's, in the
# build tree), the oldest libc6 that has every symbol it uses; dpkg-gencontrol writes the
# control file with that Depends, the version and the installed size.
control_file() {
  staged=$1
  work=$2
  libc_root="$tree/glibc-2.31/root"
  [ -f "$libc_root/DEBIAN/symbols" ] ||
    { echo "deb package: $libc_root has no symbols file: is $tree a release build?" >&2; exit 2; }
  mkdir -p "$work/debian" "$staged/DEBIAN"
  cp "$root/packaging/debian/control" "$root/packaging/debian/changelog" "$work/debian/"
  (
    cd "$work"
    export DEB_HOST_ARCH="$deb_architecture" DEB_HOST_MULTIARCH="$multiarch"
    dpkg-shlibdeps -S"$libc_root" -Tdebian/substvars "$staged/usr/bin/rectangle" 2>debian/shlibdeps.log ||
      { cat debian/shlibdeps.log >&2; exit 1; }
    dpkg-gencontrol -prectangle -v"$version" -P"$staged" -Tdebian/substvars -fdebian/files \
      -DArchitecture="$deb_architecture" 2>debian/gencontrol.log ||
      { cat debian/gencontrol.log >&2; exit 1; }
  )
}

pack_deb() {
  need dpkg-deb dpkg
  need dpkg-shlibdeps dpkg-dev
  need dpkg-gencontrol dpkg-dev
  linux_stage
  control_file "$staged" "$work"
  (cd "$staged" && find usr -type f | sort | xargs md5sum) > "$staged/DEBIAN/md5sums"
  settle "$staged/DEBIAN"
  package="$directory/rectangle_${version}_${deb_architecture}.deb"
  dpkg-deb --root-owner-group -Zxz -z9 --threads-max=1 --build "$staged" "$package" >/dev/null
  echo "$package"
}

# The entries of packaging/debian/changelog in the form of an RPM's %changelog, newest first.
rpm_changelog() {
  entry=0
  while [ -n "$(dpkg-parsechangelog -l"$root/packaging/debian/changelog" -o"$entry" -c1 -SVersion)" ]; do
    set -- -l"$root/packaging/debian/changelog" -o"$entry" -c1
    printf '* %s %s - %s-1\n' \
      "$(date -u -d "$(dpkg-parsechangelog "$@" -SDate)" '+%a %b %d %Y')" \
      "$(dpkg-parsechangelog "$@" -SMaintainer)" "$(dpkg-parsechangelog "$@" -SVersion)"
    dpkg-parsechangelog "$@" -SChanges | sed -n '4,$p' | sed -e 's/^  \* /- /' -e 's/^    /  /' |
      grep -v '^ *\.$'
    entry=$((entry + 1))
  done
}

pack_rpm() {
  need rpmbuild rpm
  need dpkg-parsechangelog dpkg-dev
  linux_stage
  case $deb_architecture in
    amd64) rpm_architecture=x86_64 ;;
    arm64) rpm_architecture=aarch64 ;;
    *) echo "rpm package: no RPM architecture for $deb_architecture" >&2; exit 2 ;;
  esac
  # An RPM's licence and documents, in place of a Debian package's copyright and changelog.
  rm "$staged/usr/share/doc/rectangle/copyright" "$staged/usr/share/doc/rectangle/changelog.gz"
  mkdir -p "$staged/usr/share/licenses/rectangle"
  cp "$root/LICENSE" "$staged/usr/share/licenses/rectangle/"
  cp "$root/README.md" "$root/README.ru.md" "$staged/usr/share/doc/rectangle/"
  settle "$staged"
  rpm_changelog > "$work/changelog"
  # The same bytes from every build: the time from SOURCE_DATE_EPOCH, file times clamped to
  # it, a fixed build host, and no macros of the user's own (HOME is the work folder).
  HOME="$work" rpmbuild -bb --quiet --target "$rpm_architecture-linux" \
    --define "_topdir $work/top" --define "_rpmdir $directory" \
    --define "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm" \
    --define "rectangle_version $version" --define "rectangle_staged $staged" \
    --define "rectangle_changelog $work/changelog" \
    --define "_buildhost rectangle.invalid" \
    --define "use_source_date_epoch_as_buildtime 1" --define "clamp_mtime_to_source_date_epoch 1" \
    --define "_binary_payload w9.xzdio" \
    "$root/packaging/rpm/rectangle.rpmbuild" >"$work/rpmbuild.log" 2>&1 ||
    { cat "$work/rpmbuild.log" >&2; exit 1; }
  echo "$directory/rectangle-$version-1.$rpm_architecture.rpm"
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
  # writes the clock's time into it: the clock is stopped at SOURCE_DATE_EPOCH for it (a
  # clock that starts there and ticks on gives another second on a busy machine).
  need faketime faketime
  # The package code wixl makes up is replaced by the version's own.
  need msibuild msitools
  clock=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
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
      case $file in *.deb | *.rpm | *.zip | *.msi) set -- "$@" "$file" ;; esac
    done
    [ $# -gt 0 ] || { echo "no packages in $directory" >&2; exit 1; }
    sha256sum "$@" > SHA256SUMS
  )
  echo "$directory/SHA256SUMS"
}

case $kind in
  deb) pack_deb ;;
  rpm) pack_rpm ;;
  zip) pack_zip ;;
  msi) pack_msi ;;
  sums) write_sums ;;
esac
