"""Checks a published repository tree (the one RECTANGLE_REPOSITORY_PREVIOUS names) before
anything of it is used again, trusting it only as far as its signatures vouch: its apt
InRelease and its repomd.xml.asc must verify with a key of the caller's GnuPG home (the
release key, or an earlier one kept there during a key rotation); every index they list must
have the size and SHA-256 they give; every package file must be listed, with the size and
SHA-256 its signed index gives; every RPM must carry a signature that the same keys verify
(rpmkeys against RPMDB, which holds them); and nothing in the tree may be a symlink or
anything but a folder or a file. The first thing found wrong is named, and the exit status
is 4; with nothing wrong, what may be used again is printed, one path a line, relative to
the tree: "package PATH" for each package file, "index PATH" for each index a client that
still holds the tree's InRelease or repomd.xml may fetch (the apt indices, each by-hash
copy whose name is its SHA-256, the RPM metadata).
Usage: verify_previous_tree.py TREE RPMDB"""

import gzip
import hashlib
import lzma
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

REPO = "{http://linux.duke.edu/metadata/repo}"
COMMON = "{http://linux.duke.edu/metadata/common}"


class Refused(Exception):
    pass


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def nothing_but_folders_and_files(tree):
    for folder, folders, files in os.walk(tree):
        for name in folders + files:
            path = pathlib.Path(folder) / name
            if path.is_symlink():
                raise Refused(f"{path} is a symlink")
            if not (path.is_dir() or path.is_file()):
                raise Refused(f"{path} is neither a folder nor a file")


def verified(signature, signed=None):
    """What a signature vouches for, once gpg has verified it (VALIDSIG): the text of a
    clear-signed file, or `signed` for a detached signature."""
    with tempfile.TemporaryDirectory() as scratch:
        status = pathlib.Path(scratch) / "status"
        text = pathlib.Path(scratch) / "text"
        command = ["gpg", "--batch", "--status-file", str(status)]
        if signed is None:
            command += ["--output", str(text), "--decrypt", str(signature)]
        else:
            command += ["--verify", str(signature), str(signed)]
        result = subprocess.run(command, capture_output=True, text=True)
        said = status.read_text() if status.exists() else ""
        if result.returncode != 0 or "[GNUPG:] VALIDSIG " not in said:
            raise Refused(f"{signature} does not verify with a key of this GnuPG home: "
                          f"{result.stderr.strip()}")
        return text.read_bytes() if signed is None else signed.read_bytes()


def check_file(path, size, digest, listed_in):
    if not path.is_file():
        raise Refused(f"{path} is listed in {listed_in} but not there")
    if path.stat().st_size != size or sha256(path) != digest:
        raise Refused(f"{path} is not the file {listed_in} lists (its size or SHA-256 differs)")


def apt_files(tree):
    """The .debs of the apt tree, each checked against the signed indices."""
    dists = tree / "deb" / "dists" / "stable"
    release = verified(dists / "InRelease").decode()
    indices, section = {}, None
    for line in release.split("\n"):
        if line and not line.startswith(" "):
            section = line.rstrip(":")
        elif section == "SHA256" and line.strip():
            digest, size, name = line.split()
            indices[name] = (int(size), digest)
    listed = {}
    kept = [f"deb/dists/stable/{name}" for name in indices]
    for copy in sorted(dists.glob("main/binary-*/by-hash/SHA256/*")):
        if sha256(copy) != copy.name:
            raise Refused(f"{copy} is not the file its name's SHA-256 says")
        kept.append(copy.relative_to(tree).as_posix())
    for name, (size, digest) in indices.items():
        check_file(dists / name, size, digest, f"{dists / 'InRelease'}")
        if name.endswith("/Packages"):
            stanzas = (dists / name).read_text().split("\n\n")
            for stanza in stanzas:
                fields = dict(line.split(": ", 1) for line in stanza.split("\n")
                              if ": " in line and not line.startswith(" "))
                if "Filename" in fields:
                    listed[fields["Filename"]] = (int(fields["Size"]), fields["SHA256"],
                                                  dists / name)
    if not any(name.endswith("/Packages") for name in indices):
        raise Refused(f"{dists / 'InRelease'} lists no Packages index")
    return checked_pool(tree / "deb", "pool", ".deb", listed), kept


def checked_pool(base, pool, suffix, listed):
    present = sorted(p.relative_to(base).as_posix() for p in (base / pool).rglob("*")
                     if p.is_file())
    for name in present:
        if name not in listed:
            raise Refused(f"{base / name} is in no signed index")
    for name, (size, digest, index) in listed.items():
        check_file(base / name, size, digest, str(index))
    return [name for name in present if name.endswith(suffix)]


def opened(path):
    data = path.read_bytes()
    if path.suffix == ".gz":
        return gzip.decompress(data)
    if path.suffix == ".xz":
        return lzma.decompress(data)
    if path.suffix == ".zst" and shutil.which("zstd"):
        return subprocess.run(["zstd", "-dc", str(path)], check=True, capture_output=True).stdout
    if path.suffix in (".gz", ".xz", ".zst"):
        raise Refused(f"{path}: cannot be read here (zstd is missing)")
    return data


def rpm_files(tree, rpmdb):
    """The RPMs of the RPM tree, each checked against the signed metadata and for its own
    signature."""
    rpm = tree / "rpm"
    repomd_path = rpm / "repodata" / "repomd.xml"
    repomd = ElementTree.fromstring(verified(rpm / "repodata" / "repomd.xml.asc", repomd_path))
    listed, kept = {}, []
    for data in repomd.findall(f"{REPO}data"):
        location = rpm / data.find(f"{REPO}location").get("href")
        kept.append(location.relative_to(tree).as_posix())
        checksum = data.find(f"{REPO}checksum")
        if checksum.get("type") != "sha256":
            raise Refused(f"{repomd_path}: {location.name} has no SHA-256")
        size = data.find(f"{REPO}size")
        if size is None:
            raise Refused(f"{repomd_path}: {location.name} has no size")
        check_file(location, int(size.text), checksum.text, str(repomd_path))
        if data.get("type") == "primary":
            primary = ElementTree.fromstring(opened(location))
            for package in primary.findall(f"{COMMON}package"):
                href = package.find(f"{COMMON}location").get("href")
                checksum = package.find(f"{COMMON}checksum")
                if checksum.get("type") != "sha256":
                    raise Refused(f"{location}: {href} has no SHA-256")
                listed[href] = (int(package.find(f"{COMMON}size").get("package")),
                                checksum.text, location)
    files = checked_pool(rpm, "packages", ".rpm", listed)
    for name in files:
        # (rpmkeys reads a file's name as a glob, with quotes as a shell's: named from its
        # own folder.)
        said = subprocess.run(["rpmkeys", "--dbpath", rpmdb, "-K", "./" + (rpm / name).name],
                              capture_output=True, text=True, cwd=(rpm / name).parent).stdout
        if not said.strip().endswith(": digests signatures OK"):
            raise Refused(f"{rpm / name} carries no signature of a key of this GnuPG home "
                          f"({said.strip()})")
    return files, kept


def main():
    tree, rpmdb = pathlib.Path(sys.argv[1]), sys.argv[2]
    try:
        for part in ("deb", "rpm", "deb/pool", "rpm/packages"):
            if not (tree / part).is_dir() or (tree / part).is_symlink():
                raise Refused(f"{tree / part} is not a folder")
        nothing_but_folders_and_files(tree)
        debs, apt_indices = apt_files(tree)
        rpms, rpm_indices = rpm_files(tree, rpmdb)
    except Refused as refusal:
        print(f"repository: RECTANGLE_REPOSITORY_PREVIOUS: {refusal}", file=sys.stderr)
        sys.exit(4)
    for name in [f"deb/{name}" for name in debs] + [f"rpm/{name}" for name in rpms]:
        print(f"package {name}")
    for name in apt_indices + rpm_indices:
        print(f"index {name}")


if __name__ == "__main__":
    main()
