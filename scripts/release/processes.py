"""The tools the release program runs. Each runs in a session and process group of its own,
and a hang-up, an interrupt or a termination that reaches this program is passed on to that
whole group (the tool and whatever it started) before the run ends, so that a signal to the
run reaches every child, a time-stamp wait included, whether it was sent to this process
alone or to its group. A time limit is kept here, never by a `timeout` process, and ends
the tool's whole group too. Without a controlling terminal no tool can stop the run waiting
on a prompt of its own (OpenSSL's, say, which reads /dev/tty); gpg-agent still asks for a
passphrase at the caller's terminal, named in GPG_TTY. The tools' words are read in the C
locale, whatever the caller's (LANGUAGE would translate them even there)."""

import contextlib
import os
import shutil
import signal
import subprocess
import tempfile

from failures import Failed, Signalled

TOOL_ENVIRONMENT = {"LC_ALL": "C", "TZ": "UTC"}
STOPPING = (signal.SIGHUP, signal.SIGINT, signal.SIGTERM)


class TimedOut(Exception):
    def __init__(self, command, seconds):
        super().__init__(command)
        self.command = command
        self.seconds = seconds


def environment(extra=None):
    result = {name: value for name, value in os.environ.items() if name != "LANGUAGE"}
    result.update(TOOL_ENVIRONMENT)
    if "GPG_TTY" not in result and os.isatty(0):
        result["GPG_TTY"] = os.ttyname(0)
    result.update(extra or {})
    return result


def end_group(process, number):
    """Sends signal `number` to the tool's group; what is left a few seconds later is killed."""
    try:
        os.killpg(process.pid, number)
    except ProcessLookupError:
        return
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def run(command, *, cwd=None, extra_environment=None, input_bytes=None, timeout=None,
        stdout=subprocess.PIPE, check=True, who=None, stderr=subprocess.PIPE):
    """Runs `command`; returns the CompletedProcess (stdout and stderr as bytes, unless
    given files). With `check`, a non-zero exit stops the run with the tool's own words."""
    process = subprocess.Popen(
        command, cwd=cwd, env=environment(extra_environment), stdout=stdout, stderr=stderr,
        stdin=subprocess.PIPE if input_bytes is not None else subprocess.DEVNULL,
        start_new_session=True)
    try:
        output, errors = process.communicate(input_bytes, timeout=timeout)
    except subprocess.TimeoutExpired:
        end_group(process, signal.SIGTERM)
        raise TimedOut(command, timeout) from None
    except Signalled as signalled:
        end_group(process, signalled.number)
        raise
    except BaseException:
        end_group(process, signal.SIGKILL)
        raise
    result = subprocess.CompletedProcess(command, process.returncode, output, errors)
    if check and result.returncode != 0:
        words = (result.stderr or b"").decode(errors="replace").strip()
        raise Failed(f"{who or os.path.basename(command[0])}: {' '.join(command[:2])} "
                     f"failed (exit {result.returncode}){': ' + words if words else ''}")
    return result


def source_date_epoch(root, who):
    """The one time every file carries (scripts/source_date_epoch.sh), in SOURCE_DATE_EPOCH
    for every tool run from here on."""
    said = run([str(root / "scripts/source_date_epoch.sh")], who=who).stdout.decode().strip()
    os.environ["SOURCE_DATE_EPOCH"] = said
    return int(said)


def stop_on_signals():
    """A hang-up, an interrupt or a termination ends the run through its one cleanup."""
    def stop(number, _frame):
        raise Signalled(number)
    for number in STOPPING:
        signal.signal(number, stop)


def ignore_signals():
    """From the moment the new folder starts to go in place: nothing can stop it half-way."""
    for number in STOPPING:
        signal.signal(number, signal.SIG_IGN)


@contextlib.contextmanager
def signals_held():
    """Holds HUP, INT and TERM back for a moment (they come once it is over), so that a
    folder made and the cleanup step that removes it are never parted by a signal."""
    previous = signal.pthread_sigmask(signal.SIG_BLOCK, STOPPING)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, previous)


def made_folder(cleanup, **where):
    """A new private folder (tempfile.mkdtemp's `where`), removed by the run's cleanup."""
    with signals_held():
        folder = tempfile.mkdtemp(**where)
        cleanup.append(lambda: shutil.rmtree(folder, ignore_errors=True))
    return folder
