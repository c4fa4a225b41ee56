#!/bin/sh
# Configures the build tree of one preset (release, windows, sanitize). A tree that an
# older checkout made with another generator is configured afresh; what else it holds
# (a Wine prefix, say) stays.
set -eu
preset=$1
cache="build/$preset/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  rm -rf "$cache" "build/$preset/CMakeFiles"
fi
exec cmake --preset "$preset"
