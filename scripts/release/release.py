"""`make package`: every release package, each built from its own tree, then the release
made all or nothing.

  package [DIRECTORY]      builds the trees (shipping: the Debian package and RPM for amd64;
                           arm64; windows: the zip and the installer), then `release`
  release DIRECTORY TREE...  packs built trees into DIRECTORY: each Linux tree's .deb and
                           RPM, each Windows tree's zip and installer, the source tarball,
                           the winget and Scoop manifests, the bill of materials, then
                           SHA256SUMS (and the signatures when signing)
  pack KIND DIRECTORY [TREE...]  one package, as scripts/package.sh makes it, signed

The keys (signing) are proved before anything is built. The release is made in a private
folder beside DIRECTORY (folders) and takes DIRECTORY's place in one step only once
SHA256SUMS has been checked and its signature verified: a failure or a signal before that
leaves DIRECTORY as it was; after it, the new release is whole in place. A package whose
tools are missing is named and left out (exit 3): an unsigned release is then put in place
without it, a signed one not at all. A tree that cannot be built is named and left out,
its log shown from its first failed command; a signed release is then not made at all.
The build's logs (build/package-PRESET.log) are written only once build/ has been checked,
and never through a symlink."""

import os
import pathlib
import shutil
import subprocess
import sys

import processes
import signing as signing_keys
from failures import MISSING_TOOL, Failed, MissingTool, Refused, Usage
from folders import PrivateFolder, make_folders, sha256_of

WHO = "release"
PRESETS = {  # the compiler each tree's toolchain uses, and its Debian package
    "shipping": ("c++", "g++"),
    "arm64": ("aarch64-linux-gnu-g++", "g++-aarch64-linux-gnu"),
    "windows": ("x86_64-w64-mingw32-g++-posix", "g++-mingw-w64-x86-64-posix"),
}
PACKAGE_SUFFIXES = (".deb", ".rpm", ".zip", ".msi")


class LeftOut(Exception):
    """A package whose tools are missing."""


class Packer:
    """Packs and signs one kind at a time into a folder, with scripts/package.sh."""

    def __init__(self, root, signing, scratch):
        self.root = root
        self.signing = signing
        self.scratch = pathlib.Path(scratch)
        self.signed_programs = {}
        self.epoch = processes.source_date_epoch(root, WHO)

    def package_sh(self, kind, directory, trees, extra=None):
        said = processes.run([str(self.root / "scripts/package.sh"), kind, str(directory),
                              *map(str, trees)], check=False, stderr=None,
                             extra_environment=extra, who=WHO)
        if said.returncode == MISSING_TOOL:
            raise LeftOut(kind)
        if said.returncode != 0:
            raise Failed(f"{WHO}: the {kind} package failed (scripts/package.sh exit "
                         f"{said.returncode})")
        return [pathlib.Path(line) for line in said.stdout.decode().splitlines() if line]

    def signed_program(self, tree):
        """The Windows tree's program, staged as the packages stage it, signed once."""
        tree = pathlib.Path(tree).resolve()
        if tree not in self.signed_programs:
            staged = self.scratch / f"program-{len(self.signed_programs)}"
            processes.run(["cmake", "--install", str(tree), "--prefix", str(staged), "--strip"],
                          who=WHO)
            program = staged / "rectangle.exe"
            self.signing.authenticode.sign_in_place(program, self.epoch)
            self.signed_programs[tree] = program
        return self.signed_programs[tree]

    def pack(self, kind, directory, trees):
        """The files made, signed where the keys say."""
        authenticode = self.signing.authenticode if self.signing else None
        gpg = self.signing.gpg if self.signing else None
        if kind == "sums":
            return self.write_sums(directory)
        extra = {}
        if kind in ("zip", "msi") and authenticode:
            extra["RECTANGLE_SIGNED_PROGRAM"] = str(self.signed_program(trees[0]))
        made = self.package_sh(kind, directory, trees, extra)
        for file in made:
            try:
                if kind == "msi" and authenticode:
                    authenticode.sign_in_place(file, self.epoch)
                elif kind == "rpm" and gpg:
                    self.signing.sign_rpm(file)
            except BaseException:
                file.unlink(missing_ok=True)  # never a package that should be signed and is not
                raise
        if kind == "source" and gpg:
            made += [self.signing.sign_detached(file) for file in list(made)]
        return made

    def write_sums(self, directory):
        """SHA256SUMS for every package, the source tarball, the bill of materials, the
        licence, latest.json and the release key (exported here when signing), then the
        manifests by their paths; and its signature."""
        directory = pathlib.Path(directory)
        names = sorted(os.listdir(directory))
        packages = [name for name in names if name.endswith(PACKAGE_SUFFIXES)]
        if not packages:
            raise Failed(f"{WHO}: no packages in {directory}")
        gpg = self.signing.gpg if self.signing else None
        if gpg:
            # The public half of the key that signs the release, for a user's gpg --import
            # and a distribution's debian/upstream/signing-key.asc.
            (directory / "rectangle-release-key.asc").write_bytes(
                gpg.export([gpg.signer], armour=True))
            names = sorted(os.listdir(directory))
        listed = packages + [name for name in names if name.endswith(".tar.xz")]
        listed += [name for name in names if name.endswith(".cdx.json")]
        listed += [name for name in ("LICENSE", "latest.json", "rectangle-release-key.asc")
                   if (directory / name).is_file()]
        for folder in ("scoop", "winget"):
            if (directory / folder).is_dir():
                listed += sorted(path.relative_to(directory).as_posix()
                                 for path in (directory / folder).rglob("*") if path.is_file())
        lines = [f"{sha256_of(directory / name)}  {name}\n" for name in listed]
        sums = directory / "SHA256SUMS"
        sums.write_text("".join(lines))
        made = [sums]
        if gpg:
            made.append(self.signing.sign_detached(sums))
        return made


def checked_sums(folder):
    for line in (folder / "SHA256SUMS").read_text().splitlines():
        digest, name = line.split("  ", 1)
        if sha256_of(folder / name) != digest:
            raise Failed(f"{WHO}: {name} is not the file SHA256SUMS lists")


def platform_of(tree):
    if not (pathlib.Path(tree) / "packaging.env").is_file():
        raise Usage(f"{WHO}: {tree} is not a tree packages are made from (configure it with "
                    "-DRECTANGLE_PACKAGING=ON, as the shipping, arm64 and make package's windows "
                    "trees are)")
    said = processes.run(["sh", "-c", '. "$1" && printf %s "$platform"', "sh",
                          str(pathlib.Path(tree) / "packaging.env")], who=WHO)
    return said.stdout.decode()


def scratch_folder(cleanup):
    return pathlib.Path(processes.made_folder(cleanup, prefix="rectangle-release."))


def make_release(root, target, trees, cleanup, signing):
    """The release of built `trees` at `target`, all or nothing."""
    private = PrivateFolder(target, WHO, cleanup)
    packer = Packer(root, signing, scratch_folder(cleanup))
    missing = []

    def pack(kind, *kind_trees):
        try:
            packer.pack(kind, private.path, list(kind_trees))
        except LeftOut:
            missing.append(f"{kind}:{pathlib.Path(kind_trees[0]).name}" if kind_trees else kind)
    try:
        windows_tree = None
        for tree in trees:
            if platform_of(tree) == "windows":
                pack("zip", tree)
                pack("msi", tree)
                windows_tree = tree
            else:
                pack("deb", tree)
                pack("rpm", tree)
        pack("source")
        made = os.listdir(private.path)
        if windows_tree and any(name.endswith("-win64.zip") for name in made) and any(
                name.endswith("-win64.msi") for name in made):
            pack("manifests", windows_tree)
        pack("bom", *trees)
        if missing and signing and signing.signs:
            raise MissingTool("")  # (said below)
        packer.pack("sums", private.path, [])
        checked_sums(private.path)
        if signing and signing.gpg:
            try:
                signing.gpg.verify(private.path / "SHA256SUMS.asc", private.path / "SHA256SUMS")
            except Refused:
                raise Refused(f"{WHO}: SHA256SUMS.asc does not verify") from None
        processes.ignore_signals()
        private.put_in_place()
    finally:
        if missing:
            print(f"left out:{''.join(' ' + name for name in missing)}", file=sys.stderr)
    for name in sorted(os.listdir(target)):
        print(name)
    if missing:
        raise MissingTool("")


def build_tree(preset, jobs):
    """Configures and builds what the tree's packages hold; what the steps print goes to a
    log beside the trees, shown from its first failed command (Ninja's FAILED: line, or
    CMake's error) with the compiler's error, else its last lines."""
    compiler, debian = PRESETS[preset]
    if not shutil.which(compiler):
        print(f"{preset} packages: {compiler} is missing (Debian: sudo apt-get install {debian})",
              file=sys.stderr)
        return False
    log = pathlib.Path("build") / f"package-{preset}.log"
    descriptor = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o644)
    with os.fdopen(descriptor, "wb") as output:
        for command in (["./scripts/configure.sh", preset, "-DRECTANGLE_PACKAGING=ON"],
                        ["cmake", "--build", "--preset", preset, "--target", "rectangle",
                         "rectangle_packed_files", "-j", str(jobs)]):
            said = processes.run(command, check=False, stdout=output, stderr=subprocess.STDOUT,
                                 who=WHO)
            if said.returncode != 0:
                break
    if said.returncode == 0:
        return True
    lines = log.read_text(errors="replace").splitlines()
    first = next((number for number, line in enumerate(lines)
                  if line.startswith(("FAILED: ", "CMake Error"))), None)
    shown = lines[first:first + 60] if first is not None else lines[-40:]
    print(f"{preset} packages: the build failed ({log}):", *shown, sep="\n", file=sys.stderr)
    return False


def package_command(root, arguments, cleanup):
    directory = os.path.abspath(arguments[0] if arguments else "build/packages")
    os.chdir(root)
    jobs = os.environ.get("JOBS") or str(os.cpu_count() or 2)
    signing = signing_keys.Signing(scratch_folder(cleanup), cleanup)
    signing.report()
    make_folders("build", WHO)  # checked before anything is written there
    trees, left_out = [], []
    for preset in PRESETS:
        (trees if build_tree(preset, jobs) else left_out).append(preset)
    if left_out and signing.signs:  # a signed release is all or nothing
        raise Failed(f"left out: {' '.join(left_out)}")
    if not trees:
        raise Failed(f"{WHO}: no tree could be built")
    try:
        make_release(root, directory, [f"build/{tree}" for tree in trees], cleanup, signing)
    finally:
        if left_out:
            print(f"left out: {' '.join(left_out)}", file=sys.stderr)
    if left_out:
        raise Failed("")


def release_command(root, arguments, cleanup):
    if len(arguments) < 2:
        raise Usage("usage: release DIRECTORY TREE...")
    signing = signing_keys.Signing(scratch_folder(cleanup), cleanup)
    make_release(root, arguments[0], arguments[1:], cleanup, signing)


def pack_command(root, arguments, cleanup):
    if len(arguments) < 2:
        raise Usage("usage: pack KIND DIRECTORY [TREE...]")
    kind, directory, trees = arguments[0], arguments[1], arguments[2:]
    signing = signing_keys.Signing(scratch_folder(cleanup), cleanup)
    packer = Packer(root, signing, scratch_folder(cleanup))
    try:
        made = packer.pack(kind, directory, trees)
    except LeftOut:
        raise MissingTool("") from None
    for file in made:
        print(file)
