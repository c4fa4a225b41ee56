#!/bin/sh
# The private folder that a release and a repository are made in (the release program's
# folders.py, run to its end as every command is) cannot be steered by others and is put in
# place in one step: a target in a folder that
# others may write to without the sticky bit, or a symlink at the target's name, is refused;
# a SIGTERM at any moment of a run leaves the old release or the new one whole at the target
# and nothing beside it; a run killed outright leaves its private folder, which the next run
# removes.
# Usage: tests/private_folder.sh WORKDIR
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
source=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
fail() { echo "FAILED: $*"; exit 1; }

# A release of 20 files, each saying WHICH, made at TARGET as the release program makes its
# own; with WHICH "killed", killed outright once its private folder is made.
cat >"$work/release.py" <<'SCRIPT'
import os, pathlib, signal, sys
root, target, which = sys.argv[1:4]
sys.path.insert(0, os.path.join(root, "scripts/release"))
sys.dont_write_bytecode = True
import failures, folders, processes

def release(root, arguments, cleanup):
    private = folders.PrivateFolder(target, "release", cleanup)
    if which == "killed":
        os.kill(os.getpid(), signal.SIGKILL)
    for n in range(1, 21):
        (private.path / str(n)).write_text(which + "\n")
    processes.ignore_signals()
    private.put_in_place()

sys.exit(failures.run_to_end(release, root, [], processes.stop_on_signals,
                             processes.ignore_signals))
SCRIPT
release() { python3 "$work/release.py" "$source" "$@"; }
# Whether FOLDER is a whole release of WHICH: its 20 files, each saying so.
whole() {
  [ "$(find "$1" -mindepth 1 | wc -l)" = 20 ] && [ "$(cat "$1"/* | sort -u)" = "$2" ]
}

echo "== folders others could steer"
mkdir -m 0777 "$work/open"
chmod 0777 "$work/open"
if release "$work/open/release" new 2>"$work/refused.log"; then fail "a release under a 0777 folder"; fi
grep -q "writable by others (mode 777, no sticky bit)" "$work/refused.log" || { cat "$work/refused.log"; fail "the refusal"; }
[ ! -e "$work/open/release" ] || fail "a release was put in place under a 0777 folder"
echo "refused: $(cat "$work/refused.log")"
mkdir "$work/shared" "$work/theirs"
chmod 1777 "$work/shared"
ln -s "$work/theirs" "$work/shared/release"
if release "$work/shared/release" new 2>"$work/refused.log"; then fail "a release over a symlink"; fi
grep -q "is a symlink" "$work/refused.log" || { cat "$work/refused.log"; fail "the refusal of the symlink"; }
[ -z "$(ls -A "$work/theirs")" ] || fail "the symlink was followed"
echo "refused: $(cat "$work/refused.log")"
rm "$work/shared/release"
release "$work/shared/release" new || fail "a release under a sticky folder (as /tmp is)"
whole "$work/shared/release" new || fail "the release under a sticky folder"
# Writable by the user's own private group, as umask 002 leaves a fresh clone's build/: the
# user's. Writable by a group of others: refused as the 0777 folder is.
mkdir -m 0775 "$work/own-group"
chmod 0775 "$work/own-group"
if [ "$(id -gn)" = "$(id -un)" ]; then
  release "$work/own-group/release" new || fail "a release under a folder of the user's own group"
  whole "$work/own-group/release" new || fail "the release under the user's own group's folder"
fi
if [ "$(id -u)" = 0 ]; then
  mkdir -m 0775 "$work/other-group"
  chmod 0775 "$work/other-group"
  chgrp 65534 "$work/other-group"
  if release "$work/other-group/release" new 2>"$work/refused.log"; then
    fail "a release under a folder others' group may write to"
  fi
  grep -q "writable by others (mode 775, no sticky bit)" "$work/refused.log" ||
    { cat "$work/refused.log"; fail "the refusal of a folder others' group may write to"; }
  echo "refused: $(cat "$work/refused.log")"
  mkdir "$work/others"
  chown 65534 "$work/others"
  if release "$work/others/release" new 2>"$work/refused.log"; then fail "a release in another's folder"; fi
  grep -q "belongs to" "$work/refused.log" || { cat "$work/refused.log"; fail "the refusal of another's folder"; }
  echo "refused: $(cat "$work/refused.log")"
else
  echo "a folder of another user's: not tried (it needs root, to give the folder away)"
fi

echo "== a signal at any moment"
place="$work/place"
mkdir "$place"
release "$place/release" old
# A SIGTERM after 0 to 79 ms, across the whole run: the exchange at its end included.
for delay in $(seq 0 2 79); do
  python3 "$work/release.py" "$source" "$place/release" new &
  run=$!
  sleep "$(printf '0.%03d' "$delay")"
  kill -TERM "$run" 2>/dev/null || :
  wait "$run" || :
  [ "$(ls -A "$place")" = release ] || fail "beside the release after a SIGTERM at $delay ms: $(ls -A "$place")"
  if whole "$place/release" new; then
    release "$place/release" old
  else
    whole "$place/release" old || fail "after a SIGTERM at $delay ms, the release is neither whole"
  fi
done
echo "a SIGTERM from 0 to 79 ms: the old release or the new one, whole, and nothing beside"

echo "== a run killed outright"
release "$place/release" killed || :
[ -n "$(find "$place" -maxdepth 1 -name '.release.*')" ] || fail "no private folder left by a killed run"
release "$place/release" new
[ "$(ls -A "$place")" = release ] || fail "left after the next run: $(ls -A "$place")"
whole "$place/release" new || fail "the next run's release"
echo "what a killed run left is removed by the next"
