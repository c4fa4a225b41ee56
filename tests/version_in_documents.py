"""Checks that the hand-written documents name the version that CMakeLists.txt's project()
gives: the newest entry of the Debian changelog, and every package file name
(rectangle_X.Y.Z_..., rectangle-X.Y.Z-...) in the READMEs. Names each place that does not.
Usage: version_in_documents.py VERSION CHANGELOG DOCUMENT..."""

import re
import sys


def main():
    version, changelog, *documents = sys.argv[1:]
    wrong = []
    with open(changelog, encoding="utf-8") as file:
        newest = file.readline()
    match = re.match(r"rectangle \(([^)]+)\)", newest)
    if not match or match.group(1) != version:
        wrong.append(f"{changelog}:1: the newest entry is not {version}: {newest.strip()}")
    for document in documents:
        with open(document, encoding="utf-8") as file:
            for number, line in enumerate(file, 1):
                for named in re.findall(r"rectangle[_-](\d+\.\d+\.\d+)", line):
                    if named != version:
                        wrong.append(f"{document}:{number}: names {named}, not {version}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
