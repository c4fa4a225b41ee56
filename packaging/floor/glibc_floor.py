#!/usr/bin/env python3
"""Checks that Linux programs start on every glibc from FLOOR on.

  glibc_floor.py READELF FLOOR PROGRAM...

Each PROGRAM may need only libc.so.6 and the dynamic loader, no glibc symbol version newer
than FLOOR (nor any node that is not a plain GLIBC_x.y, such as GLIBC_ABI_DT_RELR), and no
packed relative relocations (DT_RELR, which only glibc 2.36 and newer can load). Prints what
each program needs and exits non-zero, naming the first offence, if one asks for more.
"""

import os
import re
import subprocess
import sys

# readelf's words are read in the C locale, whatever the reader's (LANGUAGE too).
READELF_ENVIRONMENT = {**{k: v for k, v in os.environ.items() if k != "LANGUAGE"},
                       "LC_ALL": "C.UTF-8"}


def version(text):
    return tuple(int(part) for part in text.split("."))


def check(readelf, floor, program):
    dynamic = subprocess.run([readelf, "--dynamic", "--wide", program], check=True,
                             capture_output=True, text=True, env=READELF_ENVIRONMENT).stdout
    nodes = subprocess.run([readelf, "--version-info", "--wide", program], check=True,
                           capture_output=True, text=True, env=READELF_ENVIRONMENT).stdout
    problems = []
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    for library in needed:
        if library != "libc.so.6" and not library.startswith("ld-linux"):
            problems.append(f"needs {library}")
    if re.search(r"\((RELR|RELRSZ|RELRENT)\)", dynamic):
        problems.append("has packed relative relocations (DT_RELR)")
    newest = (0,)
    for node in sorted(set(re.findall(r"Name: (GLIBC_\S+)", nodes))):
        plain = re.fullmatch(r"GLIBC_(\d+(?:\.\d+)+)", node)
        if not plain:
            problems.append(f"needs {node}")
            continue
        newest = max(newest, version(plain.group(1)))
        if version(plain.group(1)) > version(floor):
            problems.append(f"needs {node}, newer than glibc {floor}")
    print(f"{program}: {', '.join(needed)}; newest glibc node "
          f"{'.'.join(map(str, newest))}")
    for problem in problems:
        print(f"{program} {problem}", file=sys.stderr)
    return not problems


def main():
    readelf, floor, *programs = sys.argv[1:]
    results = [check(readelf, floor, program) for program in programs]
    sys.exit(0 if programs and all(results) else 1)


if __name__ == "__main__":
    main()
