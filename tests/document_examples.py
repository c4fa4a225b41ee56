"""Runs every example in the READMEs and the manual pages that feeds the program on a pipe,
and compares what it prints with what the document shows, byte for byte.

In a README, an example is a line "$ COMMAND" in a ```console block, and what it prints is
the lines after it up to the next "$" line or the end of the block. In a manual page, it is
an .EX block in EXAMPLES holding one command line, and what it prints is the .EX block
right after it. A command feeds the program on a pipe when a "|" comes before the word
rectangle in it; it runs with the built program first on PATH.
Usage: python3 tests/document_examples.py PROGRAM_DIR DOCUMENT..."""

import os
import re
import subprocess
import sys


def readme_examples(text):
    examples = []
    for block in re.findall(r"^```console\n(.*?)^```$", text, re.M | re.S):
        command, shown = None, []
        for line in block.split("\n")[:-1] + ["$"]:
            if line.startswith("$"):
                if command is not None:
                    examples.append((command, "\n".join(shown)))
                command, shown = (line[2:] if line.startswith("$ ") else None), []
            else:
                shown.append(line)
    return examples


def feeds_the_program(command):
    return re.search(r"\|[^|]*\brectangle\b", command) is not None


def unescape_roff(line):
    for escape, text in (("\\(aq", "'"), ("\\-", "-"), ("\\e", "\\"), ("\\ ", " "),
                         ("\\~", " "), ("\\&", "")):
        line = line.replace(escape, text)
    return line


def manual_examples(text):
    section = re.search(r'^\.SH "?(EXAMPLES|ПРИМЕРЫ)"?\n(.*?)(^\.SH |\Z)', text, re.M | re.S)
    if not section:
        return []
    blocks = [[unescape_roff(l) for l in b.split("\n")[:-1]]
              for b in re.findall(r"^\.EX\n(.*?)^\.EE$", section.group(2), re.M | re.S)]
    examples = []
    for i, block in enumerate(blocks):
        if len(block) == 1 and feeds_the_program(block[0]) and i + 1 < len(blocks):
            examples.append((block[0], "\n".join(blocks[i + 1])))
    return examples


def main():
    program_dir, documents = sys.argv[1], sys.argv[2:]
    env = {k: v for k, v in os.environ.items() if k != "PRINTF_EXPONENT_DIGITS"}
    env["PATH"] = os.path.abspath(program_dir) + os.pathsep + env.get("PATH", "")
    failures = checked = 0
    for document in documents:
        with open(document, encoding="utf-8") as file:
            text = file.read()
        examples = manual_examples(text) if document.endswith(".1") else readme_examples(text)
        pipe_examples = [(c, s) for c, s in examples if feeds_the_program(c)]
        if not pipe_examples:
            print(f"{document}: no example feeds the program on a pipe")
            failures += 1
        for command, shown in pipe_examples:
            checked += 1
            printed = subprocess.run(["sh", "-c", command], env=env, capture_output=True,
                                     timeout=60).stdout.decode("utf-8", "replace")
            if printed != shown:
                failures += 1
                print(f"{document}: `{command}` printed\n{printed!r}\nbut the document shows\n"
                      f"{shown!r}\n")
    print(f"{checked} examples run, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
