"""Loads a generated CSV of N call rows into a record store through the back
end's shared CSV reader and profile writer, and compares it with a plain load
of the same rows: Python's csv module and sqlite3 executemany into a table of
the same columns, in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/csv_store_bench.py [--rows N] [--keep DIR]

N is 5,000,000 unless given. Both loads are child processes, so each one's
peak resident memory is its own. Both store each row as its JSON payload with
a bucket, an identity and a sort key; the reference neither sniffs the file
nor joins repeated rows.
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BACKEND = ROOT / "resources" / "backend"

OURS = r"""
import sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from zarvo_backend import timeutil
from zarvo_backend.profile import ProfileWriter
from zarvo_backend.readers.csvtable import csv_rows
source, target = sys.argv[2:4]
profile = ProfileWriter(Path(target), "att", "bench", "att:bench")
records = profile.list_field("cell_events")
with open(source, "rb") as stream:
    for row in csv_rows(stream):
        members, moment = timeutil.row_time(row.values["Start (UTC)"], header="Start (UTC)")
        payload = {**row.values, **members}
        records.add(payload, identity=row.values["Record"], sort_key=timeutil.sort_key(moment))
entry = profile.finish_entry({}, message_store="", message_sample="", media_sample="")
print(entry["cell_events_store"]["count"])
"""

REFERENCE = r"""
import csv, json, sqlite3, sys
source, target = sys.argv[1:3]
store = sqlite3.connect(target, isolation_level=None)
store.execute("PRAGMA journal_mode=OFF"); store.execute("PRAGMA synchronous=OFF")
store.execute("CREATE TABLE records(row_id INTEGER PRIMARY KEY, bucket TEXT, identity TEXT, sort_key TEXT, payload TEXT)")
insert = "INSERT INTO records(bucket, identity, sort_key, payload) VALUES (?,?,?,?)"
with open(source, newline="", encoding="utf-8") as stream:
    reader = csv.reader(stream)
    header = next(reader)
    batch = []
    store.execute("BEGIN")
    for cells in reader:
        row = dict(zip(header, cells))
        batch.append(("", row["Record"], row["Start (UTC)"], json.dumps(row, separators=(",", ":"))))
        if len(batch) == 20000:
            store.executemany(insert, batch)
            store.execute("COMMIT"); store.execute("BEGIN")
            batch = []
    store.executemany(insert, batch)
    store.execute("COMMIT")
print(store.execute("SELECT COUNT(*) FROM records").fetchone()[0])
"""


def write_csv(path: Path, rows: int) -> None:
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("Record,Start (UTC),From,To,Duration,Cell\n")
        for number in range(rows):
            second = number % 86400
            out.write(f"{number},2024-01-{1 + number // 86400 % 28:02d} {second // 3600:02d}:{second // 60 % 60:02d}:"
                      f"{second % 60:02d},+1555010{number % 10000:04d},+1555020{number % 7919:04d},"
                      f"{number % 600},310-410-{number % 65535}-{number % 255}\n")


def run_child(command: list[str]) -> tuple[float, int, int]:
    """Seconds, the count the load printed, and its peak resident memory (KiB)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output = process.stdout.read()
    errors = process.stderr.read()
    _pid, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"a load failed: {errors.decode(errors='replace')[-2000:]}")
    return elapsed, int(output.decode().strip().splitlines()[-1]), usage.ru_maxrss


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=5_000_000)
    parser.add_argument("--keep", help="a folder to keep the CSV and the stores in")
    args = parser.parse_args()
    work = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix="zarvo-csv-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    try:
        source = work / "calls.csv"
        write_csv(source, args.rows)
        python = sys.executable
        ours_time, ours_count, ours_peak = run_child([python, "-c", OURS, str(BACKEND), str(source), str(work / "ours")])
        ref_time, ref_count, ref_peak = run_child([python, "-c", REFERENCE, str(source), str(work / "reference.sqlite")])
        assert ours_count == ref_count == args.rows, (ours_count, ref_count)
        print(f"rows: {args.rows}")
        print(f"shared reader and writer: {args.rows / ours_time:,.0f} rows/s ({ours_time:.2f} s), "
              f"peak memory {ours_peak} KiB")
        print(f"csv + sqlite3 executemany: {args.rows / ref_time:,.0f} rows/s ({ref_time:.2f} s), "
              f"peak memory {ref_peak} KiB")
        print(f"ratio (reference time / ours): {ref_time / ours_time:.2f}")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
