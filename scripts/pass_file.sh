# shellcheck shell=sh
# RECTANGLE_SIGN_PASS_FILE read once in a run, by the first of its scripts (package_all.sh,
# release.sh, package.sh), since a FIFO or a bash <(...) can be read only
# once: its first line, without its line end (LF or CR LF, the same rule for every key
# form), goes to a private copy that this script and those it starts read instead, with
# RECTANGLE_SIGN_PASS_NAMED holding the name the caller gave, for messages. An empty
# passphrase, or a file that cannot be read, is refused (exit 4). The copy's folder goes
# with the script that made it: its EXIT trap calls end_pass_file.
#   take_pass_file    reads it, where a script above has not
#   end_pass_file     removes the copy, if this script made it

pass_folder=""
take_pass_file() {
  [ -n "${RECTANGLE_SIGN_PASS_FILE:-}" ] && [ -z "${RECTANGLE_SIGN_PASS_NAMED:-}" ] || return 0
  named=$RECTANGLE_SIGN_PASS_FILE
  if [ ! -r "$named" ]; then
    echo "signing: RECTANGLE_SIGN_PASS_FILE: $named cannot be read" >&2
    exit 4
  fi
  line=""
  IFS= read -r line <"$named" || :
  line=${line%"$(printf '\r')"}
  if [ -z "$line" ]; then
    echo "signing: RECTANGLE_SIGN_PASS_FILE: $named holds no passphrase (its first line is" \
      "empty)" >&2
    exit 4
  fi
  pass_folder=$(mktemp -d "${TMPDIR:-/tmp}/rectangle-pass.XXXXXX")
  (umask 077 && printf '%s' "$line" >"$pass_folder/pass")
  line=""
  RECTANGLE_SIGN_PASS_NAMED=$named
  RECTANGLE_SIGN_PASS_FILE="$pass_folder/pass"
  export RECTANGLE_SIGN_PASS_NAMED RECTANGLE_SIGN_PASS_FILE
}

end_pass_file() {
  [ -z "$pass_folder" ] || rm -rf "$pass_folder"
}
