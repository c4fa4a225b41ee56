#!/bin/sh
# Whole runs of the built programs side by side with their yardsticks, in one go; every
# figure is a ratio of medians taken in the same run, the commands alternating, since the
# machine is shared and noisy (bench/compare.py does the timing):
#  - the start: one whole run on `5 3` from a pipe against the same dialogue in plain C with
#    stdio (bench/reference_dialogue.c, the same locale call), in time and in instructions;
#  - giant inputs (white space before the numbers; a number with a long run of zeros whose
#    last digit decides; 0.000...0001e<n> with a balancing exponent; an exponent written
#    with a long run of leading zeros, 1e000...0001) from a file against
#    `wc -l` on that file, and through a pipe against `cat FILE | wc -l`;
#  - the Windows program under Wine on the white space, against `wc -l` and against the
#    reference dialogue built with mingw-w64 (scanf);
#  - peak memory of each run, against the tiny input.
# The giant files (four of MiB each) are made in build/bench and removed at the end, unless
# KEEP_BENCH_FILES=1 keeps them for the next run.
# Usage: bench/measure.sh [MiB]   (default 300)
set -eu
# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
export LC_ALL=C.UTF-8; unset LANGUAGE
cd "$(dirname "$0")/.."
size_mib=${1:-300}
out=build/bench
mkdir -p "$out"
if [ "${KEEP_BENCH_FILES:-}" != 1 ]; then
  trap 'rm -f "$out"/*-"$size_mib".txt' EXIT
  trap 'exit 130' INT TERM
fi

./scripts/configure.sh release >/dev/null
cmake --build --preset release --target rectangle >/dev/null
python3 bench/reference_texts.py . > "$out/reference_texts.h"
cc -O2 -fexec-charset=CP1251 -I"$out" bench/reference_dialogue.c -o "$out/reference_dialogue"
windows=""
if command -v x86_64-w64-mingw32-gcc-posix >/dev/null && command -v wine >/dev/null; then
  ./scripts/configure.sh windows >/dev/null
  cmake --build --preset windows >/dev/null
  x86_64-w64-mingw32-gcc-posix -O2 -static -fexec-charset=CP1251 -I"$out" bench/reference_dialogue.c \
    -o "$out/reference_dialogue.exe"
  windows=build/windows/rectangle.exe
fi

bytes=$((size_mib * 1024 * 1024))
make_file() {  # NAME: fills $out/NAME-$size_mib.txt from standard input once
  file="$out/$1-$size_mib.txt"
  [ -s "$file" ] || cat > "$file"
}
{ head -c "$bytes" /dev/zero | tr '\0' ' '; printf '5 3\n'; } | make_file spaces
# 1 + 2^-24 is a tie between two floats; the final 1 breaks it upwards, and the width -1
# lays the difference bare in the perimeter (2.38419e-007 instead of 0).
{ printf '1.000000059604644775390625'; head -c "$bytes" /dev/zero | tr '\0' '0'; printf '1 -1\n'; } |
  make_file zeros
# 0.(n zeros)1e(n+1) is exactly 1.
{ printf '0.'; head -c "$bytes" /dev/zero | tr '\0' '0'; printf '1e%d 3\n' "$((bytes + 1))"; } |
  make_file exponent
# 1e000...0001 is 10.
{ printf '1e'; head -c "$bytes" /dev/zero | tr '\0' '0'; printf '1 3\n'; } | make_file exponent-zeros
printf '5 3\n' > "$out/tiny.txt"

python3 bench/compare.py --out "$out" --size "$size_mib" --program build/release/rectangle \
  --reference "$out/reference_dialogue" ${windows:+--windows "$windows"} \
  ${windows:+--windows-reference "$out/reference_dialogue.exe"}
