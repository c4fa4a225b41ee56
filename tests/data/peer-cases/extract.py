#!/usr/bin/env python3
"""Writes the peer-case files of this folder from the test sources of three number parsers.

The sources come from Debian's source packages (`apt-get download glibc-source golang-1.19-src
rust-src`, then `dpkg-deb -x`, and for glibc `tar -xJf` of /usr/src/glibc/glibc-*.tar.xz):

  extract.py GLIBC/stdlib/tst-strtod-round-data.h GO/src/strconv/atof_test.go \
             RUST/library/core/tests/num/dec2flt

Each line written is `FFFFFFFF text`: the single-precision bits (hex) of the value the source
itself gives for the text (glibc's generated round-to-nearest entry, Go's expected output, the
Rust test's own literal or its expected significand and exponent). A text that is not a decimal
number (hexadecimal, inf, nan) is left out. Where a source gives its answer as a decimal text,
the C library's strtof of that text gives the bits, and the script checks that strtof of the
input agrees; any disagreement stops it.
"""

import ctypes
import pathlib
import re
import struct
import sys

LIBC = ctypes.CDLL(None)
LIBC.strtof.restype = ctypes.c_float
LIBC.strtof.argtypes = [ctypes.c_char_p, ctypes.c_void_p]

DECIMAL = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")


def bits_of_float(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def strtof_bits(text):
    return bits_of_float(LIBC.strtof(text.encode("ascii"), None))


def is_decimal(text):
    return DECIMAL.fullmatch(text) is not None


def glibc_cases(header):
    """tst-strtod-round-data.h: TEST ("text", exact, down, o, nearest, o, zero, o, up, o, ...)."""
    source = header.read_text()
    cases = []
    for block in re.finditer(r"TEST \(((?:\s*\"[^\"]*\")+),\s*(\w+),\s*([^,]+),\s*\w+,"
                             r"\s*([^,]+),", source):
        text = "".join(re.findall(r"\"([^\"]*)\"", block.group(1)))
        nearest = block.group(4).strip()
        if not is_decimal(text):
            continue
        if nearest in ("INF", "-INF"):
            bits = 0x7F800000 | (0x80000000 if nearest.startswith("-") else 0)
        else:
            bits = bits_of_float(float.fromhex(nearest))
        if bits != strtof_bits(text):
            sys.exit(f"glibc case {text}: the table and strtof disagree")
        cases.append((bits, text))
    return cases


def go_cases(test_file):
    """atof_test.go: the atof32tests table of {"in", "out", err} entries."""
    source = test_file.read_text()
    table = source[source.index("var atof32tests"):]
    table = table[:table.index("\n}\n")]
    cases = []
    literal = r"\"[^\"]*\"(?:\s*\+\s*strings\.Repeat\(\"[^\"]*\",\s*\d+\)\s*\+\s*\"[^\"]*\")?"
    for entry in re.finditer(r"\{(" + literal + r"),\s*\"([^\"]*)\",", table):
        parts = re.match(r"\"([^\"]*)\"(?:\s*\+\s*strings\.Repeat\(\"([^\"]*)\",\s*(\d+)\)"
                         r"\s*\+\s*\"([^\"]*)\")?", entry.group(1))
        text = parts.group(1)
        if parts.group(2) is not None:
            text += parts.group(2) * int(parts.group(3)) + parts.group(4)
        wanted = entry.group(2)
        if not is_decimal(text):
            continue
        bits = strtof_bits(wanted.replace("Inf", "inf"))
        if bits != strtof_bits(text):
            sys.exit(f"Go case {text[:40]}: the table and strtof disagree")
        cases.append((bits, text))
    return cases


def rust_cases(folder):
    """mod.rs: test_literal!(x), read as x and -x; lemire.rs: compute_float32(q, w) == (e, f)."""
    cases = []
    for literal in re.findall(r"test_literal!\(([^)]*)\)", (folder / "mod.rs").read_text()):
        if not is_decimal(literal):
            continue
        for text in (literal, "-" + literal):
            cases.append((strtof_bits(text), text))
    lemire = (folder / "lemire.rs").read_text()
    for q, w, e, f in re.findall(r"compute_float32\((-?\d+), (\d+)\), \((\d+), (\d+)\)", lemire):
        text = f"{w}e{q}"
        bits = int(e) << 23 | int(f)
        if bits != strtof_bits(text):
            sys.exit(f"Rust case {text}: the table and strtof disagree")
        cases.append((bits, text))
    return cases


def write(name, origin, cases):
    path = pathlib.Path(__file__).with_name(name)
    with path.open("w", newline="\n") as out:
        out.write(f"# {origin}\n")
        for bits, text in cases:
            out.write(f"{bits:08X} {text}\n")
    print(f"{name}: {len(cases)} cases")


def main():
    header, go_test, rust_folder = map(pathlib.Path, sys.argv[1:4])
    write("glibc-tst-strtod-round.txt",
          "glibc 2.36, stdlib/tst-strtod-round-data.h (LGPL-2.1-or-later)", glibc_cases(header))
    write("go-strconv-atof32.txt",
          "Go 1.19.8, src/strconv/atof_test.go, atof32tests (BSD-3-Clause)", go_cases(go_test))
    write("rust-dec2flt.txt",
          "Rust 1.63.0, library/core/tests/num/dec2flt/{mod,lemire}.rs (MIT OR Apache-2.0)",
          rust_cases(rust_folder))


if __name__ == "__main__":
    main()
