# shellcheck shell=sh disable=SC2154 # root, directory, tree, kind and the tree's settings
# come from scripts/package.sh, which reads this file
# The RPM: rectangle.rpmbuild beside this file, with the staged install of a Linux tree
# (the release program signs it).

# The entries of debian/changelog in the form of an RPM's %changelog, newest first.
rpm_changelog() {
  entry=0
  while [ -n "$(dpkg-parsechangelog -l"$root/debian/changelog" -o"$entry" -c1 -SVersion)" ]; do
    set -- -l"$root/debian/changelog" -o"$entry" -c1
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
  # it, a fixed build host, and no macros of the user's own (HOME is the work folder). A
  # folder given in a macro has its % doubled, so that rpm takes it as it is. The payload is
  # xz at level 6, which every rpm since CentOS 7's reads: its 8 MiB window is the smallest
  # that still gives the size of level 9 (whose 64 MiB a small system must find to unpack a
  # payload of about 330 KiB); rpm takes a level, not a window.
  # rpmbuild's own folders and scripts (not /var/tmp's) are in the work folder; where its
  # name has a character that rpm's shell commands cannot take (they run its scripts by
  # unquoted names, and cd into its folders in '...'), in a private folder of its own
  # instead, removed however the build ends.
  (
    case $work in
      *[!A-Za-z0-9/._+-]*)
        base=${TMPDIR:-/tmp}
        case $base in *[!A-Za-z0-9/._+-]*) base=/tmp ;; esac
        rpm_work=$(mktemp -d "$base/rectangle-rpm.XXXXXX")
        trap 'rm -rf "$rpm_work"' EXIT
        trap 'exit 129' HUP
        trap 'exit 130' INT
        trap 'exit 143' TERM
        ;;
      *) rpm_work=$work ;;
    esac
    mkdir -p "$rpm_work/tmp"
    # (TMPDIR too: rpm's check-files names its own temporary file in a trap, evaluated.)
    RECTANGLE_STAGED="$staged" RECTANGLE_CHANGELOG="$work/changelog" HOME="$work" \
      TMPDIR="$rpm_work/tmp" rpmbuild -bb --quiet --target "$rpm_architecture-linux" \
      --define "_topdir $(rpm_literal "$rpm_work/top")" \
      --define "_tmppath $(rpm_literal "$rpm_work/tmp")" \
      --define "_rpmdir $(rpm_literal "$directory")" \
      --define "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm" \
      --define "rectangle_version $version" \
      --define "_buildhost rectangle.invalid" \
      --define "use_source_date_epoch_as_buildtime 1" --define "clamp_mtime_to_source_date_epoch 1" \
      --define "_binary_payload w6.xzdio" \
      "$root/packaging/rpm/rectangle.rpmbuild" >"$work/rpmbuild.log" 2>&1
  ) || { cat "$work/rpmbuild.log" >&2; exit 1; }
  package="$directory/rectangle-$version-1.$rpm_architecture.rpm"
  echo "$package"
}
