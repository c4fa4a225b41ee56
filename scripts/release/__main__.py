"""The release program: what `make repository` runs (and, in time, every step of a
release).

Usage: python3 scripts/release COMMAND [ARGUMENT...]
  repository [PACKAGES [REPOSITORY]]  the signed apt and RPM repositories of the packages in
                                      PACKAGES (default build/packages) in REPOSITORY
                                      (default build/repository): repository.py

Settings come from the environment (RELEASING.md lists them). Every run ends through one
cleanup, whatever ends it, with one of the statuses in failures.py:
  0  done; also when a signal comes once the new tree is in place (make, if the signal
     reached it too, reports the signal all the same)
  1  a tool failed at its work, in its own words
  2  the program was called wrongly
  3  a tool is missing: the line names its Debian package
  4  a setting, a key or a file was refused: the line names it and says why
  129, 130, 143  a hang-up, an interrupt or a termination before the new tree was in place:
     the target is as it was"""

import os
import pathlib
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources

import failures  # noqa: E402
import processes  # noqa: E402
import repository  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
COMMANDS = {"repository": repository.make}


def main(arguments):
    if not arguments or arguments[0] not in COMMANDS:
        print(f"usage: {sys.argv[0]} {'|'.join(COMMANDS)} [ARGUMENT...]", file=sys.stderr)
        return failures.USAGE
    os.umask(0o022)
    processes.stop_on_signals()
    cleanup = []
    status = failures.SUCCESS
    try:
        COMMANDS[arguments[0]](ROOT, arguments[1:], cleanup)
    except failures.Ending as ending:
        print(ending.message, file=sys.stderr)
        status = ending.status
    except failures.Signalled as signalled:
        status = signalled.status
    finally:
        processes.ignore_signals()  # the cleanup itself is not cut short
        for step in reversed(cleanup):
            step()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
