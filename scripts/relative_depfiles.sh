#!/bin/sh
# A compiler launcher for trees whose folder's name holds a character Ninja's reader of
# dependency files takes as the end of a name (an apostrophe, a quote, a semicolon...): the
# compiler runs as it was asked to, then every name in its dependency file that begins with
# the source folder is made relative to the build folder, where Ninja reads them, so that the
# tree is not built again at every build. (CMake's Ninja generator sets it up itself where it
# is needed: cmake/tools.cmake.)
# Usage: scripts/relative_depfiles.sh SOURCE-FOLDER RELATIVE-FOLDER COMPILER ARGUMENT...
#   RELATIVE-FOLDER: the source folder named from the build folder (../.. for build/release)
set -u
from=$1 to=$2
shift 2
"$@" || exit
depfile=""
previous=""
for argument; do
  [ "$previous" = -MF ] && depfile=$argument
  previous=$argument
done
[ -n "$depfile" ] && [ -f "$depfile" ] || exit 0
# The folder as the compiler writes it there: a space as "\ ", $ as $$ and # as \#.
escaped=$(printf '%s\n' "$from/" | sed 's/\$/$$/g; s/ /\\ /g; s/#/\\#/g')
FROM=$escaped TO="$to/" awk '
  { line = $0; out = ""
    while ((at = index(line, ENVIRON["FROM"])) > 0) {
      out = out substr(line, 1, at - 1) ENVIRON["TO"]; line = substr(line, at + length(ENVIRON["FROM"]))
    }
    print out line }' "$depfile" >"$depfile.relative" && mv "$depfile.relative" "$depfile"
