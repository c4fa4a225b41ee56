#!/bin/sh
# Whole runs of the optimised program, side by side with yardsticks, in one go:
#  - giant inputs (300 MiB of white space before the numbers; a 300 MiB number whose last
#    digit decides its rounding) against `wc -l` reading the same file;
#  - one whole run on a tiny input against the same dialogue written in plain C with stdio;
#  - peak memory of each run.
# Needs hyperfine (Debian's package, installed here when run as root) and /usr/bin/time. Usage: bench/measure.sh [MiB]
set -eu
cd "$(dirname "$0")/.."
size_mib=${1:-300}
out=build/bench
mkdir -p "$out"

if ! command -v hyperfine >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine >/dev/null; }
fi
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target rectangle >/dev/null
program=build/release/rectangle
cc -O2 -fexec-charset=CP1251 bench/reference_dialogue.c -o "$out/reference_dialogue"

printf '5 3\n' > "$out/tiny.txt"
if [ ! -s "$out/spaces-$size_mib.txt" ]; then
  head -c "$((size_mib * 1024 * 1024))" /dev/zero | tr '\0' ' ' > "$out/spaces-$size_mib.txt"
  printf '5 3\n' >> "$out/spaces-$size_mib.txt"
fi
if [ ! -s "$out/number-$size_mib.txt" ]; then
  # 1 + 2^-24 is a tie between two floats; the final 1 breaks it upwards, and the width -1
  # lays the difference bare in the perimeter (2.38419e-007 instead of 0).
  { printf '1.000000059604644775390625'
    head -c "$((size_mib * 1024 * 1024))" /dev/zero | tr '\0' '0'
    printf '1 -1\n'; } > "$out/number-$size_mib.txt"
fi
check=$("$program" < "$out/number-$size_mib.txt" | tail -c 12)
[ "$check" = "2.38419e-007" ] || { echo "wrong result for the giant number: $check" >&2; exit 1; }

# mean wall time in seconds of each command, hyperfine correcting for the shell's own start
mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"])' "$1" "$2"; }
peak_kib() { /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1; }

hyperfine --style none --warmup 2 --runs 10 --export-json "$out/giant.json" \
  "wc -l < $out/spaces-$size_mib.txt" "$program < $out/spaces-$size_mib.txt" \
  "wc -l < $out/number-$size_mib.txt" "$program < $out/number-$size_mib.txt" \
  >/dev/null 2>"$out/hyperfine.log"
hyperfine --style none --warmup 50 --runs 2000 --export-json "$out/start.json" \
  "$out/reference_dialogue < $out/tiny.txt" "$program < $out/tiny.txt" \
  >/dev/null 2>>"$out/hyperfine.log"

python3 - "$out/giant.json" "$out/start.json" <<'PY'
import json, sys
g = [r["mean"] for r in json.load(open(sys.argv[1]))["results"]]
s = [r["mean"] for r in json.load(open(sys.argv[2]))["results"]]
ms = lambda t: f"{t * 1000:8.2f} ms"
print(f"white space:  wc -l {ms(g[0])}   rectangle {ms(g[1])}   ratio {g[1] / g[0]:.2f}")
print(f"long number:  wc -l {ms(g[2])}   rectangle {ms(g[3])}   ratio {g[3] / g[2]:.2f}")
print(f"whole run:    C     {ms(s[0])}   rectangle {ms(s[1])}   ratio {s[1] / s[0]:.2f}")
PY
tiny=$(peak_kib "$program < $out/tiny.txt")
spaces=$(peak_kib "$program < $out/spaces-$size_mib.txt")
number=$(peak_kib "$program < $out/number-$size_mib.txt")
reference=$(peak_kib "$out/reference_dialogue < $out/tiny.txt")
echo "peak memory:  tiny input $tiny KiB, white space $spaces KiB, long number $number KiB (C reference $reference KiB)"
if command -v valgrind >/dev/null; then
  instructions() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" < "$out/tiny.txt" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'; }
  echo "instructions: C reference $(instructions "$out/reference_dialogue"), rectangle $(instructions "$program") (one whole run, callgrind)"
fi
