"""The tools the release program runs. Each runs in this program's process group, so that a
signal to the run reaches it too, and a signal to this program alone ends it (the child is
killed as the exception leaves subprocess.run); a time limit is kept here, never by a
`timeout` process, which would move the tool into a process group of its own. The tools'
words are read in the C locale, whatever the caller's (LANGUAGE would translate them even
there)."""

import os
import signal
import subprocess

from failures import Failed, Signalled

TOOL_ENVIRONMENT = {"LC_ALL": "C", "TZ": "UTC"}


def environment(extra=None):
    result = {name: value for name, value in os.environ.items() if name != "LANGUAGE"}
    result.update(TOOL_ENVIRONMENT)
    result.update(extra or {})
    return result


def run(command, *, cwd=None, extra_environment=None, input_bytes=None, timeout=None,
        stdout=subprocess.PIPE, check=True, who=None):
    """Runs `command`; returns the CompletedProcess (stdout and stderr as bytes). With `check`,
    a non-zero exit stops the run with the tool's own words."""
    try:
        result = subprocess.run(command, cwd=cwd, env=environment(extra_environment),
                                input=input_bytes, stdout=stdout, stderr=subprocess.PIPE,
                                timeout=timeout, check=False,
                                stdin=None if input_bytes is not None else subprocess.DEVNULL)
    except subprocess.TimeoutExpired as expired:
        raise TimedOut(command, expired.timeout) from None
    if check and result.returncode != 0:
        words = (result.stderr or b"").decode(errors="replace").strip()
        raise Failed(f"{who or os.path.basename(command[0])}: {' '.join(command[:2])} "
                     f"failed (exit {result.returncode}){': ' + words if words else ''}")
    return result


class TimedOut(Exception):
    def __init__(self, command, seconds):
        super().__init__(command)
        self.command = command
        self.seconds = seconds


def stop_on_signals():
    """A hang-up, an interrupt or a termination ends the run through its one cleanup."""
    def stop(number, _frame):
        raise Signalled(number)
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(number, stop)


def ignore_signals():
    """From the moment the new folder starts to go in place: nothing can stop it half-way."""
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(number, signal.SIG_IGN)
