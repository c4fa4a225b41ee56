#!/bin/sh
# Makes the package repositories of a release in REPOSITORY (default build/repository) from
# the packages in PACKAGES (default build/packages, as make package leaves them), signed
# with RECTANGLE_GPG_KEY, a tree that any static web host can serve as it is:
#   deb/             an apt repository: dists/stable/{InRelease,Release,Release.gpg} and
#                    main/binary-{amd64,arm64}/Packages{,.gz,.xz} by apt-ftparchive, the
#                    .debs under pool/
#   rpm/             an RPM repository for x86_64 and aarch64: repodata/ by createrepo_c with
#                    repomd.xml.asc, the signed RPMs under packages/
#   rectangle.gpg    the public key as a keyring for apt's Signed-By
#   rectangle.asc    the same key, armoured, for rpm --import and the .repo file's gpgkey
#   rectangle.sources  a deb822 source for /etc/apt/sources.list.d/
#   rectangle.repo   a repository file for /etc/yum.repos.d/ and /etc/zypp/repos.d/
# Settings, in the environment:
#   RECTANGLE_GPG_KEY         the key (required: apt and dnf refuse an unsigned repository)
#   RECTANGLE_REPOSITORY_URL  where the tree will be served from, as the .sources and .repo
#                             files name it (default https://rectangle.example.invalid/repository)
#   RECTANGLE_GPG_EARLIER_KEYS  during a key rotation, the earlier keys (fingerprints, their
#                             public halves in the GnuPG home) that the published keyrings
#                             hold beside RECTANGLE_GPG_KEY, until their packages are gone
#   RECTANGLE_REPOSITORY_PREVIOUS  the tree of the last release: its packages stay, beside
#                             the new ones, and the indices are made anew over all of them;
#                             it is trusted only as far as its signatures vouch
#                             (scripts/verify_previous_tree.py): a file they do not cover,
#                             a symlink or any mismatch stops the run, naming it
# The indices' Date comes from SOURCE_DATE_EPOCH, so the same packages give the same apt
# tree, signatures aside (gpg signs at the time of signing); the files' times are the
# packages' commit time and, for the indices and signatures, the time they were made. Made
# all or nothing, as a release is (scripts/private_folder.sh).
# Usage: scripts/repository.sh [PACKAGES [REPOSITORY]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
packages=${1:-build/packages}
target=${2:-build/repository}
url=${RECTANGLE_REPOSITORY_URL:-https://rectangle.example.invalid/repository}
url=${url%/}
previous_tree=${RECTANGLE_REPOSITORY_PREVIOUS:-}
umask 022
export LC_ALL=C TZ=UTC
fails() {
  echo "repository: $*" >&2
  exit 4
}
need() {  # COMMAND DEBIAN-PACKAGE
  command -v "$1" >/dev/null 2>&1 ||
    { echo "repository: $1 is missing (Debian: sudo apt-get install $2)" >&2; exit 3; }
}
need apt-ftparchive apt-utils
need createrepo_c createrepo-c
need dpkg-deb dpkg
need rpmkeys rpm
need gpg gpg
need xz xz-utils
need python3 python3
[ -n "${RECTANGLE_GPG_KEY:-}" ] ||
  fails "RECTANGLE_GPG_KEY: not set; apt and dnf refuse an unsigned repository"
[ -d "$packages" ] || fails "no packages in $packages (make package makes them)"
packages=$(cd "$packages" && pwd)
if [ -n "$previous_tree" ]; then
  if [ ! -d "$previous_tree/deb/pool" ] || [ ! -d "$previous_tree/rpm/packages" ]; then
    fails "RECTANGLE_REPOSITORY_PREVIOUS: $previous_tree holds no repository tree"
  fi
  previous_tree=$(cd "$previous_tree" && pwd)
fi
SOURCE_DATE_EPOCH=$("$root/scripts/source_date_epoch.sh")
export SOURCE_DATE_EPOCH

# The key is proved as the release's keys are, and signs every index.
# shellcheck source=scripts/signing.sh
. "$root/scripts/signing.sh"
prove_gpg_key
# shellcheck source=scripts/private_folder.sh
. "$root/scripts/private_folder.sh"
begin_private "$target"
tree=$private
mkdir -p "$tree/deb/pool" "$tree/rpm/packages" "$tree/work"
# The published keyrings hold the release key, and during a rotation the earlier keys that
# RECTANGLE_GPG_EARLIER_KEYS names (their public halves in this GnuPG home), until the
# packages they signed are gone.
published_keys=$RECTANGLE_GPG_KEY
for key in ${RECTANGLE_GPG_EARLIER_KEYS:-}; do
  gpg --batch --list-keys -- "$key" >/dev/null 2>&1 ||
    fails "RECTANGLE_GPG_EARLIER_KEYS: no public key $key in $gpg_home"
  published_keys="$published_keys $key"
done
# shellcheck disable=SC2086 # one word per key
gpg --batch --export --export-options export-minimal $published_keys >"$tree/rectangle.gpg"
# shellcheck disable=SC2086 # one word per key
gpg --batch --armor --export --export-options export-minimal $published_keys \
  >"$tree/rectangle.asc"

# The RPMs must carry this key's signature: dnf checks it (gpgcheck=1).
mkdir "$tree/work/rpmdb"
# (rpmkeys reads a file's name as a glob, with quotes as a shell's: each is named from its own
# folder.)
(cd "$tree" && rpmkeys --dbpath "$tree/work/rpmdb" --import ./rectangle.asc)

# add FILE FOLDER: FILE into FOLDER, unless a file of that name is there already; one with
# other bytes is refused, since a published version never changes.
add() {
  if [ -e "$2/${1##*/}" ]; then
    cmp -s "$1" "$2/${1##*/}" ||
      fails "${1##*/} is published already with other bytes; a new build needs a new version"
  else
    cp "$1" "$2/"
    touch -d "@$SOURCE_DATE_EPOCH" "$2/${1##*/}"  # (createrepo_c writes a package's time)
  fi
}

if [ -n "$previous_tree" ]; then
  # The previous tree vouched for by its signatures, with every public key of this GnuPG home
  # (the release key, and an earlier one kept for a rotation) trusted for its RPMs; then
  # only the files it vouches for are taken.
  mkdir "$tree/work/trusted"
  gpg --batch --with-colons --list-keys | awk -F: '$1 == "pub" { want = 1; next }
    want && $1 == "fpr" { print $10; want = 0 }' | while IFS= read -r key; do
    gpg --batch --armor --export --export-options export-minimal "$key" >"$tree/work/key.asc"
    (cd "$tree/work" && rpmkeys --dbpath "$tree/work/trusted" --import ./key.asc)
  done
  python3 "$root/scripts/verify_previous_tree.py" "$previous_tree" "$tree/work/trusted" \
    >"$tree/work/reused" || exit 4
  sed -n 's/^package //p' "$tree/work/reused" | while IFS= read -r file; do
    mkdir -p "$tree/${file%/*}"
    cp -p "$previous_tree/$file" "$tree/$file"
  done
fi
found=""
for file in "$packages"/*.deb "$packages"/*.rpm; do
  [ -f "$file" ] || continue
  found=yes
  case $file in
    *.deb)
      package_name=$(dpkg-deb -f "$file" Package)
      case $package_name in
        lib*) letters=$(printf '%.4s' "$package_name") ;;
        *) letters=$(printf '%.1s' "$package_name") ;;
      esac
      mkdir -p "$tree/deb/pool/main/$letters/$package_name"
      add "$file" "$tree/deb/pool/main/$letters/$package_name"
      ;;
    *.rpm)
      (cd "$(dirname "$file")" && rpmkeys --dbpath "$tree/work/rpmdb" -K "./${file##*/}") |
        grep -q ": digests signatures OK$" ||
        fails "${file##*/} is not signed with RECTANGLE_GPG_KEY ($RECTANGLE_GPG_KEY): make" \
          "package signs it when the key is given"
      add "$file" "$tree/rpm/packages"
      ;;
  esac
done
[ -n "$found" ] || fails "no .deb or .rpm in $packages"

# The apt repository. Each index by apt-ftparchive, compressed as apt fetches it (xz first,
# gzip for older clients), without names or times in the compressed files.
dists="$tree/deb/dists/stable"
architectures="amd64 arm64"
for architecture in $architectures; do
  index="$dists/main/binary-$architecture"
  mkdir -p "$index"
  (cd "$tree/deb" && apt-ftparchive --arch "$architecture" packages pool/main) >"$index/Packages"
  gzip -9 -n -c "$index/Packages" >"$index/Packages.gz"
  xz -9 -c --threads=1 "$index/Packages" >"$index/Packages.xz"
done
# by_hash FILE FOLDER: a copy of the index FILE in FOLDER/by-hash/SHA256/, named by its
# SHA-256, as apt fetches an index whose Release says Acquire-By-Hash: whatever the fixed
# names hold while a tree is being uploaded, a client gets the indices of the InRelease it
# read.
by_hash() {
  mkdir -p "$2/by-hash/SHA256"
  cp "$1" "$2/by-hash/SHA256/$(sha256sum <"$1" | cut -d ' ' -f 1)"
}
release_date=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S UTC')
(
  cd "$dists"
  apt-ftparchive -o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false \
    -o APT::FTPArchive::SHA512=false -o APT::FTPArchive::Release::Acquire-By-Hash=yes \
    -o APT::FTPArchive::Release::Origin=Rectangle \
    -o APT::FTPArchive::Release::Label=Rectangle -o APT::FTPArchive::Release::Suite=stable \
    -o APT::FTPArchive::Release::Codename=stable -o APT::FTPArchive::Release::Components=main \
    -o "APT::FTPArchive::Release::Architectures=$architectures" \
    -o "APT::FTPArchive::Release::Date=$release_date" \
    -o "APT::FTPArchive::Release::Description=Rectangle: area and perimeter of a rectangle" \
    release . >"$tree/work/Release"
)
mv "$tree/work/Release" "$dists/Release"
for file in "$dists"/main/binary-*/Packages*; do by_hash "$file" "${file%/*}"; done
# The previous tree's indices stay too, by hash, for a client that read its InRelease.
if [ -n "$previous_tree" ]; then
  sed -n 's|^index \(deb/.*\)|\1|p' "$tree/work/reused" | while IFS= read -r file; do
    folder="$tree/${file%/*}"
    case $file in
      */by-hash/SHA256/*) mkdir -p "$folder" && cp -p "$previous_tree/$file" "$folder/" ;;
      */Packages*) if [ -d "$folder" ]; then by_hash "$previous_tree/$file" "$folder"; fi ;;
    esac
  done
fi
gpg_batch --yes --local-user "$RECTANGLE_GPG_KEY" --digest-algo SHA512 --clearsign \
  --output "$dists/InRelease" "$dists/Release" 2>"$tree/work/gpg.log" ||
  gpg_refused "$tree/work/gpg.log"
gpg_batch --yes --local-user "$RECTANGLE_GPG_KEY" --digest-algo SHA512 --armor --detach-sign \
  --output "$dists/Release.gpg" "$dists/Release" 2>"$tree/work/gpg.log" ||
  gpg_refused "$tree/work/gpg.log"

# The RPM repository, its metadata's times the revision's, without the SQLite databases
# that dnf and zypper do without, gzip'd whichever createrepo_c makes it (1.0 and later would
# take zstd, which the next release's check of this tree would need a tool for).
createrepo_c --quiet --no-database --general-compress-type gz --revision "$SOURCE_DATE_EPOCH" \
  --set-timestamp-to-revision "$tree/rpm"
# The previous tree's metadata files stay beside the new ones (their names hold their
# hashes), for a client that read its repomd.xml.
if [ -n "$previous_tree" ]; then
  sed -n 's|^index \(rpm/repodata/.*\)|\1|p' "$tree/work/reused" | while IFS= read -r file; do
    [ -e "$tree/$file" ] || cp -p "$previous_tree/$file" "$tree/$file"
  done
fi
sign_detached "$tree/rpm/repodata/repomd.xml" "$tree/rpm/repodata/repomd.xml.asc"

# The files for users, with the address filled in.
escaped=$(printf '%s\n' "$url" | sed 's/[\\|&]/\\&/g')
for file in rectangle.sources rectangle.repo; do
  sed "s|@URL@|$escaped|g" "$root/packaging/repository/$file.in" >"$tree/$file"
done

rm -rf "$tree/work"
# The packages carry the commit's time; the indices, signatures and keyrings the time they
# were made, so that a tree signed again (a new key, a new Date) is fetched anew by clients
# whose web server would otherwise answer "not modified".
find "$tree/deb/pool" "$tree/rpm/packages" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
put_in_place
echo "$target: apt in deb/, RPM in rpm/, for $url"
