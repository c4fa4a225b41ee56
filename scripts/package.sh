#!/bin/sh
# Packs a built tree into one release package, the same bytes from every build of a commit:
# times from SOURCE_DATE_EPOCH (scripts/source-date-epoch.sh), fixed modes and order.
#   deb  TREE   rectangle_<version>_<arch>.deb   (a Linux tree; default build/release)
#   rpm  TREE   rectangle-<version>-1.<arch>.rpm (a Linux tree; default build/release)
#   zip  TREE   rectangle-<version>-win64.zip    (a Windows tree; default build/windows)
#   msi  TREE   rectangle-<version>-win64.msi    (a Windows tree; default build/windows)
#   sums        SHA256SUMS for every package in DIRECTORY (and SHA256SUMS.asc when signing)
#   signing     proves the signing keys and says whether the packages are signed
# Usage: scripts/package.sh KIND [DIRECTORY [TREE]]   (DIRECTORY: default build/packages)
# A missing tool stops only this package, with the Debian package to install (exit 3).
#
# Signing, with keys from outside (the repository and the build hold none): scripts/signing.sh
# says which keys it takes and how they are proved. Without them nothing is signed and the
# bytes are those of every other unsigned build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
directory=${2:-build/packages}
case $kind in
  deb | rpm) tree=${3:-build/release} ;;
  zip | msi) tree=${3:-build/windows} ;;
  sums | signing) tree= ;;
  *) echo "usage: $0 deb|rpm|zip|msi|sums|signing [DIRECTORY [TREE]]" >&2; exit 2 ;;
esac
umask 022
export LC_ALL=C TZ=UTC
SOURCE_DATE_EPOCH=$("$root/scripts/source-date-epoch.sh")
export SOURCE_DATE_EPOCH
if [ "$kind" != signing ]; then
  mkdir -p "$directory"
  directory=$(cd "$directory" && pwd)
fi
[ -z "$tree" ] || tree=$(cd "$tree" && pwd)

need() {  # COMMAND DEBIAN-PACKAGE
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "$kind package: $1 is missing (Debian: sudo apt-get install $2)" >&2
  exit 3
}

# shellcheck source=scripts/signing.sh
. "$root/scripts/signing.sh"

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
# build tree, for a build with the old C library; else the installed library's own), the
# oldest libc6 that has every symbol it uses; dpkg-gencontrol writes the control file with
# that Depends, the version and the installed size.
control_file() {
  staged=$1
  work=$2
  mkdir -p "$work/debian" "$staged/DEBIAN"
  if [ -n "$glibc_root" ]; then
    [ -f "$glibc_root/DEBIAN/symbols" ] ||
      { echo "deb package: $glibc_root has no symbols file" >&2; exit 2; }
    set -- -S"$glibc_root"
  elif [ -n "$cross_libc_folder" ]; then
    # Built against the cross compiler's C library (Debian's libc6-ARCH-cross): that
    # package's own shlibs, without the architecture they name (libc6:arm64), since the
    # package is for a system whose own libc6 that is.
    owner=$(dpkg-query -S "$cross_libc_folder/libc.so.6" | cut -d: -f1)
    sed 's/^\([^ ]* [^ ]* [^ :]*\):[a-z0-9]* /\1 /' "$(dpkg-query --control-path "$owner" shlibs)" \
      > "$work/debian/shlibs.local"
    set -- -l"$cross_libc_folder"
  else
    set --
  fi
  cp "$root/packaging/debian/control" "$root/packaging/debian/changelog" "$work/debian/"
  (
    cd "$work"
    export DEB_HOST_ARCH="$deb_architecture" DEB_HOST_MULTIARCH="$multiarch"
    dpkg-shlibdeps "$@" -Tdebian/substvars "$staged/usr/bin/rectangle" 2>debian/shlibdeps.log ||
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
  # lintian's one false alarm about the program, with its reason.
  mkdir -p "$staged/usr/share/lintian/overrides"
  cp "$root/packaging/debian/lintian-overrides" "$staged/usr/share/lintian/overrides/rectangle"
  settle "$staged"
  control_file "$staged" "$work"
  (cd "$staged" && find usr -type f | sort | xargs md5sum) > "$staged/DEBIAN/md5sums"
  settle "$staged/DEBIAN"
  package="$directory/rectangle_${version}_${deb_architecture}.deb"
  # control.tar.gz, which every dpkg reads (one before 1.17.6 takes no control.tar.xz), with
  # data.tar.xz.
  dpkg-deb --root-owner-group --no-uniform-compression -Zxz -z9 --threads-max=1 \
    --build "$staged" "$package" >/dev/null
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
  if gpg_wanted; then prove_gpg_key; fi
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
  # it, a fixed build host, and no macros of the user's own (HOME is the work folder). A
  # folder given in a macro has its % doubled, so that rpm takes it as it is.
  RECTANGLE_STAGED="$staged" RECTANGLE_CHANGELOG="$work/changelog" HOME="$work" \
    rpmbuild -bb --quiet --target "$rpm_architecture-linux" \
    --define "_topdir $(rpm_literal "$work/top")" --define "_rpmdir $(rpm_literal "$directory")" \
    --define "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm" \
    --define "rectangle_version $version" \
    --define "_buildhost rectangle.invalid" \
    --define "use_source_date_epoch_as_buildtime 1" --define "clamp_mtime_to_source_date_epoch 1" \
    --define "_binary_payload w9.xzdio" \
    "$root/packaging/rpm/rectangle.rpmbuild" >"$work/rpmbuild.log" 2>&1 ||
    { cat "$work/rpmbuild.log" >&2; exit 1; }
  package="$directory/rectangle-$version-1.$rpm_architecture.rpm"
  sign_rpm "$package"
  echo "$package"
}

windows_stage() {
  # shellcheck source=packaging/packaging.env.in
  . "$tree/packaging.env"
  [ "$platform" = windows ] || { echo "$kind package: $tree is not a Windows build" >&2; exit 2; }
  work="$tree/$kind"
  staged="$work/root"
  stage "$tree" "$staged" ""
  sign_authenticode "$staged/rectangle.exe"
  settle "$staged"  # the signed program's mode and time as the others'
}

pack_zip() {
  need python3 python3
  windows_stage
  package="$directory/rectangle-${version}-win64.zip"
  # One folder, named as the zip is, so that "extract here" spills nothing.
  python3 "$root/scripts/reproducible_zip.py" "$package" "$staged" "$SOURCE_DATE_EPOCH" \
    "rectangle-${version}-win64"
  echo "$package"
}

# A GUID made from NAME: the same name always gives the same GUID.
guid_for() {
  python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.NAMESPACE_URL, sys.argv[1])).upper())' \
    "https://rectangle.invalid/$1"
}

# Builds the installer OUTPUT from the staged files with PRODUCT-CODE and PACKAGE-CODE, with
# the clock stopped at SOURCE_DATE_EPOCH: wixl writes the clock's time into it (a clock
# that starts there and ticks on gives another second on a busy machine).
build_msi() {
  clock=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
  # wixl finds the files named in the installer relative to the folder it runs in.
  (cd "$staged" && faketime -f "$clock" wixl --arch x64 -D "Version=$version" \
    -D "Manufacturer=$publisher" -D "IconFile=../rectangle.ico" -D "ProductCode=$2" \
    -o "$1" "$root/packaging/windows/rectangle.wxs")
  # Then with msibuild: the package code, and what wixl 0.101 cannot say.
  #  - The folder on the system's PATH, appended, and taken out again at the uninstall ('='
  #    set at the install, '-' removed at the uninstall, '*' the system's variable; [~] the
  #    value it had), with the two standard actions that do it.
  #  - Another build of this version, whose product code is another, is replaced as an older
  #    version is: the upgrade row's highest version is this one, inclusive (its attribute
  #    0x200 beside wixl's 1, migrate features). A key column cannot be updated: the row is
  #    written anew.
  #  - Windows Installer's validation rules, where wixl breaks them: the Start-menu
  #    shortcut's component keyed in HKMU (-1: HKLM for a per-machine install), since a
  #    non-advertised shortcut's key path must be in the user's hive or that one (ICE43,
  #    ICE57; wixl 0.101 writes HKMU as 4, no hive at all); the custom action that sets the
  #    entry's folder an immediate one, without the no-impersonate bit (2048) that only a
  #    deferred action may carry (ICE68); the program a versioned file, with its version
  #    resource's version and languages (Russian, English), and so without the file hash
  #    that only an unversioned file has.
  upgrade_code=$(msiinfo export "$1" Property | sed -n 's/^UpgradeCode\t//p' | tr -d '\r')
  # wixl 0.101 writes no Environment table, and 0.106 an empty one, which is then filled.
  environment_table="CREATE TABLE Environment (Environment CHAR(72) NOT NULL, Name CHAR(255) NOT NULL LOCALIZABLE, Value CHAR(255) LOCALIZABLE, Component_ CHAR(72) NOT NULL PRIMARY KEY Environment)"
  if msiinfo tables "$1" | tr -d '\r' | grep -qx Environment; then
    environment_table=""
  fi
  # (msibuild takes -s in a call of its own.)
  faketime -f "$clock" msibuild "$1" \
    -s "Rectangle $version: area and perimeter of a rectangle" "$publisher" "x64;1033" "{$3}"
  faketime -f "$clock" msibuild "$1" \
    ${environment_table:+-q "$environment_table"} \
    -q "INSERT INTO Environment (Environment, Name, Value, Component_) VALUES ('ProgramOnPath', '=-*PATH', '[~];[INSTALLDIR]', 'Program')" \
    -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
    -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)" \
    -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'" \
    -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')" \
    -q "UPDATE Registry SET Root = -1 WHERE Component_ = 'StartMenuShortcut'" \
    -q "UPDATE CustomAction SET Type = 51 WHERE Action = 'SetInstallLocation'" \
    -q "UPDATE File SET Version = '$version.0', Language = '1049,1033' WHERE File = 'RectangleExe'" \
    -q "DELETE FROM MsiFileHash WHERE File_ = 'RectangleExe'"
}

pack_msi() {
  need wixl wixl
  need msibuild msitools
  need msiinfo msitools
  need faketime faketime
  need python3 python3
  windows_stage
  package="$directory/rectangle-${version}-win64.msi"
  cp "$icon" "$work/rectangle.ico"
  # The product and package codes come from the content: the installer is built once with
  # codes of zeros, and its digest names both. The same files give the same codes, and any
  # change to what it installs or how gives others, so that Windows Installer never takes
  # a changed package for one it has installed already.
  zero=00000000-0000-0000-0000-000000000000
  build_msi "$work/content.msi" "$zero" "$zero"
  digest=$(sha256sum "$work/content.msi" | cut -d' ' -f1)
  build_msi "$package.part" "$(guid_for "product/$digest")" "$(guid_for "package/$digest")"
  sign_authenticode "$package.part"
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
  gpg_wanted || return 0
  sign_detached "$directory/SHA256SUMS" "$directory/SHA256SUMS.asc"
  echo "$directory/SHA256SUMS.asc"
}

case $kind in
  deb) pack_deb ;;
  rpm) pack_rpm ;;
  zip) pack_zip ;;
  msi) pack_msi ;;
  sums) write_sums ;;
  signing) report_signing ;;
esac
