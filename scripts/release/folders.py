"""The folders a run writes into, and the private folder a release or a repository is made
in before it takes its target's place.

A folder is the caller's to write into only when no other user can change what is in it:
it and every folder above it belong to the caller or to root, and none is writable by
others (or by a group other than the caller's own private one, as umask 002 makes them)
unless it has the sticky bit, with which no one renames another's entries (as /tmp has it).
Otherwise another user could rename the target away, or plant a symlink where a file is
about to be written, and have the caller write through it.

The private folder is made beside the target (mode 0700, named for this process) and takes
the target's place in one step, renameat2(2): where the target is a folder the two are
exchanged, else the new one is renamed there, refusing a name taken meanwhile; so the
target is at every moment the old folder or the new one, whole. A folder that a killed run
left (its process gone) is removed by the next run there. Nothing is ever written through a
symlink: a symlink at the target's name is refused, and files are made with O_NOFOLLOW and
O_EXCL."""

import ctypes
import hashlib
import os
import pathlib
import shutil
import stat
import tempfile

import processes
from failures import Failed, Refused

RENAME_NOREPLACE = 1
RENAME_EXCHANGE = 2
AT_FDCWD = -100


def own_private_group():
    """The caller's group where it is the caller's alone (named as the user), else None."""
    try:
        import grp
        import pwd
        user = pwd.getpwuid(os.getuid()).pw_name
        group = grp.getgrgid(os.getgid())
        return os.getgid() if group.gr_name == user else None
    except (KeyError, ImportError):
        return None


def unmapped_owner():
    """Inside a user namespace of its own (as an ordinary user's tests run the release), the
    owner every file of a user outside it shows, the kernel's overflow uid; else None. Who
    that owner is (root, or another user) cannot be told from inside: such a folder is held
    to its mode alone, as the folders of the namespace's own root are."""
    try:
        with open("/proc/self/uid_map", encoding="ascii") as mapping:
            if mapping.read().split() == ["0", "0", "4294967295"]:
                return None
        with open("/proc/sys/kernel/overflowuid", encoding="ascii") as overflow:
            return int(overflow.read())
    except (OSError, ValueError):
        return None


def check_folder(folder, who):
    """Refuses `folder` (which must exist) where another user could change what is in it or
    in any folder above it."""
    owners = {os.getuid(), 0, unmapped_owner()}
    private_group = own_private_group()
    path = pathlib.Path(os.path.abspath(folder))
    for current in [path, *path.parents]:
        try:
            status = os.stat(current)
        except OSError as error:
            raise Refused(f"{who}: {current} cannot be read ({error.strerror})") from None
        if status.st_uid not in owners:
            raise Refused(f"{who}: {current} belongs to another user ({status.st_uid}), who "
                          "could put something else in its place: give it a folder of your own")
        writable = stat.S_IWOTH
        if status.st_gid != private_group:
            writable |= stat.S_IWGRP
        if status.st_mode & writable and not status.st_mode & stat.S_ISVTX:
            raise Refused(f"{who}: {current} is writable by others (mode "
                          f"{stat.S_IMODE(status.st_mode):o}, no sticky bit), who could rename "
                          "what is in it or put something in its place: give it a folder of "
                          "your own")


def make_folders(folder, who):
    """Makes `folder` and those above it that are missing, each checked before the next is
    made in it; never follows a symlink it has not checked."""
    path = pathlib.Path(os.path.abspath(folder))
    missing = []
    while not os.path.lexists(path):
        missing.append(path)
        path = path.parent
    check_folder(path, who)
    for folder_to_make in reversed(missing):
        os.mkdir(folder_to_make, 0o755)
    if missing:
        check_folder(missing[0], who)
    return pathlib.Path(os.path.abspath(folder))


def write_new(path, data, mode=0o644):
    """Writes a new file, never through a symlink and never over a file already there."""
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, mode)
    with os.fdopen(descriptor, "wb") as file:
        file.write(data)


def sha256_of(path):
    """A file's SHA-256, read in pieces."""
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        while chunk := file.read(1 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def renameat2(source, target, flags):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.renameat2(AT_FDCWD, os.fsencode(source), AT_FDCWD, os.fsencode(target), flags) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error), str(target))


def remove_leftovers(parent, prefix):
    """What a killed run left in `parent`: a folder of this user's named `prefix` and a pid,
    for a process that has gone (a live one's, another run's at work, stays)."""
    try:
        entries = list(os.scandir(parent))
    except OSError:
        return
    for entry in entries:
        if not entry.name.startswith(prefix) or not entry.is_dir(follow_symlinks=False):
            continue
        pid = entry.name[len(prefix):].split(".", 1)[0]
        if (pid.isdigit() and entry.stat(follow_symlinks=False).st_uid == os.getuid()
                and not process_is_alive(int(pid))):
            shutil.rmtree(entry.path, ignore_errors=True)


def process_is_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


class PrivateFolder:
    """`path`, made beside `target` for this run; `put_in_place()` puts it at `target`;
    `remove()`, which the run's cleanup calls, takes it away whatever happened."""

    def __init__(self, target, who, cleanup):
        target = pathlib.Path(os.path.abspath(target))
        self.who = who
        self.target = target
        self.path = None
        parent = make_folders(target.parent, who)
        self.refuse_symlinked_target()
        remove_leftovers(parent, f".{target.name}.")
        with processes.signals_held():
            self.path = pathlib.Path(tempfile.mkdtemp(prefix=f".{target.name}.{os.getpid()}.",
                                                      dir=parent))
            cleanup.append(self.remove)

    def refuse_symlinked_target(self):
        if self.target.is_symlink():
            raise Refused(f"{self.who}: {self.target} is a symlink: it is not followed, and not "
                          "replaced either; remove it")

    def put_in_place(self):
        """The one step; the caller has made signals unable to stop it (processes)."""
        os.chmod(self.path, 0o755)
        self.refuse_symlinked_target()  # again: one may have been planted meanwhile
        try:
            renameat2(self.path, self.target,
                      RENAME_EXCHANGE if os.path.lexists(self.target) else RENAME_NOREPLACE)
        except OSError as error:
            raise Failed(f"{self.who}: cannot put {self.path} at {self.target}: "
                         f"{error.strerror}") from None
        shutil.rmtree(self.path, ignore_errors=True)  # the old folder, or nothing
        self.path = None

    def remove(self):
        if self.path is not None:
            shutil.rmtree(self.path, ignore_errors=True)
            self.path = None
