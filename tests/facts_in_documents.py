"""Checks that the documents state what the code holds: the pause's limits in
the manual pages and CONTRIBUTING as src/console.hpp has them (kKeyGap, how soon the rest of
a key must follow; kKeyCap, how long the pause takes keys at the most), the number of
significant digits in the packages' descriptions, the READMEs and the manual pages as
src/float_text.hpp has it (kSignificantDigits); and that CONTRIBUTING's map names every file
at the top of the source tree and of the folders a contributor looks into first, so that a
new script or build file is placed on the map when it is added.
Names each document that states something else, and each file the map does not name.
Usage: facts_in_documents.py SOURCE_DIR"""

import pathlib
import re
import subprocess
import sys


def english_seconds(count):
    return "a second" if count == 1 else f"{count} seconds"


def russian_seconds(count):  # the accusative, as "через ..." takes it
    if count == 1:
        return "секунду"
    if count % 10 in (2, 3, 4) and count % 100 not in (12, 13, 14):
        return f"{count} секунды"
    return f"{count} секунд"


def read(source, document):
    """The document's text with its line breaks as spaces, as a reader takes them."""
    return " ".join((source / document).read_text(encoding="utf-8").split())


def pause_limits(source):
    header = (source / "src/console.hpp").read_text(encoding="utf-8")
    gap = re.search(r"milliseconds kKeyGap\{(\d+)\}", header)
    cap = re.search(r"seconds kKeyCap\{(\d+)\}", header)
    if not gap or not cap:
        return ["src/console.hpp: no kKeyGap{...} in milliseconds or kKeyCap{...} in seconds"]
    gap, cap = int(gap.group(1)), int(cap.group(1))
    # Each document's own wording of the two limits.
    phrases = {
        "man/rectangle.1.in": [f"within about {gap} ms", f"after {english_seconds(cap)},"],
        "man/ru/rectangle.1.in": [f"{gap} мс после предыдущей", f"через {russian_seconds(cap)}"],
        "CONTRIBUTING.md": [f"within {gap} ms of the byte",
                            f"for {english_seconds(cap)} at the most"],
    }
    wrong = []
    for document, wanted in phrases.items():
        text = read(source, document)
        wrong += [f"{document}: does not say \"{phrase}\"" for phrase in wanted
                  if phrase not in text]
    print(f"the pause's limits in the code: {gap} ms between a key's bytes, {cap} s at the most")
    return wrong


ENGLISH_NUMBERS = {1: "one", 2: "two", 3: "three", 4: "four", 5: "five", 6: "six", 7: "seven",
                   8: "eight", 9: "nine"}


def significant_digits(source):
    header = (source / "src/float_text.hpp").read_text(encoding="utf-8")
    found = re.search(r"constexpr int kSignificantDigits = (\d+);", header)
    if not found:
        return ["src/float_text.hpp: no kSignificantDigits"]
    digits = int(found.group(1))
    spelled = ENGLISH_NUMBERS.get(digits, str(digits))
    phrases = {
        "debian/control": f"{spelled} significant digits",
        "rectangle.spec": f"{spelled} significant digits",
        "packaging/rpm/rectangle.rpmbuild": f"{spelled} significant digits",
        "README.md": f"{digits} significant digits",
        "man/rectangle.1.in": f"{digits} significant digits",
        "README.ru.md": f"{digits} значащими цифрами",
        "man/ru/rectangle.1.in": f"{digits} значащими цифрами",
    }
    print(f"the number format in the code: {digits} significant digits")
    return [f"{document}: does not say \"{phrase}\"" for document, phrase in phrases.items()
            if phrase not in read(source, document)]



# The folders whose own files the map names one by one (src/'s are its table of steps, the
# tests' are named by their own headers).
MAPPED_FOLDERS = ["", ".ci", "bench", "cmake", "fuzz", "packaging", "scripts", "scripts/release",
                  "src/windows"]


def files_in(source, folder):
    """The files directly in the folder, as git tracks them, or on disk without git."""
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "--", folder or "."],
                            capture_output=True, text=True, check=False)
    if listed.returncode == 0 and listed.stdout:
        names = listed.stdout.splitlines()
    else:
        names = [str(path.relative_to(source)) for path in (source / folder).iterdir()]
    return sorted(name for name in names
                  if str(pathlib.PurePath(name).parent) == (folder or ".")
                  and (source / name).is_file())


def contributing_map(source):
    text = read(source, "CONTRIBUTING.md")
    unnamed = [name for folder in MAPPED_FOLDERS for name in files_in(source, folder)
               if pathlib.PurePath(name).name not in text]
    return [f"CONTRIBUTING.md: the map does not name {name}" for name in unnamed]


def main():
    source = pathlib.Path(sys.argv[1])
    wrong = pause_limits(source) + significant_digits(source) + contributing_map(source)
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
