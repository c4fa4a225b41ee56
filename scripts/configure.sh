#!/bin/sh
# Configures the build tree of one preset (release, shipping, windows, arm64, sanitize). A
# tree that an older checkout made with another generator is configured afresh; what else it
# holds (a Wine prefix, say) stays. The release and shipping trees take the C++ compiler that
# CXX names when they are first configured, and are configured afresh, saying so, when CXX
# names another one than the tree was configured with (the other presets fix their
# compilers).
# Usage: scripts/configure.sh PRESET [--if-needed] [CMAKE-OPTION...]   (--if-needed: only a
#   tree not yet configured, one whose compiler CXX changes, or one configured without a
#   test tool that has been installed since; the options go to cmake)
set -eu
preset=$1
shift
if_needed=""
if [ "${1:-}" = --if-needed ]; then
  if_needed=yes
  shift
fi
cache="build/$preset/CMakeCache.txt"
fresh=""
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  rm -rf "$cache" "build/$preset/CMakeFiles"
fi
if { [ "$preset" = release ] || [ "$preset" = shipping ]; } && [ -n "${CXX:-}" ] &&
  [ -f "$cache" ]; then
  configured=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
  wanted=$(command -v "$CXX" 2>/dev/null) ||
    { echo "CXX=$CXX: no such compiler (give it by name, as clang++, or by its path)" >&2; exit 2; }
  if [ "$(readlink -f "$wanted")" != "$(readlink -f "$configured")" ]; then
    echo "CXX=$CXX is not the compiler build/$preset was configured with ($configured):" \
      "configuring it afresh for $wanted" >&2
    fresh=--fresh
  fi
fi
# Whether a tool the tree was configured without has been installed since: GoogleTest (no
# tests in the tree), or a command CMake recorded as not found.
tool_arrived() {
  if [ ! -f "build/$preset/tests/CTestTestfile.cmake" ] && [ -f /usr/include/gtest/gtest.h ]; then
    return 0
  fi
  sed -n 's/^\([A-Z0-9_]*\):FILEPATH=.*-NOTFOUND$/\1/p' "$cache" | while read -r entry; do
    case $entry in
      PYTHON3) tool="python3" ;; CLANG_FORMAT) tool="clang-format" ;;
      SHELLCHECK) tool="shellcheck" ;; GROFF) tool="groff" ;; VALGRIND) tool="valgrind" ;;
      QEMU_X86_64) tool="qemu-x86_64" ;; LOCALEDEF) tool="localedef" ;;
      UNSHARE) tool="unshare" ;; *) continue ;;
    esac
    if command -v "$tool" >/dev/null 2>&1; then echo arrived; break; fi
  done | grep -q arrived
}
if [ -n "$if_needed" ] && [ -z "$fresh" ] && [ -f "$cache" ] &&
  [ -f "build/$preset/build.ninja" ] && ! tool_arrived; then
  exit 0
fi
# A folder whose name has a character CMake cannot carry into the files it writes (a
# backslash, which it takes for a separator; a double quote, a semicolon, $( for CMake 3.25)
# makes the configuration, or Ninja's reading of it, fail: said, naming the character.
# shellcheck disable=SC1003,SC2016 # the characters themselves, in single quotes
explain_folder() {
  case $(pwd) in
    *\\*) character='\' ;;
    *'"'*) character='"' ;;
    *';'*) character=';' ;;
    *'$('*) character='$(' ;;
    *) return 0 ;;
  esac
  echo "The name of this folder, $(pwd), has $character, which $(cmake --version | head -n 1)" \
    "cannot take in the build files it writes: clone or move the project into a folder" \
    "without it." >&2
}
if ! cmake --preset "$preset" $fresh "$@"; then
  explain_folder
  exit 1
fi
if ! ninja -C "build/$preset" -n >/dev/null 2>&1; then
  explain_folder
  ninja -C "build/$preset" -n >/dev/null || exit 1
fi
