"""Workbooks that inflate far past their size, read as tower dumps and inside
a carrier return and an Apple return by the back end in a child process of
the test, whose peak memory the test takes from the kernel: each is read row
by row within the bound, or refused in words, and the return's other files
are read."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import threading

import pytest

import apple_return
import carrier_returns
import workbook_bombs
from conftest import BACKEND, BRIDGE, PARSE_FLAGS, PYTHON, read_counts, run_bridge, unread_reasons

PEAK_BOUND_KB = 256 * 1024
REFUSED = (
    "it could not be read: its part xl/worksheets/sheet1.xml inflates 229 times over, to 257 MiB: it is no "
    "table a reader can take"
)
# bomb: the tower-dump records read from it, or None when it is refused
BOMBS = {
    "sparse": 2,
    "wide": workbook_bombs.WIDE_ROWS,
    "strings": 1,
    "packed": None,
    "empty": 2,
    "full": workbook_bombs.SHEET_ROWS - len(workbook_bombs.TOWER_DUMP.head),
    "styles": 2,
}
# bomb: the iCloud log records read from it as an Apple return's iCloud log workbook
APPLE_BOMBS = {"strings": 1, "empty": 2, "full": workbook_bombs.SHEET_ROWS - len(workbook_bombs.ICLOUD_LOGS.head)}
ICLOUD_LOGS = f"{apple_return.PRODUCTION}/LOG/{apple_return.DSID}_iCloudLogs.xlsx"
APPLE_FLAGS = [*PARSE_FLAGS, f"--zip-password={apple_return.PASSWORD}"]


@pytest.fixture(scope="module")
def bombs(tmp_path_factory):
    return workbook_bombs.build(tmp_path_factory.mktemp("bombs"))


def bridge_peak(args, folder) -> tuple[dict, int]:
    """The back end's answer to `args`, and its peak resident memory in KiB."""
    environment = {key: value for key, value in os.environ.items() if not key.startswith("ZARVO_")}
    environment["ZARVO_STORE_DIR"] = str(folder / "run")
    with open(folder / "answer.jsonl", "w+") as out:
        child = subprocess.Popen(
            [PYTHON, str(BRIDGE), *map(str, args)], stdout=out, stderr=subprocess.DEVNULL, env=environment
        )
        # A reading that never ends fails the test instead of holding it.
        stop = threading.Timer(300, child.kill)
        stop.start()
        try:
            _, status, usage = os.wait4(child.pid, 0)
        finally:
            stop.cancel()
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        lines = [line for line in out.read().splitlines() if line.strip()]
    assert child.returncode == 0
    return json.loads(lines[-1]), usage.ru_maxrss


@pytest.mark.parametrize("bomb", BOMBS)
def test_a_workbook_bomb_read_as_a_tower_dump_stays_within_the_memory_bound(tmp_path, bombs, bomb):
    request = tmp_path / "request.json"
    request.write_text(
        json.dumps({"action": "read", "store": str(tmp_path / "dump.sqlite"), "paths": [str(bombs[bomb])]})
    )
    answer, peak = bridge_peak(["--tower-dump", request], tmp_path)
    assert peak < PEAK_BOUND_KB, f"{peak // 1024} MiB"
    if BOMBS[bomb] is None:
        assert answer["skipped"] == [{"file": bombs[bomb].name, "why": REFUSED}]
    else:
        assert answer["skipped"] == [] and answer["totals"]["records"] == BOMBS[bomb]


@pytest.mark.parametrize("bomb", BOMBS)
def test_a_workbook_bomb_in_a_carrier_return_costs_the_return_nothing_else(tmp_path, bombs, bomb):
    intact = carrier_returns.build_production(tmp_path / "intact")
    folder = carrier_returns.build_production(tmp_path / "in")
    shutil.copy(bombs[bomb], folder)
    answer, peak = bridge_peak([folder, *PARSE_FLAGS], tmp_path)
    assert peak < PEAK_BOUND_KB, f"{peak // 1024} MiB"
    assert answer["ok"] is True
    before = read_counts(run_bridge([intact, *PARSE_FLAGS], store_dir=tmp_path / "intact-run").result)
    after = read_counts(answer)
    (key,) = before
    if BOMBS[bomb] is None:
        assert after == before
        assert unread_reasons(answer) == {
            str(folder / bombs[bomb].name): f"cannot be read: {REFUSED.removeprefix('it could not be read: ')}"
        }
    else:
        # The dump's records join the return's own.
        assert after[key]["cell_events_store"] == before[key]["cell_events_store"] + BOMBS[bomb]


@pytest.fixture(scope="module")
def intact_apple_counts(tmp_path_factory):
    folder = tmp_path_factory.mktemp("apple")
    run = run_bridge([apple_return.build_production(folder / "in"), *APPLE_FLAGS], store_dir=folder / "run")
    return read_counts(run.result)


@pytest.mark.parametrize("bomb", APPLE_BOMBS)
def test_a_workbook_bomb_in_an_apple_return_costs_the_return_nothing_else(tmp_path, intact_apple_counts, bomb):
    root = apple_return.build_production(tmp_path / "in")
    workbook_bombs.BOMBS[bomb](root / ICLOUD_LOGS, workbook_bombs.ICLOUD_LOGS)
    answer, peak = bridge_peak([root, *APPLE_FLAGS], tmp_path)
    assert peak < PEAK_BOUND_KB, f"{peak // 1024} MiB"
    assert answer["ok"] is True
    # The bomb's records are the iCloud logs, and IP log rows too (one for each time and address); all else
    # is as the sound production reads.
    (key,) = intact_apple_counts
    after = read_counts(answer)[key]
    assert after["apple_icloud_logs_store"] == APPLE_BOMBS[bomb]
    fed = {"apple_icloud_logs_store", "apple_icloud_logs", "ip_log_store", "ip_logs"}
    assert {name: count for name, count in after.items() if name not in fed} == {
        name: count for name, count in intact_apple_counts[key].items() if name not in fed
    }


# Prints the CPU seconds the workbook at argv[2] takes to open, which reads its shared strings.
_OPENING_TIME = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
from zarvo_backend.readers.workbook import open_xlsx, sheet_names
with open(sys.argv[2], "rb") as stream:
    sheet_names(stream, "xlsx")  # what the reading imports is loaded before it is timed
    start = time.process_time()
    open_xlsx(stream).close()
    print(time.process_time() - start)
"""


def test_shared_strings_are_gathered_in_time_in_step_with_their_count(tmp_path):
    paths = {
        count: workbook_bombs.strings(tmp_path / f"strings-{count}.xlsx", count=count)
        for count in (1_000_000, 4_000_000)
    }
    # Each the least of three openings taken in turn, so that what else the machine does at one moment (its caches
    # shared with a busy neighbour) weighs on neither alone.
    seconds = {count: float("inf") for count in paths}
    for _ in range(3):
        for count, path in paths.items():
            opened = subprocess.run(
                [PYTHON, "-c", _OPENING_TIME, str(BACKEND), str(path)],
                capture_output=True,
                text=True,
                timeout=300,
                check=True,
            )
            seconds[count] = min(seconds[count], float(opened.stdout))
    # Four times the strings take about four times as long; gathered in time growing with their square, sixteen.
    assert seconds[4_000_000] < 5 * seconds[1_000_000], seconds
