"""Puts folder NEW at PLACE in one step, with renameat2(2): where PLACE is a folder, the two
are exchanged (NEW's path then holds what PLACE held), so that PLACE is at every moment
either the old folder or the new one, whole; where nothing is at PLACE, NEW is renamed there,
and the rename fails if something appeared there meanwhile. A symlink at PLACE is
exchanged as a name, never followed. Exit 0, or 1 with the system's reason.
Usage: exchange_folders.py NEW PLACE"""

import ctypes
import os
import sys

RENAME_NOREPLACE = 1
RENAME_EXCHANGE = 2
AT_FDCWD = -100


def renameat2(source, target, flags):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.renameat2(AT_FDCWD, os.fsencode(source), AT_FDCWD, os.fsencode(target), flags) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error), target)


def main():
    new, place = sys.argv[1], sys.argv[2]
    try:
        renameat2(new, place, RENAME_EXCHANGE if os.path.lexists(place) else RENAME_NOREPLACE)
    except OSError as error:
        sys.exit(f"cannot put {new} at {place}: {error.strerror}")


if __name__ == "__main__":
    main()
