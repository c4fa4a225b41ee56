"""`make repository`: the package repositories of a release, made from the packages in
PACKAGES (as make package leaves them), signed with the release key, in a tree that any
static web host can serve as it is:
  deb/               an apt repository: dists/stable/{InRelease,Release,Release.gpg} and
                     main/binary-{amd64,arm64}/Packages{,.gz,.xz} (with by-hash copies) by
                     apt-ftparchive, the .debs under pool/
  rpm/               an RPM repository for x86_64 and aarch64: repodata/ by createrepo_c with
                     repomd.xml.asc, the signed RPMs under packages/
  rectangle.gpg      the release keys as a keyring for apt's Signed-By
  rectangle.asc      the same, armoured, for rpm --import and the .repo file's gpgkey
  rectangle.sources  a deb822 source for /etc/apt/sources.list.d/
  rectangle.repo     a repository file for /etc/yum.repos.d/ and /etc/zypp/repos.d/

Releases accumulate: the previous tree's packages (previous_tree, checked first) stay beside
the new ones and the indices are made anew over all of them; a package published already
with other bytes is refused, since a published version never changes. The previous indices
stay too, by hash, for a client that read the previous InRelease or repomd.xml while the
new tree was being uploaded.

The same packages give the same tree, signatures aside (gpg signs at the time of signing):
the Release Date and the RPM metadata's revision are SOURCE_DATE_EPOCH, but never older
than the previous tree's (a second later then), since apt ignores a Release older than the
one it holds, and a point release made from an older commit must still reach it. There is
no Valid-Until: it would make the repository expire unless it were signed again within every
period, and it is published from a maintainer's machine, not a service. The packages carry
their commit's time; the indices, signatures and keyrings the time they were made, so that
a web server answers a client's If-Modified-Since with the new files after a tree is signed
again. The RPM metadata is gzip'd whichever createrepo_c makes it, so that the next
release's check can read it back without another tool."""

import os
import pathlib
import shutil

import processes
from failures import Refused, need
from folders import PrivateFolder, sha256_of
from previous_tree import PreviousTree
from release_keys import ReleaseKeys, rpm_signature

WHO = "repository"
ARCHITECTURES = ["amd64", "arm64"]
DEFAULT_URL = "https://rectangle.example.invalid/repository"


def forward_of(previous, now):
    """`now`, or a second after `previous` where that is not older."""
    return now if previous is None or now > previous else previous + 1


def pool_folder(tree, package_name):
    letters = package_name[:4] if package_name.startswith("lib") else package_name[:1]
    return tree / "deb/pool/main" / letters / package_name


def add(package, folder, epoch):
    """`package` copied into `folder`, unless a file of that name is there already; one
    with other bytes is refused. Returns the copy."""
    placed = folder / package.name
    if placed.exists():
        if placed.read_bytes() != package.read_bytes():
            raise Refused(f"{WHO}: {package.name} is published already with other bytes; a "
                          "new build needs a new version")
        return placed
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(package, placed)
    os.utime(placed, (epoch, epoch))  # (createrepo_c writes a package's time)
    return placed


class Repository:
    def __init__(self, root, packages, target, cleanup):
        self.root = root
        self.tools = {command: need(command, package, WHO) for command, package in
                      [("apt-ftparchive", "apt-utils"), ("createrepo_c", "createrepo-c"),
                       ("dpkg-deb", "dpkg"), ("rpmkeys", "rpm"), ("xz", "xz-utils"),
                       ("gzip", "gzip")]}
        self.keys = ReleaseKeys(WHO, "apt and dnf refuse an unsigned repository")
        self.packages = pathlib.Path(packages)
        if not self.packages.is_dir():
            raise Refused(f"{WHO}: no packages in {packages} (make package makes them)")
        self.url = (os.environ.get("RECTANGLE_REPOSITORY_URL") or DEFAULT_URL).rstrip("/")
        self.previous = os.environ.get("RECTANGLE_REPOSITORY_PREVIOUS", "")
        if self.previous and not (os.path.isdir(os.path.join(self.previous, "deb/pool")) and
                                  os.path.isdir(os.path.join(self.previous, "rpm/packages"))):
            raise Refused(f"{WHO}: RECTANGLE_REPOSITORY_PREVIOUS: {self.previous} holds no "
                          "repository tree")
        self.epoch = processes.source_date_epoch(root, WHO)
        self.private = PrivateFolder(target, WHO, cleanup)
        self.tree = self.private.path
        self.work = self.tree / "work"
        self.work.mkdir()

    def run(self, *command, cwd=None, stdout=None):
        if stdout is None:
            return processes.run(list(command), cwd=cwd, who=WHO)
        with open(stdout, "xb") as output:
            return processes.run(list(command), cwd=cwd, stdout=output, who=WHO)

    def make(self):
        tree, work = self.tree, self.work
        self.keys.prove(work)
        (tree / "deb/pool").mkdir(parents=True)
        (tree / "rpm/packages").mkdir(parents=True)
        (tree / "rectangle.gpg").write_bytes(self.keys.export(self.keys.published, armour=False))
        (tree / "rectangle.asc").write_bytes(self.keys.export(self.keys.published, armour=True))
        self.signer_rpmdb = self.keys.rpm_database(self.tools["rpmkeys"], work / "signer-rpm",
                                                   [self.keys.signer])
        previous = self.take_previous() if self.previous else None
        self.add_packages()
        self.apt_tree(previous)
        self.rpm_tree(previous)
        for name in ("rectangle.sources", "rectangle.repo"):
            template = (self.root / "packaging/repository" / f"{name}.in").read_text()
            (tree / name).write_text(template.replace("@URL@", self.url))
        shutil.rmtree(work)
        for folder in (tree / "deb/pool", tree / "rpm/packages"):
            for path in [folder, *folder.rglob("*")]:
                os.utime(path, (self.epoch, self.epoch), follow_symlinks=False)
        processes.ignore_signals()
        self.private.put_in_place()
        print(f"{self.private.target}: apt in deb/, RPM in rpm/, for {self.url}")

    def take_previous(self):
        rpmdb = self.keys.rpm_database(self.tools["rpmkeys"], self.work / "counted-rpm",
                                       self.keys.counted)
        copies = self.work / "previous"
        copies.mkdir()
        try:
            previous = PreviousTree(self.previous, copies, self.keys, self.tools["rpmkeys"],
                                    rpmdb).check()
        except Refused as refusal:
            raise Refused(f"{WHO}: RECTANGLE_REPOSITORY_PREVIOUS: {refusal.message}") from None
        for package in previous.packages:
            placed = self.tree / package.relative
            placed.parent.mkdir(parents=True, exist_ok=True)
            os.rename(package.copy, placed)
        return previous

    def add_packages(self):
        found = False
        for package in sorted(self.packages.glob("*.deb")) + sorted(self.packages.glob("*.rpm")):
            if not package.is_file():
                continue
            found = True
            if package.suffix == ".deb":
                said = self.run(self.tools["dpkg-deb"], "-f", str(package), "Package")
                add(package, pool_folder(self.tree, said.stdout.decode().strip()), self.epoch)
            else:
                placed = self.tree / "rpm/packages" / package.name
                if not placed.exists() and not rpm_signature(self.tools["rpmkeys"],
                                                             self.signer_rpmdb, package)[0]:
                    raise Refused(f"{WHO}: {package.name} is not signed with RECTANGLE_GPG_KEY "
                                  f"({self.keys.signer.name}): make package signs it when the "
                                  "key is given")
                add(package, self.tree / "rpm/packages", self.epoch)
        if not found:
            raise Refused(f"{WHO}: no .deb or .rpm in {self.packages}")

    def by_hash(self, index, folder, digest=None):
        """A copy of `index` in FOLDER/by-hash/SHA256/, named by its SHA-256, as apt fetches
        an index whose Release says Acquire-By-Hash: whatever the fixed names hold while a
        tree is being uploaded, a client gets the indices of the InRelease it read."""
        digest = digest or sha256_of(index)
        (folder / "by-hash/SHA256").mkdir(parents=True, exist_ok=True)
        placed = folder / "by-hash/SHA256" / digest
        if not placed.exists():
            shutil.copy2(index, placed)

    def apt_tree(self, previous):
        deb = self.tree / "deb"
        dists = deb / "dists/stable"
        for architecture in ARCHITECTURES:
            index = dists / "main" / f"binary-{architecture}"
            index.mkdir(parents=True)
            # Each index by apt-ftparchive, compressed as apt fetches it (xz first, gzip for
            # older clients), without names or times in the compressed files.
            self.run(self.tools["apt-ftparchive"], "--arch", architecture, "packages",
                     "pool/main", cwd=deb, stdout=index / "Packages")
            self.run(self.tools["gzip"], "-9", "-n", "-c", str(index / "Packages"),
                     stdout=index / "Packages.gz")
            self.run(self.tools["xz"], "-9", "-c", "--threads=1", str(index / "Packages"),
                     stdout=index / "Packages.xz")
        date = forward_of(previous and previous.release_date, self.epoch)
        release_date = processes.run(["date", "-u", "-d", f"@{date}",
                                      "+%a, %d %b %Y %H:%M:%S UTC"], who=WHO).stdout.decode().strip()
        options = {"MD5": "false", "SHA1": "false", "SHA512": "false",
                   "Release::Acquire-By-Hash": "yes", "Release::Origin": "Rectangle",
                   "Release::Label": "Rectangle", "Release::Suite": "stable",
                   "Release::Codename": "stable", "Release::Components": "main",
                   "Release::Architectures": " ".join(ARCHITECTURES),
                   "Release::Date": release_date,
                   "Release::Description": "Rectangle: area and perimeter of a rectangle"}
        arguments = [f"-oAPT::FTPArchive::{name}={value}" for name, value in options.items()]
        self.run(self.tools["apt-ftparchive"], *arguments, "release", ".", cwd=dists,
                 stdout=self.work / "Release")
        os.rename(self.work / "Release", dists / "Release")
        for index in sorted(dists.glob("main/binary-*/Packages*")):
            self.by_hash(index, index.parent)
        for index in previous.apt_indices if previous else []:
            folder = self.tree / pathlib.PurePosixPath(index.relative).parent
            if folder.is_dir():
                self.by_hash(index.copy, folder, index.digest)
        self.keys.sign(dists / "Release", dists / "InRelease", clear=True, digest="SHA512")
        self.keys.sign(dists / "Release", dists / "Release.gpg", digest="SHA512")

    def rpm_tree(self, previous):
        rpm = self.tree / "rpm"
        revision = forward_of(previous and previous.rpm_revision, self.epoch)
        self.run(self.tools["createrepo_c"], "--quiet", "--no-database",
                 "--general-compress-type", "gz", "--revision", str(revision),
                 "--set-timestamp-to-revision", str(rpm))
        for metadata in previous.rpm_metadata if previous else []:
            placed = self.tree / metadata.relative
            if not placed.exists():
                shutil.copy2(metadata.copy, placed)
        self.keys.sign(rpm / "repodata/repomd.xml", rpm / "repodata/repomd.xml.asc")


def make(root, arguments, cleanup):
    packages = arguments[0] if arguments else "build/packages"
    target = arguments[1] if len(arguments) > 1 else "build/repository"
    Repository(root, packages, target, cleanup).make()
