#!/bin/sh
# The package repositories, made by the release program (scripts/release) with a throwaway key and read by
# the real clients from file:// addresses, each in an installation root of its own (nothing
# of this machine's own package database changes):
#   - the same packages give the same apt tree, signatures aside;
#   - apt, with a configuration of its own (sources, lists, cache, dpkg's root and status):
#     installs 1.0.0, upgrades to 1.0.1 once that release is added, and refuses a changed
#     Packages file, an InRelease signed by another key and a source without Signed-By,
#     installing nothing;
#   - dnf (--installroot): installs 1.0.0, upgrades to 1.0.1, refuses a changed repomd.xml
#     under repo_gpgcheck and an unsigned RPM under gpgcheck;
#   - zypper (--root): installs 1.0.0 and upgrades to 1.0.1.
# 1.0.0 stands for this version, project()'s, packed from LINUX-TREE, and 1.0.1 for the next,
# from a copy of the source with the version raised (tests/variant_build.sh). The RPMs need the C library's capabilities, which a stand-in
# package provides from a repository of the test's own. Not root, the test runs as root of
# a user namespace of its own; where the kernel refuses one, it is skipped (exit 77). The
# installation roots and the published tree are in a short private folder under /tmp: dnf's
# configuration cannot name a folder with a space in it.
# instructions: the commands of the READMEs' "Installing from the repository", as they
# stand, with the test's own file:// address for the placeholder: sudo runs its command;
# apt, dnf and zypper get the options that put them in an installation root of the test's
# own and answer their questions yes; /etc is the namespace's own (its entries this
# machine's, apt's and dnf's folders the test's), so that what the commands write there
# stays in the test. Skipped (exit 77) where the kernel
# gives no mount namespace.
# Usage: tests/package_repositories.sh clients|instructions WORKDIR LINUX-TREE
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
mode=$1
shift
# The versions the comments call 1.0.0 and 1.0.1: this one, project()'s, and the next, as
# tests/variant_build.sh raises it.
first=$(sed -n 's/^project(rectangle VERSION \([0-9.]*\) .*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
second=${first%.*}.$((${first##*.} + 1))
case $mode in clients | instructions) ;; *) echo "usage: $0 clients|instructions WORKDIR LINUX-TREE" >&2; exit 2 ;; esac
# The least privileged namespace that does: as root, none for the clients and a mount
# namespace for the instructions; else a user namespace, with a mount namespace too for the
# instructions.
if [ -z "${RECTANGLE_TEST_NAMESPACE:-}" ]; then
  mount=""
  [ "$mode" = clients ] || mount=--mount
  if [ "$(id -u)" = 0 ]; then
    ways="${mount:-none}"
    [ -z "$mount" ] || ways="$ways --map-root-user,$mount"
  else
    ways="--map-root-user,$mount"
  fi
  refusals=""
  for way in $ways; do
    [ "$way" != none ] || break
    way=$(echo "$way" | tr , ' ')
    # shellcheck disable=SC2086 # the options of the way, one word each
    if refusal=$(unshare $way true 2>&1); then
      # shellcheck disable=SC2086
      RECTANGLE_TEST_NAMESPACE=yes exec unshare $way sh "$0" "$mode" "$@"
    fi
    refusals="${refusals:+$refusals; }unshare $way: $refusal"
  done
  if [ -n "$refusals" ] && [ "$ways" != none ]; then
    echo "SKIPPED: no namespace for the installation roots ($refusals)"
    exit 77
  fi
fi
source=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
linux_tree=$(cd "$2" && pwd)
cd "$work"
unset RECTANGLE_REPOSITORY_URL RECTANGLE_REPOSITORY_PREVIOUS
# The scripts' scratch folders go to a TMPDIR of the test's own, which must be empty again.
export TMPDIR="$work/tmp"
mkdir "$TMPDIR"
# shellcheck source=tests/signing_keys.sh
. "$source/tests/signing_keys.sh"
scratch=$(mktemp -d /tmp/rectangle-repositories.XXXXXX)
# The scratch folder goes with the test, once what is mounted in it is not (this machine's
# /etc, seen beside the instructions' own; device nodes that zypper binds into its root in a
# user namespace).
end_scratch() {
  awk -v prefix="$scratch/" 'index($5, prefix) == 1 { print $5 }' /proc/self/mountinfo |
    sort -r | while IFS= read -r mount_point; do umount -l "$mount_point" 2>/dev/null || :; done
  rm -rf "$scratch"
}
server=""
trap 'end_keys; end_scratch; [ -z "$server" ] || kill "$server"' EXIT
# new_key NAME ADDRESS: a throwaway key of a day in the test's home; prints its fingerprint.
new_key() {
  quiet gpg --batch --quiet --passphrase "" --quick-gen-key "$1 <$2>" rsa2048 sign 1d >&2
  gpg --batch --with-colons --list-secret-keys "$2" | awk -F: '$1 == "fpr" { print $10; exit }'
}
new_key Another another@rectangle.invalid >/dev/null
export RECTANGLE_GPG_KEY="$fingerprint"
published="$scratch/published"
export RECTANGLE_REPOSITORY_URL="file://$published"
architecture=$(dpkg --print-architecture)

echo "== the releases"
python3 -B "$source/scripts/release" release "$work/release-${first}" "$linux_tree" >/dev/null
sh "$source/tests/variant_build.sh" raised linux "$work/variant" "$work/release-${second}" >/dev/null
python3 -B "$source/scripts/release" repository "$work/release-${first}" "$work/repository-${first}" </dev/null
python3 -B "$source/scripts/release" repository "$work/release-${first}" "$work/again" </dev/null >/dev/null
diff -r -x InRelease -x Release.gpg "$work/repository-${first}/deb" "$work/again/deb" ||
  fail "the same packages gave another apt tree"
RECTANGLE_REPOSITORY_PREVIOUS="$work/repository-${first}" \
  python3 -B "$source/scripts/release" repository "$work/release-${second}" "$work/repository-${second}" </dev/null
if [ "$mode" = clients ]; then
  # The documented command itself, in a copy of the source with the release in
  # build/packages: make repository, whose folders are relative ones.
  copy="$work/copy"
  "$source/tests/copy_source.sh" "$copy"
  mkdir -p "$copy/build"
  cp -R "$work/release-${first}" "$copy/build/packages"
  (cd "$copy" && unset MAKELEVEL MAKEFLAGS MFLAGS && make repository) </dev/null \
    >"$work/make-repository.log" 2>&1 || { cat "$work/make-repository.log"; fail "make repository"; }
  for file in deb/dists/stable/InRelease rpm/repodata/repomd.xml.asc rectangle.gpg; do
    [ -f "$copy/build/repository/$file" ] || fail "make repository made no $file"
  done
  echo "make repository: build/repository, from build/packages"
fi
for packed in "$first" "$second"; do
  [ -f "$work/repository-${second}/deb/pool/main/r/rectangle/rectangle_${packed}_$architecture.deb" ] ||
    fail "the second release's tree has no $packed"
done

if [ "$mode" = clients ]; then
  # A previous tree changed where it is published is trusted no further than its signatures:
  # each change below stops the next release's repository, naming the file, and nothing is
  # put in place.
  pool="deb/pool/main/r/rectangle"
  deb="$pool/rectangle_${first}_$architecture.deb"
  rpm=$(cd "$work/repository-${first}" && echo rpm/packages/*."$(uname -m)".rpm)
  for change in changed-deb unlisted-deb symlinked-deb extra-rpm symlinked-rpm-folder \
    changed-inrelease changed-repomd third-party-key outside-location outside-filename; do
    spoiled="$work/spoiled-$change"
    rm -rf "$spoiled" "$work/refused-tree"
    cp -a "$work/repository-${first}" "$spoiled"
    case $change in
      changed-deb) cp "$work/release-${second}/rectangle_${second}_$architecture.deb" "$spoiled/$deb"
        named=$deb ;;
      unlisted-deb) cp "$spoiled/$deb" "$spoiled/$pool/rectangle_0.0.1_$architecture.deb"
        named=rectangle_0.0.1 ;;
      symlinked-deb) mv "$spoiled/$deb" "$work/elsewhere.deb"; ln -s "$work/elsewhere.deb" "$spoiled/$deb"
        named=$deb ;;
      extra-rpm) HOME="$work" rpmsign --delsign "$spoiled/$rpm" >/dev/null
        cp "$spoiled/$rpm" "$spoiled/rpm/packages/extra.rpm"
        cp "$work/repository-${first}/$rpm" "$spoiled/$rpm"
        named=extra.rpm ;;
      symlinked-rpm-folder) mv "$spoiled/rpm/packages" "$work/elsewhere-packages"
        ln -s "$work/elsewhere-packages" "$spoiled/rpm/packages"; named=rpm/packages ;;
      changed-inrelease) sed -i 's/^Label: Rectangle/Label: Someone else/' \
        "$spoiled/deb/dists/stable/InRelease"; named=InRelease ;;
      changed-repomd) sed -i 's|<revision>|<revision>1|' "$spoiled/rpm/repodata/repomd.xml"
        named=repomd.xml.asc ;;
      # Signed anew by a key the publisher's GnuPG home holds, but not a release key.
      third-party-key) gpg --batch --yes --local-user another@rectangle.invalid --clearsign \
        --output "$spoiled/deb/dists/stable/InRelease" "$spoiled/deb/dists/stable/Release"
        named=InRelease ;;
      # Signed by the release key itself, and still never followed out of the tree.
      outside-location) sed -i 's|href="repodata/\([^"]*-primary\)|href="repodata/../../../planted\1|' \
          "$spoiled/rpm/repodata/repomd.xml"
        gpg --batch --yes --local-user "$fingerprint" --armor --detach-sign \
          --output "$spoiled/rpm/repodata/repomd.xml.asc" "$spoiled/rpm/repodata/repomd.xml"
        named="repodata/../../../planted" ;;
      outside-filename) index="$spoiled/deb/dists/stable/main/binary-$architecture"
        sed -i 's|^Filename: .*|Filename: /etc/hostname|' "$index/Packages"
        sed -i "s|^ [0-9a-f]\{64\} *[0-9]* main/binary-$architecture/Packages\$| $(sha256sum <"$index/Packages" | cut -d ' ' -f 1) $(wc -c <"$index/Packages") main/binary-$architecture/Packages|" \
          "$spoiled/deb/dists/stable/Release"
        gpg --batch --yes --local-user "$fingerprint" --clearsign \
          --output "$spoiled/deb/dists/stable/InRelease" "$spoiled/deb/dists/stable/Release"
        named="/etc/hostname" ;;
    esac
    status=0
    RECTANGLE_REPOSITORY_PREVIOUS="$spoiled" python3 -B "$source/scripts/release" repository \
      "$work/release-${second}" "$work/refused-tree" </dev/null >refused.log 2>&1 || status=$?
    [ "$status" = 4 ] || { cat refused.log; fail "a previous tree with a $change: exit $status"; }
    grep -q "RECTANGLE_REPOSITORY_PREVIOUS: .*$named" refused.log ||
      { cat refused.log; fail "a previous tree with a $change: the refusal names no $named"; }
    [ ! -e "$work/refused-tree" ] || fail "a previous tree with a $change: a tree was put in place"
    [ -z "$(find "$work" -name 'planted*')" ] || fail "a previous tree with a $change: wrote outside"
    rm -rf "$work/elsewhere.deb" "$work/elsewhere-packages"
    echo "refused, a previous tree with a $change: $(tail -n 1 refused.log)"
  done

  # An index copy no signed file lists, under a name that is its own SHA-256, is not
  # carried forward into the next tree.
  spoiled="$work/spoiled-planted-by-hash"
  rm -rf "$spoiled" "$work/carried-tree"
  cp -a "$work/repository-${first}" "$spoiled"
  planted="$spoiled/deb/dists/stable/main/binary-evil/by-hash/SHA256"
  mkdir -p "$planted"
  echo "Package: evil" >"$work/evil"
  cp "$work/evil" "$planted/$(sha256sum <"$work/evil" | cut -d ' ' -f 1)"
  RECTANGLE_REPOSITORY_PREVIOUS="$spoiled" python3 -B "$source/scripts/release" repository \
    "$work/release-${second}" "$work/carried-tree" </dev/null >/dev/null
  [ ! -e "$work/carried-tree/deb/dists/stable/main/binary-evil" ] ||
    fail "an index copy no signed file lists was carried forward"
  echo "not carried forward: an index copy no signed file lists"

  # An earlier release key revoked since: what it signed vouches for nothing.
  old=$(new_key "Rectangle old" old@rectangle.invalid)
  mkdir "$work/release-debs"
  cp "$work/release-${first}"/*.deb "$work/release-debs/"
  RECTANGLE_GPG_KEY=$old python3 -B "$source/scripts/release" repository "$work/release-debs" \
    "$work/repository-old-key" </dev/null >/dev/null
  sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$old.rev" >"$work/old.rev"
  quiet gpg --batch --quiet --import "$work/old.rev"
  status=0
  RECTANGLE_GPG_EARLIER_KEYS=$old RECTANGLE_REPOSITORY_PREVIOUS="$work/repository-old-key" \
    python3 -B "$source/scripts/release" repository "$work/release-debs" "$work/refused-tree" \
    </dev/null >refused.log 2>&1 || status=$?
  if [ "$status" != 4 ] || ! grep -q "InRelease.*revoked" refused.log; then
    cat refused.log
    fail "a previous tree signed by a revoked key: exit $status"
  fi
  [ ! -e "$work/refused-tree" ] || fail "a previous tree signed by a revoked key: a tree was put in place"
  echo "refused, a previous tree signed by a key revoked since: $(tail -n 1 refused.log)"
fi
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in TMPDIR by the releases and repositories: $(ls "$TMPDIR")"
publish() { rm -rf "$published"; cp -a "$1" "$published"; }

# A repository tree changed after signing: COPY of the published one, its apt index or its
# RPM metadata changed, or signed by another key.
tampered() {  # WHAT FOLDER
  rm -rf "$2"
  cp -a "$published" "$2"
  case $1 in
    packages)
      # Each copy of the index changed, by its fixed name and by its hash.
      index="$2/deb/dists/stable/main/binary-$architecture"
      for file in Packages Packages.gz Packages.xz; do
        eval "hash_$(echo "$file" | tr . _)=$(sha256sum <"$index/$file" | cut -d ' ' -f 1)"
      done
      sed -i 's/^Description: .*/Description: something else/' "$index/Packages"
      gzip -9 -n -c "$index/Packages" >"$index/Packages.gz"
      xz -9 -c "$index/Packages" >"$index/Packages.xz"
      # shellcheck disable=SC2154 # the hashes, set above
      for row in "Packages:$hash_Packages" "Packages.gz:$hash_Packages_gz" \
        "Packages.xz:$hash_Packages_xz"; do
        cp "$index/${row%%:*}" "$index/by-hash/SHA256/${row#*:}"
      done
      ;;
    release-key)
      gpg --batch --yes --local-user another@rectangle.invalid --clearsign \
        --output "$2/deb/dists/stable/InRelease" "$2/deb/dists/stable/Release"
      gpg --batch --yes --local-user another@rectangle.invalid --armor --detach-sign \
        --output "$2/deb/dists/stable/Release.gpg" "$2/deb/dists/stable/Release"
      ;;
    repomd) sed -i 's|<revision>|<revision>1|' "$2/rpm/repodata/repomd.xml" ;;
    unsigned-rpm)
      for rpm in "$2"/rpm/packages/*.rpm; do
        HOME="$work" rpmsign --delsign "$rpm" >/dev/null
      done
      createrepo_c --quiet --no-database "$2/rpm"
      gpg --batch --yes --local-user "$fingerprint" --armor --detach-sign \
        --output "$2/rpm/repodata/repomd.xml.asc" "$2/rpm/repodata/repomd.xml"
      ;;
  esac
}

# apt_root NAME [SOURCES-FILE]: an installation root for apt and dpkg, with the C library
# marked installed; with SOURCES-FILE, a configuration folder of its own too, holding the
# repository's keyring and SOURCES-FILE as its source (without, apt reads /etc/apt, as the
# instructions' namespace has it); apt_get runs apt-get there.
apt_root() {
  root="$scratch/apt-$1"
  rm -rf "$root"
  mkdir -p "$root/var/lib/apt/lists/partial" "$root/var/cache/apt/archives/partial" \
    "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log/apt"
  : >"$root/var/lib/dpkg/available"
  printf '%s\n' "Package: libc6" "Status: install ok installed" "Priority: optional" \
    "Section: libs" "Maintainer: Rectangle test" "Architecture: $architecture" \
    "Multi-Arch: same" "Version: 2.99-1" "Description: the C library, as this root has it" \
    >"$root/var/lib/dpkg/status"
  printf '%s\n' "Dir::State \"$root/var/lib/apt/\";" "Dir::Cache \"$root/var/cache/apt/\";" \
    "Dir::Log \"$root/var/log/apt/\";" "Dir::State::status \"$root/var/lib/dpkg/status\";" \
    "DPkg::Options { \"--root=$root\"; \"--log=$root/var/log/dpkg.log\"; };" \
    'APT::Sandbox::User "root";' >"$root/apt.conf"
  [ $# -gt 1 ] || return 0
  mkdir -p "$root/etc/apt/sources.list.d" "$root/etc/apt/keyrings" "$root/etc/apt/apt.conf.d" \
    "$root/etc/apt/preferences.d" "$root/etc/apt/trusted.gpg.d"
  cp "$published/rectangle.gpg" "$root/etc/apt/keyrings/"
  sed "s|^Signed-By: /etc/apt/|Signed-By: $root/etc/apt/|" "$2" \
    >"$root/etc/apt/sources.list.d/rectangle.sources"
  echo "Dir::Etc \"$root/etc/apt/\";" >>"$root/apt.conf"
}
apt_get() { env APT_CONFIG="$root/apt.conf" apt-get -q -y "$@"; }
installed_version() {  # ROOT: the version of rectangle dpkg has installed there, if any
  dpkg-query --admindir="$1/var/lib/dpkg" -W -f '${Version}' rectangle 2>/dev/null || true
}
# The stand-in for the C library: every capability the RPMs need but rpm's own.
mkdir -p "$scratch/system/top"
# (rpm reads a package's name as a glob, with quotes as a shell's: named from its folder.)
(cd "$work/repository-${second}/rpm/packages" &&
  HOME="$work" rpm -qp --requires ./*."$(uname -m)".rpm 2>/dev/null) |
  grep -v '^rpmlib(' | sort -u >"$scratch/system/capabilities"
{
  printf '%s\n' "Name: rectangle-test-system" "Version: 1" "Release: 1" \
    "Summary: What the test system provides" "License: MIT" "BuildArch: noarch"
  sed 's/^/Provides: /' "$scratch/system/capabilities"
  printf '%s\n' "%description" "The C library that a test installation root stands in for." \
    "%files"
} >"$scratch/system/system.rpmbuild"
HOME="$work" rpmbuild -bb --quiet --define "_topdir $scratch/system/top" \
  --define "_rpmdir $scratch/system/repository" "$scratch/system/system.rpmbuild"
createrepo_c --quiet "$scratch/system/repository"

# dnf_root NAME [REPOSDIR]: an installation root for dnf, with the system's repository and,
# unless REPOSDIR is given (where the instructions put theirs), the published one in a
# folder of its own; dnf_in runs dnf there.
dnf_root() {
  root="$scratch/dnf-$1"
  repositories=${2:-$root.conf/repos.d}
  rm -rf "$root" "$root.conf"
  mkdir -p "$root/root" "$root.conf" "$repositories"
  printf '%s\n' "[main]" "gpgcheck=1" "repo_gpgcheck=1" "reposdir=$repositories" \
    "cachedir=$root.conf/cache" "logdir=$root.conf/log" "persistdir=$root.conf/persist" \
    "install_weak_deps=False" >"$root.conf/dnf.conf"
  printf '%s\n' "[test-system]" "name=the test system" "baseurl=file://$scratch/system/repository" \
    "gpgcheck=0" "repo_gpgcheck=0" >"$repositories/rectangle-test-system.repo"
  [ $# -gt 1 ] || cp "$published/rectangle.repo" "$repositories/"
}
dnf_in() { dnf -q -y --installroot="$root/root" --config="$root.conf/dnf.conf" --releasever=1 "$@"; }
rpm_version() {  # ROOT: the version of rectangle rpm has installed there, if any
  rpm --root "$1" -q --qf '%{VERSION}' rectangle 2>/dev/null | grep -v 'not installed' || true
}

# The instructions: the READMEs' blocks, the same commands in both, run in order with the
# placeholder replaced, each followed by what it must have done.
if [ "$mode" = instructions ]; then
  python3 - "$source/README.md" "$source/README.ru.md" "$work" <<'EOF'
import re, sys
headings = {"README.md": "## Installing from the repository",
            "README.ru.md": "## Установка из репозитория"}
blocks = {}
for path in sys.argv[1:3]:
    text = open(path, encoding="utf-8").read()
    section = text.split(headings[path.rsplit("/", 1)[-1]] + "\n", 1)[1].split("\n## ", 1)[0]
    blocks[path] = re.findall(r"^```sh\n(.*?)^```$", section, re.M | re.S)
english, russian = blocks.values()
if len(english) != 6 or english != russian:
    sys.exit(f"the READMEs' repository blocks differ or are not six: {blocks}")
for number, block in enumerate(english, 1):
    with open(f"{sys.argv[3]}/block-{number}.sh", "w", encoding="utf-8") as file:
        file.write(block)
EOF
  # /etc as the namespace's own: a tmpfs whose entries link to this machine's, seen read-only
  # beside it, but for apt's folder and dnf's, which are the test's.
  host_etc="$scratch/host-etc"
  mkdir "$host_etc"
  mount --rbind /etc "$host_etc"
  mount -o remount,bind,ro "$host_etc"
  mount -t tmpfs -o mode=0755 tmpfs /etc
  for entry in "$host_etc"/* "$host_etc"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    case ${entry##*/} in apt | yum.repos.d) ;; *) ln -s "$entry" "/etc/${entry##*/}" ;; esac
  done
  mkdir -p /etc/apt/sources.list.d /etc/apt/keyrings /etc/apt/apt.conf.d /etc/apt/preferences.d \
    /etc/apt/trusted.gpg.d /etc/yum.repos.d
  publish "$work/repository-${second}"
  apt_root instructions
  apt_conf="$root/apt.conf"
  apt_root_folder=$root
  dnf_root instructions /etc/yum.repos.d
  dnf_folder=$root
  zypper_folder="$scratch/zypper-instructions"
  mkdir -p "$zypper_folder"
  zypper --quiet --non-interactive --root "$zypper_folder" addrepo --no-gpgcheck \
    "file://$scratch/system/repository" test-system >/dev/null
  # What the commands meet in place of a person's system.
  cat >"$work/prelude.sh" <<EOF
sudo() { "\$@"; }
apt() { env APT_CONFIG="$apt_conf" apt -q -y "\$@"; }
dnf() { command dnf -q -y --installroot="$dnf_folder/root" --config="$dnf_folder.conf/dnf.conf" --releasever=1 "\$@"; }
zypper() { command zypper --quiet --non-interactive --gpg-auto-import-keys --root "$zypper_folder" "\$@"; }
EOF
  # run NUMBER: the README's block NUMBER, its address the test's own.
  run() {
    sed "s|https://rectangle.example.invalid/repository|file://$published|g" \
      "$work/block-$1.sh" >"$work/run-$1.sh"
    echo "-- block $1:"
    cat "$work/run-$1.sh"
    # shellcheck disable=SC1090,SC1091 # written above
    (set -e; . "$work/prelude.sh"; . "$work/run-$1.sh") >"$work/run-$1.log" 2>&1 ||
      { cat "$work/run-$1.log"; fail "the README's block $1"; }
  }
  run 1
  [ "$(installed_version "$apt_root_folder")" = "${second}" ] || fail "apt did not install ${second}"
  run 2
  [ -z "$(installed_version "$apt_root_folder")" ] || fail "apt purge left rectangle"
  for file in /etc/apt/sources.list.d/rectangle.sources /etc/apt/keyrings/rectangle.gpg; do
    [ ! -e "$file" ] || fail "$file is still there"
  done
  run 3
  [ "$(rpm_version "$dnf_folder/root")" = "${second}" ] || fail "dnf did not install ${second}"
  run 4
  [ -z "$(rpm_version "$dnf_folder/root")" ] || fail "dnf remove left rectangle"
  # The README's two commands that take away the key dnf imported, in dnf's root.
  key=$(rpm --root "$dnf_folder/root" -q gpg-pubkey --qf '%{NAME}-%{VERSION}-%{RELEASE} %{SUMMARY}\n' |
    awk '/Rectangle test/ { print $1 }')
  [ -n "$key" ] || fail "dnf imported no key of the maintainers'"
  rpm --root "$dnf_folder/root" -e "$key" || fail "rpm -e $key"
  ! rpm --root "$dnf_folder/root" -q "$key" >/dev/null 2>&1 || fail "the key $key is still trusted"
  [ ! -e /etc/yum.repos.d/rectangle.repo ] || fail "/etc/yum.repos.d/rectangle.repo is still there"
  run 5
  [ "$(rpm_version "$zypper_folder")" = "${second}" ] || fail "zypper did not install ${second}"
  run 6
  [ -z "$(rpm_version "$zypper_folder")" ] || fail "zypper remove left rectangle"
  ! zypper --non-interactive --root "$zypper_folder" repos rectangle >/dev/null 2>&1 ||
    fail "zypper removerepo left the repository"
  echo "the READMEs' instructions install and remove as they say"
  exit 0
fi

echo "== apt"
publish "$work/repository-${first}"
apt_root main "$published/rectangle.sources"
apt_get update >apt.log 2>&1 || { cat apt.log; fail "apt-get update refused the repository"; }
apt_get install rectangle >apt.log 2>&1 || { cat apt.log; fail "apt-get install"; }
[ "$(installed_version "$root")" = "${first}" ] || fail "apt installed $(installed_version "$root")"
echo 2.5 4 | "$root/usr/bin/rectangle" | grep -q . || fail "the installed program does not run"
publish "$work/repository-${second}"
if ! { apt_get update >apt.log 2>&1 && apt_get upgrade >>apt.log 2>&1; }; then
  cat apt.log
  fail "apt-get upgrade"
fi
[ "$(installed_version "$root")" = "${second}" ] || fail "apt upgraded to $(installed_version "$root")"
echo "apt: installed ${first}, upgraded to ${second}"
# The published tree served over HTTP, as a web host serves it (If-Modified-Since answered).
python3 -c 'if True:
    import functools, http.server, sys
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
    handler.log_message = lambda *arguments: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    open(sys.argv[2], "w").write(str(server.server_address[1]))
    server.serve_forever()' "$published" "$work/http.port" >"$work/http.log" 2>&1 </dev/null &
server=$!
until [ -s "$work/http.port" ]; do sleep 0.1; done
http_url="http://127.0.0.1:$(cat "$work/http.port")"
# A tree caught half-way through its upload: the next release's indices and packages there
# already, the last one's InRelease still. By hash, the client gets the last release whole.
publish "$work/repository-${second}"
for file in InRelease Release Release.gpg; do
  cp "$work/repository-${first}/deb/dists/stable/$file" "$published/deb/dists/stable/$file"
done
sed "s|file://$published|$http_url|" "$published/rectangle.sources" >"$work/http.sources"
apt_root half-uploaded "$work/http.sources"
if ! { apt_get update >apt.log 2>&1 && apt_get install rectangle >>apt.log 2>&1; }; then
  cat apt.log
  fail "apt-get from a tree with the new indices and the old InRelease"
fi
[ "$(installed_version "$root")" = "${first}" ] ||
  fail "from a half-uploaded tree apt installed $(installed_version "$root"), not ${first}"
echo "apt, over HTTP from a tree half-way through its upload: ${first}, whole"
publish "$work/repository-${second}"

echo "== a key rotation, over HTTP"
publish "$work/repository-${second}"
sed "s|file://$published|$http_url|" "$published/rectangle.sources" >"$work/http.sources"
apt_root rotation "$work/http.sources"
apt_get update >apt.log 2>&1 || { cat apt.log; fail "apt-get update over HTTP"; }
# The next key signs, and the keyrings hold it and the release key until the packages the
# release key signed are gone: here the same packages, the RPMs kept as they were signed.
next=$(new_key "Rectangle next" next@rectangle.invalid)
mkdir "$work/release-rotated"
cp "$work/release-${second}"/*.deb "$work/release-rotated/"
RECTANGLE_GPG_KEY=$next RECTANGLE_GPG_EARLIER_KEYS=$fingerprint \
  RECTANGLE_REPOSITORY_PREVIOUS="$work/repository-${second}" \
  python3 -B "$source/scripts/release" repository "$work/release-rotated" "$work/repository-rotated" </dev/null >/dev/null
[ "$(gpg --batch --with-colons --show-keys "$work/repository-rotated/rectangle.gpg" |
  grep -c '^pub:')" = 2 ] || fail "the rotated tree's keyring does not hold both keys"
publish "$work/repository-rotated"
# The client fetches the keyring again, as the README's first lines do, and updates.
curl -fsS "$http_url/rectangle.gpg" >"$root/etc/apt/keyrings/rectangle.gpg"
apt_get update >apt.log 2>&1 || { cat apt.log; fail "apt-get update after the key rotation"; }
! grep -E '^(W|E):' apt.log || { cat apt.log; fail "apt-get update warned after the key rotation"; }
cached=$(find "$root/var/lib/apt/lists" -name '*_InRelease')
cmp -s "$cached" "$work/repository-rotated/deb/dists/stable/InRelease" ||
  fail "apt kept the InRelease signed by the earlier key"
echo "a key rotation: the client that fetched the new keyring updates over HTTP without a warning"

echo "== a point release from an older commit, over HTTP"
# A release made from a commit older than the previous tree's (a maintenance branch): its
# Release must still not be older than the one a client holds, or apt ignores it.
epoch=$(cd "$source" && ./scripts/source_date_epoch.sh)
SOURCE_DATE_EPOCH=$((epoch - 86400)) RECTANGLE_REPOSITORY_PREVIOUS="$work/repository-${first}" \
  python3 -B "$source/scripts/release" repository "$work/release-${second}" \
  "$work/repository-older-commit" </dev/null >/dev/null
release_date() { date -u -d "$(sed -n 's/^Date: //p' "$1/deb/dists/stable/Release")" +%s; }
[ "$(release_date "$work/repository-older-commit")" -gt "$(release_date "$work/repository-${first}")" ] ||
  fail "the tree from an older commit is dated $(release_date "$work/repository-older-commit")"
publish "$work/repository-${first}"
sed "s|file://$published|$http_url|" "$published/rectangle.sources" >"$work/http.sources"
apt_root older-commit "$work/http.sources"
{ apt_get update && apt_get install rectangle; } >apt.log 2>&1 || { cat apt.log; fail "apt-get install"; }
publish "$work/repository-older-commit"
if ! { apt_get update >apt.log 2>&1 && apt_get upgrade >>apt.log 2>&1; }; then
  cat apt.log
  fail "apt-get upgrade from a tree made from an older commit"
fi
[ "$(installed_version "$root")" = "${second}" ] ||
  fail "from a tree made from an older commit apt upgraded to $(installed_version "$root")"
echo "a point release from an older commit: the client that saw ${first} upgrades to ${second}"
publish "$work/repository-${second}"

# apt_refuses NAME REASON DESCRIPTION: a fresh root whose source is $sources refuses the
# repository in $published, saying REASON (an extended regular expression), and installs
# nothing.
apt_refuses() {
  apt_root "$1" "$sources"
  if apt_get update >apt.log 2>&1; then
    cat apt.log
    fail "apt-get update accepted $3"
  fi
  grep -E -q "$2" apt.log || { cat apt.log; fail "apt-get update refused $3 for another reason"; }
  ! apt_get install rectangle >>apt.log 2>&1 || { cat apt.log; fail "apt-get installed from $3"; }
  [ -z "$(installed_version "$root")" ] || fail "installed from $3"
  echo "apt refuses $3: $(grep -E -m 1 "$2" apt.log)"
}
sources="$published/rectangle.sources"
tampered packages "$work/tampered"
publish "$work/tampered"
apt_refuses changed-packages "Hash Sum mismatch|File has unexpected size" \
  "a changed Packages file"
publish "$work/repository-${second}"
tampered release-key "$work/tampered"
publish "$work/tampered"
apt_refuses another-key "NO_PUBKEY|is not signed" "an InRelease signed by another key"
publish "$work/repository-${second}"
grep -v '^Signed-By:' "$published/rectangle.sources" >unsigned.sources
sources="$work/unsigned.sources"
apt_refuses no-signed-by "NO_PUBKEY|is not signed" "a source without Signed-By"

echo "== dnf"
publish "$work/repository-${first}"
dnf_root main
dnf_in install rectangle >dnf.log 2>&1 || { cat dnf.log; fail "dnf install"; }
[ "$(rpm_version "$root/root")" = "${first}" ] || fail "dnf installed $(rpm_version "$root/root")"
publish "$work/repository-${second}"
dnf_in --refresh upgrade >dnf.log 2>&1 || { cat dnf.log; fail "dnf upgrade"; }
[ "$(rpm_version "$root/root")" = "${second}" ] || fail "dnf upgraded to $(rpm_version "$root/root")"
echo "dnf: installed ${first}, upgraded to ${second}"
for row in "repomd:GPG signature verification error" "unsigned-rpm:is not signed"; do
  what=${row%%:*}
  reason=${row#*:}
  publish "$work/repository-${second}"
  tampered "$what" "$work/tampered"
  publish "$work/tampered"
  dnf_root "$what"
  if dnf_in install rectangle >dnf.log 2>&1; then
    cat dnf.log
    fail "dnf installed from a repository with a changed $what"
  fi
  grep -q "$reason" dnf.log || { cat dnf.log; fail "dnf refused $what for another reason"; }
  [ -z "$(rpm_version "$root/root")" ] || fail "installed with $what"
  echo "dnf refuses $what: $(grep -m 1 "$reason" dnf.log)"
done

echo "== zypper"
publish "$work/repository-${first}"
root="$scratch/zypper"
rm -rf "$root"
mkdir -p "$root"
zypper_in() { zypper --quiet --non-interactive --root "$root" "$@"; }
if ! { zypper_in addrepo "$published/rectangle.repo" >zypper.log 2>&1 &&
  zypper_in addrepo --no-gpgcheck "file://$scratch/system/repository" test-system >>zypper.log 2>&1 &&
  zypper_in --gpg-auto-import-keys refresh >>zypper.log 2>&1 &&
  zypper_in install rectangle >>zypper.log 2>&1; }; then
  cat zypper.log
  fail "zypper install"
fi
[ "$(rpm_version "$root")" = "${first}" ] || fail "zypper installed $(rpm_version "$root")"
publish "$work/repository-${second}"
if ! { zypper_in --gpg-auto-import-keys refresh >zypper.log 2>&1 &&
  zypper_in update >>zypper.log 2>&1; }; then
  cat zypper.log
  fail "zypper update"
fi
[ "$(rpm_version "$root")" = "${second}" ] || fail "zypper updated to $(rpm_version "$root")"
echo "zypper: installed ${first}, updated to ${second}"
echo "every client installs, upgrades and refuses what it must"

