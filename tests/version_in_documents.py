"""Checks that the hand-written documents name the version that CMakeLists.txt's project()
gives: the newest entry of the Debian changelog, every package file name
(rectangle_X.Y.Z_..., rectangle-X.Y.Z-...) in the READMEs, and in an RPM spec its Version and
its newest %changelog entry. Names each place that does not.
Usage: version_in_documents.py VERSION CHANGELOG DOCUMENT..."""

import re
import sys


def spec_problems(spec, version):
    with open(spec, encoding="utf-8") as file:
        text = file.read()
    wrong = []
    said = re.search(r"^Version:\s*(\S+)$", text, re.M)
    if not said or said.group(1) != version:
        wrong.append(f"{spec}: Version is not {version}")
    newest = re.search(r"^%changelog\n(\* .*)$", text, re.M)
    if not newest or not newest.group(1).endswith(f" - {version}-1"):
        wrong.append(f"{spec}: the newest %changelog entry is not {version}-1")
    return wrong


def main():
    version, changelog, *documents = sys.argv[1:]
    wrong = []
    with open(changelog, encoding="utf-8") as file:
        newest = file.readline()
    match = re.match(r"rectangle \(([^)]+)\)", newest)
    if not match or match.group(1) != version:
        wrong.append(f"{changelog}:1: the newest entry is not {version}: {newest.strip()}")
    for document in documents:
        if document.endswith(".spec"):
            wrong += spec_problems(document, version)
            continue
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
