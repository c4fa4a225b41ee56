#!/bin/sh
# Packs built trees into the release folder DIRECTORY, all or nothing: each Linux tree's
# Debian package and RPM, each Windows tree's zip and installer, the source tarball, the
# winget and Scoop manifests of the zip and installer, the bill of materials, then
# SHA256SUMS (and the signatures when signing), signed with scripts/package.sh's keys,
# proved first.
#
# The release is made in a fresh private folder beside DIRECTORY and takes DIRECTORY's place
# in one step only once SHA256SUMS has been checked (and its signature verified). A failure
# or a signal (HUP, INT, TERM) before that takes the private folder with it and leaves
# DIRECTORY as it was; after it, the new release is whole in place (scripts/private_folder.sh,
# which also refuses a DIRECTORY that others could steer). A
# package whose tools are missing is named and left out (exit 3): an unsigned release is
# then put in place without it, a signed one not at all.
# Usage: scripts/release.sh DIRECTORY TREE...
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
[ $# -ge 2 ] || { echo "usage: $0 DIRECTORY TREE..." >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1
shift
signing=${RECTANGLE_SIGN_CERT:-}${RECTANGLE_SIGN_KEY:-}${RECTANGLE_GPG_KEY:-}
missing=""
# shellcheck source=scripts/private_folder.sh
. "$root/scripts/private_folder.sh"
# shellcheck source=scripts/pass_file.sh
. "$root/scripts/pass_file.sh"
take_pass_file  # its copy goes with the private folder (finish_private)
finish_private_hook() {
  [ -z "$missing" ] || echo "left out:$missing" >&2
}
begin_private "$target"
"$root/scripts/package.sh" signing >/dev/null  # (package_all.sh has said what is signed)

pack() {  # KIND [TREE...]
  status=0
  kind=$1
  shift
  "$root/scripts/package.sh" "$kind" "$private" "$@" >/dev/null || status=$?
  [ "$status" = 0 ] && return 0
  [ "$status" = 3 ] || exit "$status"  # a failure, or a key that cannot sign, stops all
  missing="$missing $kind${1:+:$(basename "$1")}"
}

windows_tree=""
for tree in "$@"; do
  # shellcheck source=packaging/packaging.env.in
  platform=$(. "$tree/packaging.env" && echo "$platform")
  case $platform in
    windows) pack zip "$tree"; pack msi "$tree"; windows_tree=$tree ;;
    *) pack deb "$tree"; pack rpm "$tree" ;;
  esac
done
pack source
# The Windows package managers' manifests, where the release has both Windows packages.
if [ -n "$windows_tree" ] && ls "$private"/*-win64.zip "$private"/*-win64.msi >/dev/null 2>&1
then
  pack manifests "$windows_tree"
fi
pack bom "$@"
[ -z "$missing" ] || [ -z "$signing" ] || exit 3
"$root/scripts/package.sh" sums "$private" >/dev/null
(cd "$private" && sha256sum -c --quiet SHA256SUMS)
if [ -n "${RECTANGLE_GPG_KEY:-}" ]; then
  gpg --batch --verify "$private/SHA256SUMS.asc" "$private/SHA256SUMS" 2>/dev/null ||
    { echo "release: SHA256SUMS.asc does not verify" >&2; exit 4; }
fi

put_in_place
ls "$target"
[ -z "$missing" ] || exit 3
