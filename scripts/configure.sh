#!/bin/sh
# Configures the build tree of one preset (release, windows, sanitize). A tree that an
# older checkout made with another generator is configured afresh; what else it holds
# (a Wine prefix, say) stays. The release tree takes the C++ compiler that CXX names when it
# is first configured, and is configured afresh, saying so, when CXX names another one than
# the tree was configured with (the other presets fix their compilers).
# Usage: scripts/configure.sh PRESET [--if-needed]   (--if-needed: only a tree not yet
#   configured, or one whose compiler CXX changes)
set -eu
preset=$1
cache="build/$preset/CMakeCache.txt"
fresh=""
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  rm -rf "$cache" "build/$preset/CMakeFiles"
fi
if [ "$preset" = release ] && [ -n "${CXX:-}" ] && [ -f "$cache" ]; then
  configured=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
  wanted=$(command -v "$CXX" 2>/dev/null) ||
    { echo "CXX=$CXX: no such compiler (give it by name, as clang++, or by its path)" >&2; exit 2; }
  if [ "$(readlink -f "$wanted")" != "$(readlink -f "$configured")" ]; then
    echo "CXX=$CXX is not the compiler build/$preset was configured with ($configured):" \
      "configuring it afresh for $wanted" >&2
    fresh=--fresh
  fi
fi
if [ "${2:-}" = --if-needed ] && [ -z "$fresh" ] && [ -f "build/$preset/build.ninja" ]; then
  exit 0
fi
exec cmake --preset "$preset" $fresh
