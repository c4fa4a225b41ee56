"""A deterministic mutation pass over src/: each mutant is one small change to one place of
one source file or header (a comparison turned around or loosened, && for ||, true for
false, a magnitude one larger, + for -), built (a header's rebuilds all that includes it)
and tested with the native tests in a copy of the source and a tree of its own, both in
build/mutation (the working tree is never touched); several workers, each with a copy and
a tree of its own, take the mutants in turn.
The Windows half of the console is built by the tree's cross-built Windows tree and tested
with the Windows program's tests under Wine instead. A mutant that some test fails on is
killed. One that does not build is not counted, nor is one that compiles
to the same object files as the unchanged source (a branch this build does not compile,
such as the NEON scans on x86-64, or a change the compiler makes nothing of). One that
every test passes is a survivor. The mutants named in tests/mutation/equivalent.txt, each
with the reason it changes nothing, are listed apart and not run again (a change to the
line they name makes them run). Exits non-zero if another survives.

Usage: python3 scripts/mutation.py [--jobs N] [--workers W] [--only TEXT] [--list]
  --jobs N     the CPUs to use (default: every one), shared among the workers
  --workers W  the mutants built and tested at once (default: one for every 4 CPUs)
  --only TEXT  only the mutants whose file name or line holds TEXT
  --list       print the mutants without building anything"""

import argparse
import collections
import concurrent.futures
import os
import pathlib
import queue
import re
import signal
import subprocess
import sys
import threading
import time

# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
os.environ["LC_ALL"] = "C.UTF-8"
os.environ.pop("LANGUAGE", None)

ROOT = pathlib.Path(__file__).resolve().parent.parent
WORK = ROOT / "build" / "mutation"
EQUIVALENT = ROOT / "tests" / "mutation" / "equivalent.txt"
# The sources only the Windows program is built from: their mutants are built in the tree's
# Windows tree and tested by the Windows program's tests, under Wine.
UNDER_WINE = {"src/console_windows.cpp"}
# The tests that run here, by their labels (tests/CMakeLists.txt): the native ones (the
# program's own, the sweeps, the floor, the documents and the style), without the 64-bit ARM
# tree, valgrind or the packages, nor the whole tables once more on the old C library or the
# install from a tree of its own; each stopped after a minute. The Windows program's tests
# are configured only where a Windows source is mutated, and run only for its mutants.
CONFIGURE = ["cmake", "--preset", "shipping", "-DRECTANGLE_ARM64_TESTS=OFF",
             "-DRECTANGLE_VALGRIND_TESTS=OFF", "-DRECTANGLE_PACKAGING=OFF"]
NATIVE_LABELS = "^(program|numbers|floor|documents|style)$"
WINE_LABELS = "^windows$"

# (pattern, replacement, name): each match of the pattern in a line of code is one mutant.
OPERATORS = [
    (r"(?<![<>=!])==(?!=)", "!=", "== to !="),
    (r"!=", "==", "!= to =="),
    (r"(?<![<>-])<=(?!>)", "<", "<= to <"),
    (r"(?<![<>-])>=", ">", ">= to >"),
    (r"(?<![<>-])<(?![<=])(?=\s)", "<=", "< to <="),
    (r"(?<![<>-])>(?![>=])(?=\s)", ">=", "> to >="),
    (r"&&", "||", "&& to ||"),
    (r"\|\|", "&&", "|| to &&"),
    (r"\btrue\b", "false", "true to false"),
    (r"\bfalse\b", "true", "false to true"),
    (r"(?<=[\w)\]] )\+(?= [\w(])", "-", "+ to -"),
    (r"(?<=[\w)\]] )-(?= [\w(])", "+", "- to +"),
    (r"(?<![\w.'\"])([1-9][0-9]*)(?![\w.'\"xX])", None, "a magnitude one larger"),
]


def code_part(line):
    """The line without its comment and string or character literals, blanked to the same
    length so positions stay; empty for preprocessor lines."""
    if line.lstrip().startswith("#"):
        return ""
    blanked = re.sub(r'"(?:\\.|[^"\\])*"', lambda m: " " * len(m.group(0)), line)
    blanked = re.sub(r"'(?:\\.|[^'\\])*'", lambda m: " " * len(m.group(0)), blanked)
    comment = blanked.find("//")
    return blanked if comment < 0 else blanked[:comment]


def mutants():
    """Every mutant, in a fixed order: file, line, position, operator."""
    found = []
    # (The shipping tree's C library shims, which its floor tests reach, among them.)
    for path in sorted([*(ROOT / "src").glob("*.cpp"), *(ROOT / "src").glob("*.hpp"),
                        ROOT / "packaging/floor/old_glibc.cpp"]):
        lines = path.read_text().split("\n")
        for number, line in enumerate(lines, 1):
            code = code_part(line)
            if not code.strip() or code.lstrip().startswith(("static_assert", "template")):
                continue
            for pattern, replacement, name in OPERATORS:
                for match in re.finditer(pattern, code):
                    new = replacement if replacement is not None else str(int(match.group(1)) + 1)
                    mutated = line[:match.start()] + new + line[match.end():]
                    found.append({"file": path.relative_to(ROOT).as_posix(), "line": number,
                                  "original": line, "mutated": mutated, "change": name})
    return found


def key(mutant):
    """How the known-equivalent file names a mutant: its file, its line as written and as
    mutated (line numbers move; the text of a line rarely does)."""
    return f"{mutant['file']}: {mutant['original'].strip()} -> {mutant['mutated'].strip()}"


def known_equivalent():
    """The keys of the known-equivalent file, with their reasons."""
    reasons = {}
    if EQUIVALENT.exists():
        for line in EQUIVALENT.read_text().split("\n"):
            if line.strip() and not line.startswith("#"):
                entry, _, reason = line.rpartition(" # ")
                reasons[entry.strip()] = reason.strip()
    return reasons


def objects_of(tree, file):
    """The bytes of every object file `tree` makes from source `file` (a Windows source's in
    the Windows tree within it); for a header, of every object file, since any of them may
    include it."""
    if file in UNDER_WINE:
        tree = tree / "windows"
    stem = "*" if file.endswith(".hpp") else pathlib.PurePosixPath(file).name
    folders = [tree / "CMakeFiles", tree / "tests" / "CMakeFiles"]  # not trees tests make
    return {path.relative_to(tree): path.read_bytes()
            for folder in folders for suffix in (".o", ".obj")
            for path in sorted(folder.rglob(stem + suffix))}


class Slot:
    """A copy of the source and a build tree of its own: one mutant at a time is made,
    built and tested there."""

    def __init__(self, number, windows):
        self.source = WORK / f"slot-{number}" / "source"
        self.tree = WORK / f"slot-{number}" / "tree"
        self.windows = windows  # whether the tree has the Windows program's tests
        self.clean = {}

    def run(self, command, timeout=30 * 60):
        """Runs `command` in a session of its own: a signal that a mutant sends to its process
        group, or a stop, reaches no other slot's processes. Past `timeout` seconds the whole
        session is killed, and the run counts as failed."""
        process = subprocess.Popen(command, cwd=self.source, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            output, _ = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            output, _ = process.communicate()
            return subprocess.CompletedProcess(command, -signal.SIGKILL, output)
        finally:
            self.end_strays()
        return subprocess.CompletedProcess(command, process.returncode, output)

    def end_strays(self):
        """Kills what a run left running from this slot's tree: a mutant's program that a
        test gave up on at its deadline (in a session of the test's own, which the run's
        kill does not reach) would otherwise spin on into the next mutants' time."""
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                program = os.readlink(entry / "exe")
            except OSError:
                continue
            if program.startswith(f"{self.tree}/") or program.startswith(f"{self.source}/"):
                try:
                    os.kill(int(entry.name), signal.SIGKILL)
                except OSError:
                    pass
        if self.windows and (self.tree / "wine-prefix").exists():
            # A Windows program under Wine runs as Wine's own processes: its prefix's server
            # ends them all.
            subprocess.run(["wineserver", "-k"], env={**os.environ,
                           "WINEPREFIX": str(self.tree / "wine-prefix")},
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def prepare(self, files):
        """Copies the source and builds it; False if the unchanged source does not build."""
        subprocess.run(["rm", "-rf", str(self.source)], check=True)
        subprocess.run([ROOT / "tests" / "copy_source.sh", self.source], check=True)
        # The copy keeps the files' times, which may be older than what a run that was
        # stopped left built from a mutant: every file is newer than any build.
        subprocess.run(["find", str(self.source), "-type", "f", "-exec", "touch", "{}", "+"],
                       check=True)
        windows = "ON" if self.windows else "OFF"
        configure = CONFIGURE + [f"-DRECTANGLE_WINDOWS_TESTS={windows}", "-S", str(self.source),
                                 "-B", str(self.tree)]
        if self.run(configure).returncode != 0 or self.build().returncode != 0:
            return False
        if self.windows and self.run(["ctest", "--test-dir", str(self.tree), "-R",
                                      "^windows_program_build$|^wine_prefix$"]).returncode != 0:
            return False  # the Windows tree and the Wine prefix, made once
        # The objects of the unchanged source, each file's, to tell a mutant that changes none.
        self.clean = {file: objects_of(self.tree, file) for file in files}
        return True

    def build(self, windows=False):
        """Builds the tree, or its Windows tree."""
        return self.run(["cmake", "--build", str(self.tree / "windows" if windows else self.tree)])

    def test(self, jobs, stop_on_failure, windows=False):
        """The native tests, or the Windows program's tests."""
        chosen = ["-L", WINE_LABELS if windows else NATIVE_LABELS]
        command = ["ctest", "--test-dir", str(self.tree), "-j", str(jobs), "--timeout", "60"]
        return self.run(command + chosen + (["--stop-on-failure"] if stop_on_failure else []))

    def try_mutant(self, m, jobs):
        """Makes, builds and tests mutant `m`, then puts the file back: its verdict."""
        path = self.source / m["file"]
        windows = m["file"] in UNDER_WINE
        original = path.read_text()
        lines = original.split("\n")
        lines[m["line"] - 1] = m["mutated"]
        try:
            path.write_text("\n".join(lines))
            if self.build(windows).returncode != 0:
                return "does not build"
            if objects_of(self.tree, m["file"]) == self.clean[m["file"]]:
                # A branch this build does not compile (the NEON scans on x86-64), or a change
                # the compiler makes nothing of: nothing to test.
                return "the same object"
            return "killed" if self.test(jobs, True, windows).returncode != 0 else "SURVIVED"
        finally:
            path.write_text(original)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--workers", type=int, default=0)
    parser.add_argument("--only", default="")
    parser.add_argument("--list", action="store_true")
    options = parser.parse_args()
    chosen = [m for m in mutants() if options.only in m["file"] or options.only in m["original"]]
    if options.list:
        for m in chosen:
            print(f"{m['file']}:{m['line']}: {m['change']}: {m['mutated'].strip()}")
        print(f"{len(chosen)} mutants")
        return 0

    start = time.monotonic()
    workers = options.workers or max(1, options.jobs // 4)
    jobs = max(2, options.jobs // workers)  # each worker's share of the test runs
    files = sorted({m["file"] for m in chosen})
    windows = any(file in UNDER_WINE for file in files)
    slots = [Slot(number, windows) for number in range(1, workers + 1)]
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        if not all(pool.map(lambda slot: slot.prepare(files), slots)):
            print("the unchanged source does not build in build/mutation", file=sys.stderr)
            return 2
    baseline = slots[0].test(options.jobs, False)
    if baseline.returncode == 0 and windows:
        baseline = slots[0].test(options.jobs, False, windows=True)
    if baseline.returncode != 0:
        print("the unchanged source fails its tests:\n" + baseline.stdout[-2000:], file=sys.stderr)
        return 2

    reasons = known_equivalent()
    verdicts = {}
    free = queue.Queue()
    for slot in slots:
        free.put(slot)
    printing = threading.Lock()

    def judge(index, m):
        if key(m) in reasons:  # written down with its reason: not run again
            verdict = "known equivalent"
        else:
            slot = free.get()
            try:
                verdict = slot.try_mutant(m, jobs)
            finally:
                free.put(slot)
        verdicts[index] = verdict
        with printing:
            print(f"[{len(verdicts)}/{len(chosen)}] {verdict}: {m['file']}:{m['line']}: "
                  f"{m['change']}", flush=True)

    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for future in [pool.submit(judge, index, m) for index, m in enumerate(chosen)]:
            future.result()
    for slot in slots:
        slot.build()  # back to the unchanged source
        if windows:
            slot.build(windows=True)

    count = collections.Counter(verdicts.values())
    explained = [m for i, m in enumerate(chosen) if verdicts[i] == "known equivalent"]
    unexplained = [m for i, m in enumerate(chosen) if verdicts[i] == "SURVIVED"]
    viable = len(chosen) - count["does not build"] - count["the same object"]
    minutes = (time.monotonic() - start) / 60
    print(f"\n{len(chosen)} mutants, {count['does not build']} not built, "
          f"{count['the same object']} the same object as before, {viable} tested: "
          f"{count['killed']} killed, {len(explained)} known to change nothing, "
          f"{len(unexplained)} surviving ({minutes:.0f} minutes, {workers} workers)")
    for m in explained:
        print(f"  equivalent: {key(m)}  ({reasons[key(m)]})")
    for m in unexplained:
        print(f"  SURVIVOR:   {m['file']}:{m['line']}: {m['change']}\n"
              f"              {m['original'].strip()}\n"
              f"           -> {m['mutated'].strip()}\n"
              f"              key: {key(m)}")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
