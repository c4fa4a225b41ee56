"""The previous release's repository tree (RECTANGLE_REPOSITORY_PREVIOUS), trusted only as
far as the release keys vouch for it, since the copy online is the least trusted one there
is.

Nothing of it is used where it lies: each file that is used is first copied into the run's
private folder, read through folders opened one by one without following a link, never more
bytes than its signed index gives (a file that is larger is refused before it is read), and
hashed as it is copied; from then on only the copy is read. The tree itself is first walked
without reading anything: a symlink, anything but a folder or a file, a package file no
signed index lists, or more than MAXIMUM_TREE_BYTES in all is refused.

What is checked, in order: the apt tree's InRelease verifies with a release key
(release_keys); every index it lists has the size and SHA-256 it gives, at a path within
the tree's main/ part; every .deb that an index lists is there with the size and SHA-256 the
index gives, at a path within pool/. The RPM tree's repomd.xml.asc verifies the same way;
every metadata file it lists is in repodata/ with its size and SHA-256; every RPM the primary
metadata lists is in packages/ with its size and SHA-256, and carries a signature of a
release key (rpmkeys against those keys alone). The first thing found wrong stops the run,
naming the file (exit 4).

Carried forward are the packages and the indices the verified files list, and nothing else:
a client that still holds the previous InRelease or repomd.xml finds what they name. The
previous Release's Date and the RPM metadata's revision are kept too, so that the next tree
is never older than this one."""

import email.utils
import gzip
import hashlib
import lzma
import os
import pathlib
import posixpath
import re
import stat
import subprocess
import xml.etree.ElementTree as ElementTree

from failures import Refused
from release_keys import rpm_signature

REPO = "{http://linux.duke.edu/metadata/repo}"
COMMON = "{http://linux.duke.edu/metadata/common}"
MAXIMUM_TREE_BYTES = 4 << 30
MAXIMUM_SIGNED_BYTES = 16 << 20  # an InRelease, a repomd.xml, a signature
MAXIMUM_METADATA_BYTES = 256 << 20  # primary metadata, unpacked
CHUNK = 1 << 20
APT_INDEX = re.compile(r"main/binary-[a-z0-9]+/Packages(\.gz|\.xz)?")


class Copied:
    """A file of the previous tree, copied: its path in the tree, the copy, its digest."""

    def __init__(self, relative, copy, digest, size, mtime_ns):
        self.relative = relative
        self.copy = copy
        self.digest = digest
        self.size = size
        self.mtime_ns = mtime_ns


def confined(path, part, where):
    """`path` (POSIX, relative) if it lies within `part` of the tree, else a refusal."""
    if (not path or path.startswith("/") or "\\" in path or "\0" in path
            or posixpath.normpath(path) != path
            or any(piece in ("", ".", "..") for piece in path.split("/"))
            or not path.startswith(part + "/")):
        raise Refused(f"{where} names {path!r}, which is not a file within {part}/")
    return path


class PreviousTree:
    def __init__(self, source, copies, keys, rpmkeys, rpmdb):
        self.source = pathlib.Path(os.path.abspath(source))
        self.copies = pathlib.Path(copies)
        self.keys = keys
        self.rpmkeys = rpmkeys
        self.rpmdb = rpmdb
        self.files = {}  # every file of the tree: its size, as the walk found it
        self.packages = []  # Copied, deb/... and rpm/...
        self.apt_indices = []  # Copied, deb/dists/stable/main/...
        self.rpm_metadata = []  # Copied, rpm/repodata/...
        self.release_date = None
        self.rpm_revision = None

    def check(self):
        self.walk()
        self.check_apt()
        self.check_rpm()
        return self

    def refused(self, relative, why):
        return Refused(f"{self.source / relative} {why}")

    def walk(self):
        for part in ("deb", "rpm", "deb/pool", "rpm/packages"):
            path = self.source / part
            if path.is_symlink() or not path.is_dir():
                raise Refused(f"{path} is not a folder")
        total = 0
        pending = [""]
        while pending:
            folder = pending.pop()
            with os.scandir(self.source / folder) as entries:
                for entry in entries:
                    relative = posixpath.join(folder, entry.name) if folder else entry.name
                    mode = entry.stat(follow_symlinks=False).st_mode
                    if stat.S_ISLNK(mode):
                        raise self.refused(relative, "is a symlink")
                    if stat.S_ISDIR(mode):
                        pending.append(relative)
                    elif stat.S_ISREG(mode):
                        size = entry.stat(follow_symlinks=False).st_size
                        self.files[relative] = size
                        total += size
                        if total > MAXIMUM_TREE_BYTES:
                            raise Refused(f"{self.source} holds more than "
                                          f"{MAXIMUM_TREE_BYTES >> 30} GiB")
                    else:
                        raise self.refused(relative, "is neither a folder nor a file")

    def open_in_tree(self, relative):
        """A descriptor of the tree's file, every folder on the way opened without following
        a link."""
        pieces = relative.split("/")
        folder = os.open(self.source, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for piece in pieces[:-1]:
                inner = os.open(piece, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW,
                                dir_fd=folder)
                os.close(folder)
                folder = inner
            return os.open(pieces[-1], os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK,
                           dir_fd=folder)
        finally:
            os.close(folder)

    def copy(self, relative, most, listed_in, size=None, digest=None):
        """The tree's file copied, at most `most` bytes; with `size` and `digest`, refused
        unless it is that file."""
        if relative not in self.files:
            raise self.refused(relative, f"is listed in {listed_in} but not there")
        try:
            descriptor = self.open_in_tree(relative)
        except OSError as error:
            raise self.refused(relative, f"cannot be read ({error.strerror})") from None
        with os.fdopen(descriptor, "rb") as source:
            status = os.fstat(source.fileno())
            if not stat.S_ISREG(status.st_mode):
                raise self.refused(relative, "is not a file")
            if status.st_size > most or (size is not None and status.st_size != size):
                raise self.refused(relative, f"is not the file {listed_in} lists (its size "
                                   "differs)" if size is not None else
                                   f"is larger than {most} bytes")
            copy = self.copies / relative
            copy.parent.mkdir(parents=True, exist_ok=True)
            hashing = hashlib.sha256()
            copied = 0
            with open(copy, "xb") as target:
                while chunk := source.read(min(CHUNK, most + 1 - copied)):
                    copied += len(chunk)
                    if copied > most:
                        raise self.refused(relative, "grew while it was read")
                    hashing.update(chunk)
                    target.write(chunk)
        if size is not None and copied != size or digest is not None and hashing.hexdigest() != digest:
            raise self.refused(relative, f"is not the file {listed_in} lists (its size or "
                               "SHA-256 differs)")
        os.utime(copy, ns=(status.st_mtime_ns, status.st_mtime_ns))
        return Copied(relative, copy, hashing.hexdigest(), copied, status.st_mtime_ns)

    def verified(self, signature, signed=None, output=None):
        try:
            self.keys.verify(signature.copy, signed.copy if signed else None, output)
        except Refused as refusal:
            raise Refused(f"{self.source / signature.relative} {refusal.message}") from None

    def check_apt(self):
        dists = "deb/dists/stable"
        in_release = self.copy(f"{dists}/InRelease", MAXIMUM_SIGNED_BYTES, "the tree")
        text_path = self.copies / "InRelease.text"
        self.verified(in_release, output=text_path)
        release = text_path.read_bytes().decode("utf-8", errors="replace")
        listed_in = self.source / in_release.relative
        indices, section = {}, None
        for line in release.split("\n"):
            if line and not line.startswith(" "):
                section, _, value = line.partition(":")
                if section == "Date":
                    try:
                        self.release_date = int(email.utils.parsedate_to_datetime(
                            value.strip()).timestamp())
                    except (TypeError, ValueError):
                        raise Refused(f"{listed_in}: its Date {value.strip()!r} cannot be "
                                      "read") from None
            elif section == "SHA256" and line.strip():
                fields = line.split()
                if len(fields) != 3 or not fields[1].isdigit():
                    raise Refused(f"{listed_in}: a SHA256 line that cannot be read: {line!r}")
                digest, size, name = fields
                indices[confined(name, "main", listed_in)] = (int(size), digest)
        if not any(name.endswith("/Packages") for name in indices):
            raise Refused(f"{listed_in} lists no Packages index")
        listed = {}
        for name, (size, digest) in sorted(indices.items()):
            index = self.copy(f"{dists}/{name}", size, listed_in, size, digest)
            if APT_INDEX.fullmatch(name):
                self.apt_indices.append(index)
            if name.endswith("/Packages"):
                self.read_packages(index, listed)
        self.packages += self.checked_pool("deb", "pool", listed)

    def read_packages(self, index, listed):
        where = self.source / index.relative
        for stanza in index.copy.read_bytes().decode("utf-8", errors="replace").split("\n\n"):
            fields = dict(line.split(": ", 1) for line in stanza.split("\n")
                          if ": " in line and not line.startswith(" "))
            if "Filename" not in fields:
                continue
            if not fields.get("Size", "").isdigit() or "SHA256" not in fields:
                raise Refused(f"{where}: {fields['Filename']} has no size or no SHA-256")
            name = confined(fields["Filename"], "pool", where)
            listed[f"deb/{name}"] = (int(fields["Size"]), fields["SHA256"], where)

    def checked_pool(self, part, pool, listed):
        for relative in sorted(self.files):
            if relative.startswith(f"{part}/{pool}/") and relative not in listed:
                raise self.refused(relative, "is in no signed index")
        return [self.copy(relative, size, where, size, digest)
                for relative, (size, digest, where) in sorted(listed.items())]

    def check_rpm(self):
        repomd = self.copy("rpm/repodata/repomd.xml", MAXIMUM_SIGNED_BYTES, "the tree")
        signature = self.copy("rpm/repodata/repomd.xml.asc", MAXIMUM_SIGNED_BYTES, "the tree")
        self.verified(signature, repomd)
        where = self.source / repomd.relative
        try:
            document = ElementTree.fromstring(repomd.copy.read_bytes())
        except ElementTree.ParseError as error:
            raise Refused(f"{where} cannot be read: {error}") from None
        revision = document.find(f"{REPO}revision")
        if revision is not None and (revision.text or "").strip().isdigit():
            self.rpm_revision = int(revision.text.strip())
        listed = {}
        for data in document.findall(f"{REPO}data"):
            location, checksum, size = (data.find(f"{REPO}{name}")
                                        for name in ("location", "checksum", "size"))
            if location is None or checksum is None or size is None \
                    or not (size.text or "").isdigit():
                raise Refused(f"{where}: a data entry without a location, SHA-256 or size")
            href = confined(location.get("href", ""), "repodata", where)
            if "/" in href[len("repodata/"):] or checksum.get("type") != "sha256":
                raise Refused(f"{where}: {href} is not a file of repodata/ with a SHA-256")
            metadata = self.copy(f"rpm/{href}", int(size.text), where, int(size.text),
                                 checksum.text)
            self.rpm_metadata.append(metadata)
            if data.get("type") == "primary":
                self.read_primary(metadata, listed)
        self.packages += (rpms := self.checked_pool("rpm", "packages", listed))
        for rpm in rpms:
            vouched, answer = rpm_signature(self.rpmkeys, self.rpmdb, rpm.copy)
            if not vouched:
                raise self.refused(rpm.relative, f"carries no signature of a release key "
                                   f"({answer})")

    def read_primary(self, metadata, listed):
        where = self.source / metadata.relative
        data = metadata.copy.read_bytes()
        try:
            if metadata.relative.endswith(".gz"):
                with gzip.GzipFile(fileobj=open(metadata.copy, "rb")) as unpacking:
                    data = unpacking.read(MAXIMUM_METADATA_BYTES + 1)
            elif metadata.relative.endswith(".xz"):
                data = lzma.LZMADecompressor().decompress(data, MAXIMUM_METADATA_BYTES + 1)
            elif metadata.relative.endswith(".zst"):
                data = subprocess.run(["zstd", "-dc", str(metadata.copy)], check=True,
                                      capture_output=True).stdout
            if len(data) > MAXIMUM_METADATA_BYTES:
                raise Refused(f"{where} unpacks to more than {MAXIMUM_METADATA_BYTES} bytes")
            document = ElementTree.fromstring(data)
        except (OSError, EOFError, lzma.LZMAError, ElementTree.ParseError,
                subprocess.CalledProcessError) as error:
            raise Refused(f"{where} cannot be read: {error}") from None
        for package in document.findall(f"{COMMON}package"):
            location, checksum, size = (package.find(f"{COMMON}{name}")
                                        for name in ("location", "checksum", "size"))
            if location is None or checksum is None or size is None \
                    or checksum.get("type") != "sha256" \
                    or not (size.get("package") or "").isdigit():
                raise Refused(f"{where}: a package without a location, SHA-256 or size")
            href = confined(location.get("href", ""), "packages", where)
            listed[f"rpm/{href}"] = (int(size.get("package")), checksum.text, where)
