#!/usr/bin/env python3
"""An RPM as `make package` builds it: what it holds, what it requires, what rpmlint says
under an RPM distribution's settings, and that it installs into a scratch rpm root, runs the
dialogue there and erases without a trace.

  rpm_package_test.py RPM ARCH VERSION FLOOR READELF SCRATCH [EMULATOR...]

EMULATOR runs the packed program where it is not for this machine (qemu-aarch64 -L ROOT).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import unittest

# (Imported from the floor's folder, and never cached there: no run writes into the source.)
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).parent.parent / "packaging" / "floor"))
import glibc_floor  # noqa: E402

# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
os.environ["LC_ALL"] = "C.UTF-8"
os.environ.pop("LANGUAGE", None)

RPM, ARCH, VERSION, FLOOR, READELF, SCRATCH, *EMULATOR = sys.argv[1:]
SOURCE = pathlib.Path(__file__).resolve().parent.parent

# rpm keeps a database of its own in the home folder (~/.rpmdb) even to query a package file,
# and rpmlint's spelling check writes word lists under ~/.config: both go to a scratch home.
HOME = pathlib.Path(SCRATCH) / f"rpm-home-{ARCH}"
HOME.mkdir(parents=True, exist_ok=True)
os.environ["HOME"] = str(HOME)
os.environ.pop("XDG_CONFIG_HOME", None)
os.environ.pop("XDG_CACHE_HOME", None)

FILES = {
    "/usr/bin/rectangle": "-rwxr-xr-x",
    "/usr/share/doc/rectangle": "drwxr-xr-x",
    "/usr/share/doc/rectangle/README.md": "-rw-r--r--",
    "/usr/share/doc/rectangle/README.ru.md": "-rw-r--r--",
    "/usr/share/licenses/rectangle": "drwxr-xr-x",
    "/usr/share/licenses/rectangle/LICENSE": "-rw-r--r--",
    "/usr/share/man/man1/rectangle.1.gz": "-rw-r--r--",
    "/usr/share/man/ru/man1/rectangle.1.gz": "-rw-r--r--",
}

# What rpmlint may still say of a package built offline (no signature, no project address),
# and rpmlint 2.4's false alarm: it looks for the manual page under the bz2 name it was
# first configured with.
ACCEPTED = {"no-signature", "no-url-tag", "no-manual-page-for-binary"}


def run(*command, **options):
    """What `command` prints; when it fails, the failure shows what it said."""
    result = subprocess.run(command, capture_output=True, text=True, **options)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} exited with {result.returncode}:\n"
                             f"{result.stderr}{result.stdout}")
    return result.stdout


def rpm_as_root():
    """The command that runs rpm where it may change its root (--root), and, where that may
    not be so, why.

    As root, rpm itself. rpm 4.20 (Debian 13) refuses an ordinary user the chroot that 4.18
    allowed, so an ordinary user runs it as root of a user namespace of its own where the
    kernel gives one (the files it writes are that user's); else rpm itself, which may
    refuse."""
    if os.geteuid() == 0:
        return ["rpm"], None
    attempt = subprocess.run(["unshare", "--map-root-user", "true"], capture_output=True, text=True)
    if attempt.returncode == 0:
        return ["unshare", "--map-root-user", "rpm"], None
    return ["rpm"], f"unshare --map-root-user: {attempt.stderr.strip()}"


RPM_AS_ROOT, NO_NAMESPACE = rpm_as_root()
# rpm reads the name of a package to query or install as a glob, and its quotes and
# backslashes as a shell's would be: it is named from its own folder.
RPM_FOLDER = str(pathlib.Path(RPM).parent)
RPM_HERE = "./" + pathlib.Path(RPM).name


def query(tag_format):
    return run("rpm", "-qp", "--qf", tag_format, RPM_HERE, cwd=RPM_FOLDER)


class Package(unittest.TestCase):
    def test_header_names_this_build(self):
        self.assertEqual(query("%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE}"),
                         f"rectangle {VERSION} 1 {ARCH} MIT")
        self.assertEqual(pathlib.Path(RPM).name, f"rectangle-{VERSION}-1.{ARCH}.rpm")
        self.assertEqual(query("%{BUILDHOST}"), "rectangle.invalid")

    def test_holds_its_files_owned_by_root_with_plain_modes(self):
        listing = query("[%{FILEMODES:perms} %{FILEUSERNAME}:%{FILEGROUPNAME} %{FILENAMES}\n]")
        found = {}
        for line in listing.splitlines():
            mode, owner, path = line.split(" ", 2)
            self.assertEqual(owner, "root:root", line)
            found[path] = mode
        self.assertEqual(found, FILES)

    def test_marks_the_russian_manual_page_russian_and_nothing_else(self):
        # What a system that installs only some languages (%_install_langs) goes by.
        languages = {}
        for line in query("[%{FILELANGS}\t%{FILENAMES}\n]").splitlines():
            language, path = line.split("\t", 1)
            if language:
                languages[path] = language
        self.assertEqual(languages, {"/usr/share/man/ru/man1/rectangle.1.gz": "ru"})

    def test_requires_only_the_c_library_up_to_the_floor(self):
        requires = query("[%{REQUIRENAME}\n]").split()
        nodes = []
        for name in requires:
            if name.startswith("rpmlib(") or name == "rtld(GNU_HASH)":
                continue
            library = re.fullmatch(
                r"(libc\.so\.6|ld-linux[-\w.]*\.so\.\d)\(([\w.]*)\)\(64bit\)", name)
            self.assertIsNotNone(library, f"requires {name}")
            if library.group(2):
                nodes.append(library.group(2))
        self.assertIn("libc.so.6()(64bit)", requires)
        for node in nodes:
            self.assertLessEqual(glibc_floor.version(node.removeprefix("GLIBC_")),
                                 glibc_floor.version(FLOOR), node)

    def test_rpmlint_under_a_distributions_settings_finds_nothing_else(self):
        result = subprocess.run(
            ["rpmlint", "-c", str(SOURCE / "packaging/rpm/rpmlint.toml"), RPM],
            capture_output=True, text=True)
        found = re.findall(r"^rectangle\.\w+: [EW]: (\S+)", result.stdout, re.MULTILINE)
        self.assertTrue(set(found) <= ACCEPTED, result.stdout)


class Installed(unittest.TestCase):
    """Installed into a scratch root of its own: rpm's own database, nothing of the machine's."""

    root = pathlib.Path(SCRATCH) / f"rpm-root-{ARCH}-{os.getpid()}"

    @classmethod
    def rpm(cls, *arguments):
        return run(*RPM_AS_ROOT, "--root", str(cls.root), *arguments, cwd=RPM_FOLDER)

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)
        cls.root.mkdir(parents=True)
        cls.rpm("--initdb")
        cls.before = cls.contents()
        # The scratch root has no C library to satisfy the requirements, and the aarch64
        # package is for another machine.
        try:
            cls.rpm("--install", "--nodeps", "--ignorearch", RPM_HERE)
        except AssertionError as failure:
            refusal = re.search(r"^error: Unable to change root directory.*$", str(failure), re.M)
            if not (refusal and NO_NAMESPACE):
                raise
            shutil.rmtree(cls.root, ignore_errors=True)
            raise unittest.SkipTest(f"rpm refuses this user its --root ({refusal.group(0)}), "
                                    f"and no user namespace is given ({NO_NAMESPACE})")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def contents(cls):
        return {str(path.relative_to(cls.root)) for path in cls.root.rglob("*")
                if not path.is_relative_to(cls.root / "var/lib/rpm")}

    def test_1_every_file_is_there_as_packed(self):
        self.assertEqual(self.rpm("--verify", "--nodeps", "rectangle"), "")
        for path in FILES:
            self.assertTrue((self.root / path.lstrip("/")).exists(), path)

    def test_2_the_installed_program_starts_on_the_floor_and_runs_the_dialogue(self):
        program = str(self.root / "usr/bin/rectangle")
        self.assertTrue(glibc_floor.check(READELF, FLOOR, program))
        output = subprocess.run([*EMULATOR, program], input=b"5\n3\n", capture_output=True,
                                check=True).stdout
        self.assertIn(b"===15", output)
        self.assertIn(b"===16", output)

    def test_3_erasing_leaves_no_trace(self):
        self.rpm("--erase", "rectangle")
        self.assertEqual(self.rpm("-qa"), "")
        # What is left is the folders a system has anyway (its filesystem package owns them).
        left = self.contents() - self.before
        self.assertEqual({path for path in left if "rectangle" in path or
                          not (self.root / path).is_dir()}, set())


if __name__ == "__main__":
    # A part the machine cannot run is a counted skip (exit 77, its reason on a SKIPPED line),
    # once everything else has passed.
    outcome = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    if not outcome.wasSuccessful():
        sys.exit(1)
    for _, reason in outcome.skipped:
        print(f"SKIPPED: {reason}")
    sys.exit(77 if outcome.skipped else 0)
