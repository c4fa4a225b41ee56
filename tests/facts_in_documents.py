"""Checks that the documents state what the code and the lists hold: the pause's limits in
the manual pages and CONTRIBUTING as src/console.hpp has them (kKeyGap, how soon the rest of
a key must follow; kKeyCap, how long the pause takes keys at the most), and CONTRIBUTING's
count of the mutants known to change nothing as tests/mutation/equivalent.txt lists them.
Names each document that states something else.
Usage: facts_in_documents.py SOURCE_DIR"""

import pathlib
import re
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


def mutation_list(source):
    listed = (source / "tests/mutation/equivalent.txt").read_text(encoding="utf-8")
    entries = [line for line in listed.split("\n") if line.strip() and not line.startswith("#")]
    not_here = sum(1 for line in entries if line.rpartition(" # ")[2].startswith("not here:"))
    said = f"The list holds {len(entries)} entries, {not_here} of them \"not here\""
    print(f"the mutation list: {len(entries)} entries, {not_here} of them \"not here\"")
    if said in read(source, "CONTRIBUTING.md"):
        return []
    return [f"CONTRIBUTING.md: does not say '{said}'"]


def main():
    source = pathlib.Path(sys.argv[1])
    wrong = pause_limits(source) + mutation_list(source)
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
