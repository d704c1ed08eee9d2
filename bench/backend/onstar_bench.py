"""Reads a generated OnStar GPS-fix export of N fixes through the OnStar
parser's own reader and writes the parse result, and compares it with a plain
script doing the same with Python's csv module, sqlite3 executemany and json
(see bench_common.csv_records_reference): each fix a JSON payload of its cells
with its time in UTC and its ignition cycle as its bucket, stored in a record
table in transactions of 20,000 rows and written as a JSON list to a file.

    /usr/bin/python3 bench/backend/onstar_bench.py [--fixes N] [--keep DIR]

N is 1,000,000 unless given. Every load is a child process, so each one's peak
resident memory is its own. Ours also groups the fixes into trips numbered in
time order with their distances, names each fix's trip, and writes the result
with its location records, which are spooled rather than held.
"""

from __future__ import annotations

import argparse

from bench_common import compare_scripts, csv_records_reference, fixture, work_folder

OURS = r"""
import sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from zarvo_backend.events import Progress, write_json
from zarvo_backend.inputs import Entry
from zarvo_backend.parsers.onstar.parser import ExportReader
source, target = sys.argv[2:4]
entry = Entry(name=Path(source).name, size=Path(source).stat().st_size, local_path=source,
              _opener=lambda: open(source, "rb"))
Path(target).mkdir(parents=True, exist_ok=True)
(profile,) = ExportReader([entry], "", Path(target), Progress(), "bench").run().profiles
with open(Path(target) / "result.json", "w", encoding="utf-8") as out:
    write_json(profile, out)
print(len(profile["location_records"]))
"""

REFERENCE = csv_records_reference("records", "timestamp", "vehicleVix", result_file=True)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixes", type=int, default=1_000_000)
    with work_folder(parser, "a folder to keep the input, the result and the store in", "zarvo-onstar-bench-") as (
        args,
        work,
    ):
        onstar_return = fixture("onstar_return")
        source = onstar_return.export_file(work / "gps_fixes.csv", args.fixes)
        compare_scripts(
            f"OnStar GPS-fix export: {args.fixes} fixes", args.fixes, OURS, REFERENCE, source, work, "OnStar parser"
        )


if __name__ == "__main__":
    main()
