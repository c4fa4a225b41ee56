#!/bin/sh
# A signed release is all or nothing: the release program's release, interrupted while a
# signer is at work, leaves the release folder as it was (here a previous release) and no
# private folder beside it. Stand-ins for gpg and osslsigncode on PATH hold the signer open
# at one step (SHA256SUMS, an RPM, the installer) until the signal comes, sent to the
# release's process group as a terminal and a service manager send it. A SIGTERM to the
# release's own process while it waits for a time-stamping service that never answers ends
# it within seconds too. Then an uninterrupted release takes the previous one's place,
# complete.
# Usage: tests/release_interrupted.sh WORKDIR LINUX-TREE WINDOWS-TREE
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
source=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
linux_tree=$(cd "$2" && pwd)
windows_tree=$(cd "$3" && pwd)
cd "$work"
# shellcheck source=tests/signing_keys.sh
. "$source/tests/signing_keys.sh"
silent=""
trap 'end_keys; [ -z "$silent" ] || kill "$silent" 2>/dev/null || :' EXIT
export RECTANGLE_SIGN_CERT="$work/chain.pem" RECTANGLE_SIGN_KEY="$work/signer.key"
export RECTANGLE_GPG_KEY="$fingerprint"

# The stand-ins: each runs the real tool, after holding on (a minute, or until the signal)
# when it is about to sign what RECTANGLE_TEST_HOLD names.
mkdir slow
# TEXT as one word of a shell script, single-quoted, whatever the folders' names hold.
shell_word() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
stand_in() {  # TOOL CASE-PATTERN
  # shellcheck disable=SC2016 # the stand-in's own variables
  printf '#!/bin/sh\ncase "$RECTANGLE_TEST_HOLD:$*" in\n  %s) touch %s; sleep 60 ;;\nesac\nexec %s "$@"\n' \
    "$2" "$(shell_word "$work/holding")" "$(shell_word "$(command -v "$1")")" >"slow/$1"
  chmod +x "slow/$1"
}
stand_in gpg 'sums:*--detach-sign*SHA256SUMS* | rpm:*-sbo*'
stand_in osslsigncode 'installer:*.msi\ -out*'

releases="$work/releases"
target="$releases/rectangle"
previous_release() {
  rm -rf "$releases"
  mkdir -p "$target"
  echo "the previous release" >"$target/previous-release"
}

# interrupted HOLD SIGNAL [SETTING...]: a release held at HOLD's signing and sent SIGNAL ends
# as a failure, with the previous release left as it was and nothing beside it; with HOLD
# "timestamp", the release waits for the silent service instead, and only its own process
# is sent SIGNAL.
interrupted() {
  hold=$1
  signal=$2
  shift 2
  previous_release
  rm -f holding
  # A background job of this shell ignores SIGINT: the release gets it back, and a session
  # and process group of its own, numbered as its process is.
  env "$@" RECTANGLE_TEST_HOLD="$hold" PATH="$work/slow:$PATH" python3 -c 'if True:
    import os, signal, sys
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.setsid()
    os.execvp(sys.argv[1], sys.argv[1:])' python3 -B "$source/scripts/release" release "$target" \
    "$linux_tree" "$windows_tree" </dev/null >release.log 2>&1 &
  release=$!
  waited=0
  until [ -e holding ]; do
    kill -0 "$release" 2>/dev/null || { cat release.log; fail "the release ended before $hold"; }
    [ "$waited" -lt 1200 ] || fail "no signing of $hold in 120 s"
    sleep 0.1
    waited=$((waited + 1))
  done
  # Meanwhile the release is in a folder of its own that no other user can enter (made once
  # the keys are proved, after the trial's time stamp).
  if [ "$hold" != timestamp ]; then
    private=$(find "$releases" -mindepth 1 -maxdepth 1 -name '.rectangle.*')
    [ "$(stat -c %a "$private")" = 700 ] || fail "the private folder's mode is $(stat -c %a "$private")"
  fi
  sent=$(date +%s)
  if [ "$hold" = timestamp ]; then
    kill -s "$signal" "$release"
  else
    kill -s "$signal" -- "-$release"
  fi
  status=0
  wait "$release" || status=$?
  cat release.log
  [ "$status" != 0 ] || fail "the release interrupted by SIG$signal at $hold ended as a success"
  [ $(($(date +%s) - sent)) -le 10 ] || fail "SIG$signal at $hold took more than 10 s to end it"
  [ "$(ls -A "$releases")" = rectangle ] ||
    fail "left beside the release at SIG$signal during $hold: $(ls -A "$releases")"
  [ "$(ls -A "$target")" = previous-release ] ||
    fail "the previous release changed at SIG$signal during $hold: $(ls -A "$target")"
  echo "SIG$signal while signing $hold: exit $status, the previous release as it was"
}
interrupted sums INT
interrupted rpm TERM
interrupted installer HUP
# A time-stamping service that takes the connection and never answers; the release is held
# there by its first signature, the trial of the key, and told to wait for up to an hour.
python3 "$source/tests/silent_service.py" silent.port holding >silent.log 2>&1 </dev/null &
silent=$!
until [ -s silent.port ]; do sleep 0.1; done
interrupted timestamp TERM RECTANGLE_TIMESTAMP_URL="http://127.0.0.1:$(cat silent.port)/" \
  RECTANGLE_TIMESTAMP_TIMEOUT=3600
kill "$silent"
silent=""

echo "== a complete release"
previous_release
python3 -B "$source/scripts/release" release "$target" "$linux_tree" "$windows_tree" </dev/null
[ "$(ls -A "$releases")" = rectangle ] || fail "left beside the release: $(ls -A "$releases")"
[ ! -e "$target/previous-release" ] || fail "the previous release is still there"
[ "$(stat -c %a "$target")" = 755 ] || fail "the release's mode is $(stat -c %a "$target")"
for file in SHA256SUMS SHA256SUMS.asc; do
  [ -f "$target/$file" ] || fail "no $file in the release"
done
(cd "$target" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS"
[ "$(grep -cE '\.(deb|rpm|zip|msi)$' "$target/SHA256SUMS")" = 4 ] ||
  fail "not four packages in SHA256SUMS"
for file in '\.tar\.xz$' '\.cdx\.json$' ' scoop/rectangle\.json$' ' winget/manifests/'; do
  grep -q "$file" "$target/SHA256SUMS" || fail "SHA256SUMS lists nothing like $file"
done
gpg --batch --verify "$target/SHA256SUMS.asc" "$target/SHA256SUMS" || fail "SHA256SUMS.asc"
echo "the release is all or nothing"
