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
from pathlib import Path

from bench_common import SQLITE_STORE, compare_scripts, work_folder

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

REFERENCE = (
    SQLITE_STORE
    + r"""
import csv, json, sys
source, target = sys.argv[1:3]
def records(reader, header):
    for cells in reader:
        row = dict(zip(header, cells))
        yield ("", row["Record"], row["Start (UTC)"], json.dumps(row, separators=(",", ":")))
with open(source, newline="", encoding="utf-8") as stream:
    reader = csv.reader(stream)
    header = next(reader)
    load_rows(target, "records", ("bucket", "identity", "sort_key", "payload"), records(reader, header))
"""
)


def write_csv(path: Path, rows: int) -> None:
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("Record,Start (UTC),From,To,Duration,Cell\n")
        for number in range(rows):
            second = number % 86400
            out.write(
                f"{number},2024-01-{1 + number // 86400 % 28:02d} {second // 3600:02d}:{second // 60 % 60:02d}:"
                f"{second % 60:02d},+1555010{number % 10000:04d},+1555020{number % 7919:04d},"
                f"{number % 600},310-410-{number % 65535}-{number % 255}\n"
            )


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=5_000_000)
    with work_folder(parser, "a folder to keep the CSV and the stores in", "zarvo-csv-bench-") as (args, work):
        source = work / "calls.csv"
        write_csv(source, args.rows)
        compare_scripts(
            f"rows: {args.rows}",
            args.rows,
            OURS,
            REFERENCE,
            source,
            work,
            "shared reader and writer",
            reference_label="csv + sqlite3 executemany:",
            indent="",
        )


if __name__ == "__main__":
    main()
