"""Starts `zarvo call` N times against starting Python N times, and prints
the processor and wall time of one start of each and their ratio.

    python3 bench/startup/call_start.py ZARVO [--starts N]

N is 200 unless given. The call is one cheap command (`path_exists` of an
empty path), so what is measured is the program's start: loading its
libraries, the sanitizers' set-up in a test build, and the dispatcher. The
reference is `python3 -S -c pass` (no site packages), on the same machine in
the same moments: the two alternate, start by start, so a load that comes and
goes weighs on both alike. Medians are printed, as a few starts on a busy
machine wait long for a core.
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import tempfile
import time


def one_start(command: list[str], env: dict[str, str]) -> tuple[float, float]:
    """Wall and processor seconds of one run of the command, which must succeed."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    errors = process.stderr.read()
    _pid, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{command[0]} failed: {errors.decode(errors='replace')[-2000:]}")
    return wall, usage.ru_utime + usage.ru_stime


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("zarvo")
    parser.add_argument("--starts", type=int, default=200)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, ZARVO_TEST_DATA_ROOT=os.path.join(work, "data"), HOME=work)
        ours_command = [os.path.abspath(args.zarvo), "call", "path_exists", '{"path":""}']
        reference_command = ["python3", "-S", "-c", "pass"]
        ours, reference = [], []
        for _ in range(args.starts):
            ours.append(one_start(ours_command, env))
            reference.append(one_start(reference_command, env))

    print(f"{args.starts} starts each, medians of one start:")
    for name, runs in (("zarvo call", ours), ("python3 -S -c pass", reference)):
        wall = statistics.median(run[0] for run in runs)
        cpu = statistics.median(run[1] for run in runs)
        print(f"  {name:<20} {cpu * 1000:8.1f} ms processor, {wall * 1000:8.1f} ms wall")
    for what, index in (("processor", 1), ("wall", 0)):
        ratio = statistics.median(run[index] for run in ours) / statistics.median(run[index] for run in reference)
        print(f"  ratio ({what}): {ratio:.1f}")


if __name__ == "__main__":
    main()
