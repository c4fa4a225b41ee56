"""Writes the release's source tarball, rectangle-VERSION.tar.xz: the commit's files under
rectangle-VERSION/, the same bytes whether it is made from a git checkout or from a tree
without git (an unpacked tarball, a copy), so that a tarball made from an unpacked one is
the one it came from.

From a checkout the files are those `git archive` gives for HEAD (with packaging/commit_time
holding the commit's time, as .gitattributes asks); from a tree without git, every file but
what .gitignore names, with packaging/commit_time's placeholder, where it is still there,
filled in with SOURCE_DATE_EPOCH. Either way each file is written with the same header:
the time SOURCE_DATE_EPOCH, owner and group 0 with no names, mode 0755 for what is
executable and 0644 for the rest, in the order of the names' bytes, every folder before
what it holds; xz (level 6, CRC64) holds no time or name of its own, is a third smaller than
gzip, and is what Debian and Fedora use for their own source packages.
Usage: source_tarball.py ROOT VERSION OUT"""

import fnmatch
import io
import lzma
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile

SUBSTITUTED = {"packaging/commit_time": "$Format:%ct$"}


def from_git(root):
    """Each file of HEAD as `git archive` writes it: {path: (bytes, executable, link)}."""
    archive = subprocess.run(["git", "-c", f"safe.directory={root}", "-C", str(root), "archive",
                              "--format=tar", "HEAD"], check=True, capture_output=True).stdout
    files = {}
    with tarfile.open(fileobj=io.BytesIO(archive), mode="r:") as tar:
        for member in tar:
            if member.isfile():
                files[member.name] = (tar.extractfile(member).read(), member.mode & 0o100 != 0,
                                      None)
            elif member.issym():
                files[member.name] = (b"", False, member.linkname)
    return files


def ignored_by(root):
    """A test of a relative path against .gitignore's patterns (comments and blanks aside; a
    leading / ties a pattern to the top, a trailing / to folders)."""
    patterns = []
    ignore = root / ".gitignore"
    if ignore.exists():
        for line in ignore.read_text(encoding="utf-8").split("\n"):
            line = line.strip()
            if line and not line.startswith("#"):
                patterns.append(line)

    def ignored(path, is_folder):
        for pattern in patterns:
            folder_only = pattern.endswith("/")
            glob = pattern.strip("/")
            if folder_only and not is_folder:
                continue
            if pattern.startswith("/") or "/" in glob:
                if fnmatch.fnmatchcase(path, glob):
                    return True
            elif fnmatch.fnmatchcase(path.rsplit("/", 1)[-1], glob):
                return True
        return False

    return ignored


def from_tree(root, epoch):
    """Each file of a tree without git, as from_git gives them."""
    ignored = ignored_by(root)
    files = {}
    for folder, folders, names in os.walk(root):
        relative = pathlib.Path(folder).relative_to(root).as_posix()
        prefix = "" if relative == "." else relative + "/"
        folders[:] = [f for f in folders if f != ".git" and not ignored(prefix + f, True)]
        for name in names:
            path = prefix + name
            full = pathlib.Path(folder) / name
            if ignored(path, False):
                continue
            if full.is_symlink():
                files[path] = (b"", False, os.readlink(full))
                continue
            data = full.read_bytes()
            placeholder = SUBSTITUTED.get(path)
            if placeholder and data.strip() == placeholder.encode():
                data = f"{epoch}\n".encode()
            files[path] = (data, os.access(full, os.X_OK), None)
    return files


def header(name, kind, epoch, mode):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mtime = epoch
    info.mode = mode
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    return info


def tarball(files, top, epoch):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
        folders = {top}
        for path in files:
            parts = path.split("/")[:-1]
            for depth in range(1, len(parts) + 1):
                folders.add(top + "/" + "/".join(parts[:depth]))
        entries = [(folder + "/", None) for folder in folders]
        entries += [(top + "/" + path, path) for path in files]
        for name, path in sorted(entries, key=lambda entry: entry[0].encode()):
            if path is None:
                tar.addfile(header(name, tarfile.DIRTYPE, epoch, 0o755))
                continue
            data, executable, link = files[path]
            if link is not None:
                info = header(name, tarfile.SYMTYPE, epoch, 0o777)
                info.linkname = link
                tar.addfile(info)
                continue
            info = header(name, tarfile.REGTYPE, epoch, 0o755 if executable else 0o644)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def main():
    root, version, out = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2], sys.argv[3]
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    if (root / ".git").exists():
        if not shutil.which("git"):
            sys.exit(f"{root} is a git checkout, and git is missing to read its commit")
        files = from_git(root)
    else:
        files = from_tree(root, epoch)
    data = tarball(files, f"rectangle-{version}", epoch)
    pathlib.Path(out).write_bytes(lzma.compress(data, format=lzma.FORMAT_XZ,
                                                check=lzma.CHECK_CRC64, preset=6))


if __name__ == "__main__":
    main()
