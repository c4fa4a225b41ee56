#!/bin/sh
# Packs a built tree into one release package, the same bytes from every build of a commit:
# times from SOURCE_DATE_EPOCH (scripts/source-date-epoch.sh), fixed modes and order.
#   deb  TREE   rectangle_<version>_<arch>.deb   (a Linux tree; default build/release)
#   rpm  TREE   rectangle-<version>-1.<arch>.rpm (a Linux tree; default build/release)
#   zip  TREE   rectangle-<version>-win64.zip    (a Windows tree; default build/windows)
#   msi  TREE   rectangle-<version>-win64.msi    (a Windows tree; default build/windows)
#   sums        SHA256SUMS for every package in DIRECTORY (and SHA256SUMS.asc when signing)
#   signing     checks the signing keys below and says whether the packages are signed
# Usage: scripts/package.sh KIND [DIRECTORY [TREE]]   (DIRECTORY: default build/packages)
# A missing tool stops only this package, with the Debian package to install (exit 3).
#
# Signing, with keys from outside (the repository and the build hold none):
#   RECTANGLE_SIGN_CERT, RECTANGLE_SIGN_KEY  PEM files, a certificate chain (the signer's
#       first) and its private key, unencrypted: Authenticode signatures (SHA-256) on
#       rectangle.exe, before the zip and the installer take it, and on the installer;
#   RECTANGLE_GPG_KEY  a key in the caller's GnuPG home (GNUPGHOME, else ~/.gnupg): the RPMs'
#       signatures and SHA256SUMS.asc, a detached, armoured signature of SHA256SUMS.
# Without them nothing is signed and the bytes are those of every other unsigned build.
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
mkdir -p "$directory"
directory=$(cd "$directory" && pwd)
[ -z "$tree" ] || tree=$(cd "$tree" && pwd)

need() {  # COMMAND DEBIAN-PACKAGE
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "$kind package: $1 is missing (Debian: sudo apt-get install $2)" >&2
  exit 3
}

# Stops with MESSAGE about the signing keys (exit 4).
signing_fails() {
  echo "signing: $*" >&2
  exit 4
}

# The GnuPG home that RECTANGLE_GPG_KEY is in: the caller's.
gpg_home=${GNUPGHOME:-${HOME:-}/.gnupg}

# Checks the signing variables that are set: both halves of the Authenticode pair, each
# readable, the certificate the key's own; the gpg key known, with its secret part.
check_signing() {
  if [ -n "${RECTANGLE_SIGN_CERT:-}${RECTANGLE_SIGN_KEY:-}" ]; then
    [ -n "${RECTANGLE_SIGN_CERT:-}" ] ||
      signing_fails "RECTANGLE_SIGN_KEY is set but RECTANGLE_SIGN_CERT, its certificate, is not"
    [ -n "${RECTANGLE_SIGN_KEY:-}" ] ||
      signing_fails "RECTANGLE_SIGN_CERT is set but RECTANGLE_SIGN_KEY, its private key, is not"
    need openssl openssl
    need osslsigncode osslsigncode
    certificate_key=$(openssl x509 -in "$RECTANGLE_SIGN_CERT" -noout -pubkey 2>/dev/null) ||
      signing_fails "RECTANGLE_SIGN_CERT: no PEM certificate can be read from $RECTANGLE_SIGN_CERT"
    private_key=$(openssl pkey -in "$RECTANGLE_SIGN_KEY" -passin pass: -pubout 2>/dev/null) ||
      signing_fails "RECTANGLE_SIGN_KEY: no unencrypted PEM private key can be read from" \
        "$RECTANGLE_SIGN_KEY"
    [ "$certificate_key" = "$private_key" ] ||
      signing_fails "RECTANGLE_SIGN_CERT: the certificate in $RECTANGLE_SIGN_CERT does not match" \
        "the private key in RECTANGLE_SIGN_KEY ($RECTANGLE_SIGN_KEY)"
  fi
  if [ -n "${RECTANGLE_GPG_KEY:-}" ]; then
    need gpg gpg
    gpg --batch --list-secret-keys "$RECTANGLE_GPG_KEY" >/dev/null 2>&1 ||
      signing_fails "RECTANGLE_GPG_KEY: no secret key $RECTANGLE_GPG_KEY in the GnuPG home" \
        "$gpg_home"
  fi
}

# Signs the Windows program or installer FILE in place (Authenticode, SHA-256) when a
# certificate and key are given. The signing time is SOURCE_DATE_EPOCH, so a signature is
# the same bytes on every build (an RSA signature has no random part): the program in the
# zip and in the installer is one file.
sign_authenticode() {
  [ -n "${RECTANGLE_SIGN_CERT:-}" ] || return 0
  osslsigncode sign -certs "$RECTANGLE_SIGN_CERT" -key "$RECTANGLE_SIGN_KEY" -h sha256 \
    -n Rectangle -time "$SOURCE_DATE_EPOCH" -in "$1" -out "$1.signed" >"$1.signing.log" 2>&1 ||
    { cat "$1.signing.log" >&2; rm -f "$1.signed"; signing_fails "osslsigncode could not sign $1"; }
  rm -f "$1.signing.log"
  mv "$1.signed" "$1"
}

# TEXT with every % doubled: what rpm expands to TEXT itself.
rpm_literal() {
  printf '%s\n' "$1" | sed 's/%/%%/g'
}

# Signs the RPM FILE in place with RECTANGLE_GPG_KEY, when it is given. rpm names
# /usr/bin/gpg2, which Debian has not, and is kept from the user's own macros.
sign_rpm() {
  [ -n "${RECTANGLE_GPG_KEY:-}" ] || return 0
  need rpmsign rpm
  HOME="$work" rpmsign --addsign --define "__gpg $(rpm_literal "$(command -v gpg)")" \
    --define "_gpg_path $(rpm_literal "$gpg_home")" \
    --define "_gpg_name $(rpm_literal "$RECTANGLE_GPG_KEY")" "$1" \
    >"$work/rpmsign.log" 2>&1 ||
    { cat "$work/rpmsign.log" >&2; signing_fails "rpmsign could not sign $1 with RECTANGLE_GPG_KEY"; }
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
  check_signing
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
  check_signing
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
  [ -n "${RECTANGLE_GPG_KEY:-}" ] || return 0
  check_signing
  gpg --batch --yes --armor --detach-sign --local-user "$RECTANGLE_GPG_KEY" \
    --output "$directory/SHA256SUMS.asc" "$directory/SHA256SUMS" ||
    signing_fails "gpg could not sign SHA256SUMS with RECTANGLE_GPG_KEY"
  echo "$directory/SHA256SUMS.asc"
}

# Says in one line whether the packages will be signed, after checking the keys.
report_signing() {
  check_signing
  signed=""
  [ -z "${RECTANGLE_SIGN_CERT:-}" ] || signed="the Windows program and installer (Authenticode)"
  if [ -n "${RECTANGLE_GPG_KEY:-}" ]; then
    signed="${signed:+$signed, }the RPMs and SHA256SUMS (gpg key $RECTANGLE_GPG_KEY)"
  fi
  if [ -n "$signed" ]; then
    echo "Signing $signed."
  else
    echo "The packages are unsigned (RECTANGLE_SIGN_CERT with RECTANGLE_SIGN_KEY, and RECTANGLE_GPG_KEY, sign them)."
  fi
}

case $kind in
  deb) pack_deb ;;
  rpm) pack_rpm ;;
  zip) pack_zip ;;
  msi) pack_msi ;;
  sums) write_sums ;;
  signing) report_signing ;;
esac
