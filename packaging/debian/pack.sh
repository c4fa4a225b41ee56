# shellcheck shell=sh disable=SC2154 # root, directory, tree, kind and the tree's settings
# come from scripts/package.sh, which reads this file
# The Debian package: debian/control and changelog (the source package's, ${misc:Depends}
# empty here) and the lintian overrides beside this file, with
# the staged install of a Linux tree.

# The control file of the package staged in STAGED, as Debian's own tools make it from
# debian/control and changelog: dpkg-shlibdeps finds the libraries the program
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
  cp "$root/debian/control" "$root/debian/changelog" "$work/debian/"
  (
    cd "$work" || exit 1
    export DEB_HOST_ARCH="$deb_architecture" DEB_HOST_MULTIARCH="$multiarch"
    dpkg-shlibdeps "$@" -Tdebian/substvars "$staged/usr/bin/rectangle" 2>debian/shlibdeps.log ||
      { cat debian/shlibdeps.log >&2; exit 1; }
    dpkg-gencontrol -prectangle -v"$version" -P"$staged" -Tdebian/substvars -fdebian/files -Vmisc:Depends= \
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
