"""Times whole runs side by side: each row alternates its commands, takes the median of each,
and prints their ratio. Called by bench/measure.sh, which builds the programs and the files."""

import argparse
import os
import shutil
import statistics
import subprocess
import time

# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
os.environ["LC_ALL"] = "C.UTF-8"
os.environ.pop("LANGUAGE", None)


def run_once(command, stdin_path=None, stdin_bytes=None, env=None):
    """Wall seconds of one run of `command` (a list, or a shell line)."""
    shell = isinstance(command, str)
    start = time.perf_counter()
    if stdin_bytes is not None:
        process = subprocess.Popen(command, shell=shell, stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, env=env)
        process.stdin.write(stdin_bytes)
        process.stdin.close()
    else:
        with open(stdin_path, "rb") if stdin_path else open(os.devnull, "rb") as stdin:
            process = subprocess.Popen(command, shell=shell, stdin=stdin,
                                       stdout=subprocess.DEVNULL, env=env)
    _, status = os.waitpid(process.pid, 0)
    elapsed = time.perf_counter() - start
    exit_code = os.waitstatus_to_exitcode(status)
    if exit_code != 0:
        raise SystemExit(f"{command} failed with {exit_code}")
    return elapsed


def medians(commands, runs):
    """Median wall time of each command, the commands taking turns, in alternating order
    (whichever runs first in a round is slower, the machine's caches being as they are)."""
    times = [[] for _ in commands]
    order = list(range(len(commands)))
    for _ in range(runs):
        for i in order:
            command, kwargs = commands[i]
            times[i].append(run_once(command, **kwargs))
        order.reverse()
    return [statistics.median(t) for t in times]


def peak_kib(command, stdin_path):
    """Peak resident memory of one run, as /usr/bin/time reports it."""
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                check=True)
    return int(result.stderr.split()[-1])


def instructions(command, stdin_path):
    """Instructions of one run under callgrind, which counts the same however busy the machine."""
    if not shutil.which("valgrind"):
        return None
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                 *command], stdin=stdin, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, check=True)
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    return None


def row(what, ours, yardstick, note=""):
    ms = lambda t: f"{t * 1000:9.2f} ms"
    print(f"{what:<52} {ms(ours)} against {ms(yardstick)}  {ours / yardstick:5.2f}x {note}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--size", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--windows")
    parser.add_argument("--windows-reference")
    parser.add_argument("--start-runs", type=int, default=1000)
    parser.add_argument("--giant-runs", type=int, default=11)
    args = parser.parse_args()
    out, size = args.out, args.size
    program = os.path.abspath(args.program)
    tiny = f"{out}/tiny.txt"
    files = {name: f"{out}/{name}-{size}.txt"
             for name in ("spaces", "zeros", "exponent", "exponent-zeros")}
    peaks = {}

    print(f"Medians of alternating runs; giant files of {size} MiB, in the page cache.")
    ours, ref = medians(
        [([program], {"stdin_bytes": b"5 3\n"}), ([args.reference], {"stdin_bytes": b"5 3\n"})],
        args.start_runs)
    peaks["tiny input"] = peak_kib([program], tiny)
    ours_i, ref_i = instructions([program], tiny), instructions([args.reference], tiny)
    note = f"({ours_i / 1000:.0f} k instructions against {ref_i / 1000:.0f} k: " \
           f"{ours_i / ref_i:.2f}x)" if ours_i and ref_i else ""
    row("start: 5 3 on a pipe, against plain C", ours, ref, note)

    for name, label in (("spaces", "white space"), ("zeros", "number with a run of zeros"),
                        ("exponent", "0.000...0001e<n>"), ("exponent-zeros", "1e000...0001")):
        path = files[name]
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # into the cache
        ours, wc = medians(
            [([program], {"stdin_path": path}), (["wc", "-l"], {"stdin_path": path})],
            args.giant_runs)
        peaks[label] = peak_kib([program], path)
        row(f"{label}, from a file, against wc -l", ours, wc)
        ours, wc = medians(
            [(f"cat '{path}' | '{program}'", {}), (f"cat '{path}' | wc -l", {})], args.giant_runs)
        row(f"{label}, through a pipe, against cat | wc -l", ours, wc)
    floor = medians([(["cat", files["spaces"]], {}), (["wc", "-l"], {"stdin_path": files["spaces"]})],
                       args.giant_runs)
    row("the floor: cat FILE >/dev/null, against wc -l", floor[0], floor[1])

    if args.windows:
        prefix = os.path.abspath(f"{out}/wine-prefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d")
        # Wine with a fixed address-space layout: with randomization, one start in about
        # 3000 fails at once ("failed to map the shared user data").
        if not os.path.exists(f"{prefix}/system.reg"):
            subprocess.run(["setarch", "-R", "wineboot", "--init"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server = subprocess.Popen(["wineserver", "--persistent", "--foreground"], env=env)
        try:
            wine = lambda exe: (["setarch", "-R", "wine", os.path.abspath(exe)],
                                {"stdin_path": files["spaces"], "env": env})
            ours, wc, scanf = medians(
                [wine(args.windows), (["wc", "-l"], {"stdin_path": files["spaces"]}),
                 wine(args.windows_reference)], 3)
            row("Windows under Wine: white space, against wc -l", ours, wc)
            row("Windows under Wine: against C with scanf", ours, scanf)
        finally:
            subprocess.run(["wineserver", "--kill"], env=env)
            server.wait()

    tiny_peak = peaks["tiny input"]
    print("peak memory: " + ", ".join(f"{k} {v} KiB" for k, v in peaks.items()) +
          f"; at most {max(peaks.values()) - tiny_peak} KiB above the tiny input")


if __name__ == "__main__":
    main()
