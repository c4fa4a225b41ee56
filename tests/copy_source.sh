#!/bin/sh
# Copies the project's files (those git tracks and the untracked ones it does not ignore;
# no build tree) into FOLDER, creating them in the order `sort ORDER` gives (default -d).
# Usage: tests/copy_source.sh FOLDER [ORDER]
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
source=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
(cd "$source" && git ls-files --cached --others --exclude-standard |
  while IFS= read -r path; do [ -e "$path" ] && echo "$path"; done | sort "${2:--d}" |
  tar -cf - -T -) | tar -xf - -C "$1"
