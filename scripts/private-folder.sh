# shellcheck shell=sh
# A folder built in private and put in its target's place only once complete, read by
# scripts/release.sh and scripts/repository.sh:
#   begin_private TARGET  makes $private, a fresh mktemp -d folder (mode 0700) beside
#                         TARGET, which a failure or a signal (HUP, INT, TERM) removes
#   put_in_place          puts $private where TARGET is: the folder that was there is moved
#                         aside into a private folder of its own and removed, and rename(2)
#                         (mv -T) puts the new one in its place, refusing a folder that
#                         another user has made there meanwhile
# The caller's own EXIT work, if any, goes in finish_private_hook.

private=""
finish_private_hook() { :; }
finish_private() {
  status=$?
  trap - EXIT HUP INT TERM
  finish_private_hook
  [ -z "$private" ] || rm -rf "$private"
  exit "$status"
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
  private=$(mktemp -d "$parent/.$name.XXXXXX")
}

put_in_place() {
  chmod 0755 "$private"
  previous=""
  if [ -e "$target" ] || [ -L "$target" ]; then
    previous=$(mktemp -d "$parent/.$name.previous.XXXXXX")
    mv "$target" "$previous/" || { rm -rf "$previous"; exit 1; }
  fi
  if ! mv -T "$private" "$target"; then
    [ -z "$previous" ] || mv "$previous/$name" "$target"
    exit 1
  fi
  private=""
  [ -z "$previous" ] || rm -rf "$previous"
}
