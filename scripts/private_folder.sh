# shellcheck shell=sh disable=SC2154 # root: the caller's source folder
# A folder built in private and put in its target's place only once complete, read by
# scripts/release.sh:
#   begin_private TARGET  refuses a target that others could steer (its folder writable by
#                         group or others without the sticky bit, or owned by another user
#                         than this one or root; a symlink at its name), removes what a
#                         killed run left there, and makes $private, a fresh mktemp -d
#                         folder (mode 0700) beside TARGET named for this process, which a
#                         failure or a signal (HUP, INT, TERM) removes
#   put_in_place          puts $private at TARGET in one step (scripts/exchange_folders.py:
#                         the two exchanged, or a rename that refuses a name taken
#                         meanwhile), so that TARGET is at every moment the old release or
#                         the new one, whole; the old one, then at $private's path, is
#                         removed. A signal that comes once the new one is in place is not
#                         a failure: the run ends with status 0.
# Refusals exit 4, naming the folder and why. The caller's own EXIT work, if any, goes in
# finish_private_hook.

private=""
finish_private_hook() { :; }
finish_private() {
  status=$?
  trap - EXIT HUP INT TERM
  finish_private_hook
  [ -z "$private" ] || rm -rf "$private"
  # The signing scratch folder too (scripts/signing.sh), whose own EXIT trap this one took,
  # and the passphrase's copy (scripts/pass_file.sh).
  [ -z "${scratch:-}" ] || rm -rf "$scratch"
  [ -z "${pass_folder:-}" ] || rm -rf "$pass_folder"
  exit "$status"
}

private_refused() {
  echo "$*" >&2
  exit 4
}
refuse_symlinked_target() {
  [ ! -L "$target" ] || private_refused "$target is a symlink: it is not followed, and" \
    "not replaced either; remove it"
}

begin_private() {
  target=${1%/}
  parent=$(dirname "$target")
  name=$(basename "$target")
  trap finish_private EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$parent"
  # Whole paths from here on, whatever folder the caller named them from (rpm's --dbpath
  # takes no other).
  parent=$(cd "$parent" && pwd)
  target="$parent/$name"
  owner=$(stat -L -c %u "$parent")
  mode=$(stat -L -c %a "$parent")
  if [ "$owner" != "$(id -u)" ] && [ "$owner" != 0 ]; then
    private_refused "$parent belongs to $(stat -L -c %U "$parent"), who could put something" \
      "else in $name's place: give it a folder of your own"
  fi
  # Writable by others (002), or by a group that is not this user's own (020), without the
  # sticky bit (01000): anyone of them could rename what is in it. (A folder writable by the
  # user's own private group, as umask 002 makes them where each user has one, is not
  # others'.)
  writable=$((0$mode & 002))
  [ "$(stat -L -c %g "$parent")" = "$(id -g)" ] && [ "$(id -gn)" = "$(id -un)" ] ||
    writable=$((0$mode & 022))
  if [ "$writable" != 0 ] && [ $((0$mode & 01000)) = 0 ]; then
    private_refused "$parent is writable by others (mode $mode, no sticky bit), who could" \
      "rename $name away or put something in its place: give it a folder of your own"
  fi
  refuse_symlinked_target
  # What a killed run left: a private folder of this user's, named for a process that has
  # gone (a live one's, another run's at work, stays).
  for left in "$parent/.$name."*; do
    if [ -d "$left" ] && [ ! -L "$left" ] && [ "$(stat -c %u "$left")" = "$(id -u)" ]; then
      pid=${left##*/."$name".}
      pid=${pid%%.*}
      case $pid in *[!0-9]* | "") ;; *) kill -0 "$pid" 2>/dev/null || rm -rf "$left" ;; esac
    fi
  done
  private=$(mktemp -d "$parent/.$name.$$.XXXXXX")
}

put_in_place() {
  chmod 0755 "$private"
  refuse_symlinked_target  # again: one may have been planted while the release was made
  # Nothing can stop the run halfway from here: the exchange is one step, and once it is
  # made the new release is in place, whatever signal comes.
  trap '' HUP INT TERM
  python3 "$root/scripts/exchange_folders.py" "$private" "$target" || exit 1
  rm -rf "$private"  # the old release, or nothing
  private=""
  trap 'exit 0' HUP INT TERM
}
