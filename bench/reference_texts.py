"""Prints the dialogue's texts from src/texts.hpp as a C header of string macros, one for
each kName constant (REFERENCE_kName), so that the plain C yardstick writes the very texts
the program writes without a second copy of them.
Usage: reference_texts.py SOURCE_DIR > reference_texts.h"""

import pathlib
import re
import sys


def main():
    header = (pathlib.Path(sys.argv[1]) / "src/texts.hpp").read_text(encoding="utf-8")
    constants = re.findall(r"std::string_view (k\w+) =\s*cp1251<(.*?)>\(\);", header, re.S)
    if not constants:
        sys.exit("src/texts.hpp: no cp1251<u8\"...\">() constants")
    print("/* Made by bench/reference_texts.py from src/texts.hpp. */")
    for name, literals in constants:
        # Adjacent u8"..." literals become plain ones, which C joins the same way.
        pieces = re.findall(r'u8("(?:[^"\\]|\\.)*")', literals)
        print(f"#define REFERENCE_{name} " + " ".join(pieces))
    return 0


if __name__ == "__main__":
    sys.exit(main())
