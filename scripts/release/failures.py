"""How a run of the release program ends: one table of exit statuses, and the exceptions
that end a run with each. Every refusal is one line that names the setting or the file and
says why; nothing ends in a traceback."""

import shutil
import sys

# The exit statuses, as the Makefile's targets pass them on.
SUCCESS = 0  # done; also when a signal comes once the new folder is in place
FAILED = 1  # a tool failed at its work (its own words are shown)
USAGE = 2  # the program was called wrongly
MISSING_TOOL = 3  # a tool is missing: its Debian package is named
REFUSED = 4  # a setting, a key or a file was refused, and why is said
SIGNALLED = {1: 129, 2: 130, 15: 143}  # HUP, INT, TERM before the new folder is in place


class Ending(Exception):
    """Ends the run with `status`, saying `message` (one line) on standard error."""

    status = FAILED

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class Failed(Ending):
    status = FAILED


class Usage(Ending):
    status = USAGE


class MissingTool(Ending):
    status = MISSING_TOOL


class Refused(Ending):
    status = REFUSED


class Signalled(Exception):
    """A hang-up, an interrupt or a termination arrived: the run stops where it is."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number
        self.status = SIGNALLED.get(number, 128 + number)


def need(command, package, who):
    """The path of `command`, or the run stops naming the Debian package that has it."""
    found = shutil.which(command)
    if not found:
        raise MissingTool(f"{who}: {command} is missing (Debian: sudo apt-get install {package})")
    return found


def run_to_end(command, root, arguments, stop_on_signals, ignore_signals):
    """Runs `command(root, arguments, cleanup)` and returns its status: every ending goes
    through the one cleanup (the steps `command` put in `cleanup`, last first), which no
    signal cuts short."""
    stop_on_signals()
    cleanup = []
    status = SUCCESS
    try:
        command(root, arguments, cleanup)
    except Ending as ending:
        if ending.message:
            print(ending.message, file=sys.stderr)
        status = ending.status
    except Signalled as signalled:
        status = signalled.status
    except OSError as error:  # a file the run could not read or write: named, in one line
        where = f"{error.filename}: " if error.filename else ""
        print(f"release: {where}{error.strerror or error}", file=sys.stderr)
        status = FAILED
    finally:
        ignore_signals()
        for step in reversed(cleanup):
            step()
    return status
