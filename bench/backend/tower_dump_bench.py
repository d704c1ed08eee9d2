"""Reads a generated AT&T tower dump of N rows in CSV into a tower-dump store
through the --tower-dump read, and compares it with a plain load of the same
rows into the same schema: Python's csv module and sqlite3 executemany of
each row's record, its cell and the cells the carrier wrote (the JSON object
by column that ours keeps of every record for an export in the carrier's
layout, the same bytes), in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/tower_dump_bench.py [--rows N] [--keep DIR]

N is 5,000,000 unless given. Both loads are child processes, so each one's
peak resident memory is its own. The reference takes the cells as written and
the device as the originating number; ours also finds the report by its
title and header, reads every time in the zone the header states, turns
every identifier into its digits, parses each cell, keys each device by its
number or IMSI, digests the file, ties IMSIs to numbers and keeps the
store's indexes current.
"""

from __future__ import annotations

import argparse
from pathlib import Path

from bench_common import BACKEND, compare_scripts, work_folder

OURS = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from cellular.tower_dump import run_request
source, target = sys.argv[2:4]
Path(target).mkdir(parents=True, exist_ok=True)
request = Path(target) / "request.json"
request.write_text(json.dumps({"action": "read", "store": str(Path(target) / "store.sqlite"), "paths": [source]}))
class Quiet:
    def write(self, text): pass
    def flush(self): pass
answer = run_request(str(request), Quiet())
assert not answer["skipped"], answer["skipped"]
print(answer["read"][0]["records"])
"""

REFERENCE = r"""
import csv, json, sqlite3, sys
sys.path.insert(0, BACKEND_FOLDER)
from zarvo_backend.stores import schema_statements
source, target = sys.argv[1:3]
store = sqlite3.connect(target, isolation_level=None)
store.execute("PRAGMA journal_mode=OFF"); store.execute("PRAGMA synchronous=OFF")
tables, indexes = schema_statements("tower_dump")
for statement in tables + indexes:
    store.execute(statement)
store.execute("INSERT INTO files (id, name) VALUES (1, 'dump.csv')")
insert = ("INSERT INTO records (id, section_id, file_id, device, kind, carrier, event, number, imsi, imei,"
          " associate, at_utc, duration_s, line) VALUES (?, 1, 1, ?, 'tower', 'att', ?, ?, ?, ?, ?, ?, ?, ?)")
use = "INSERT INTO uses (record_id, ord, cell, tech) VALUES (?, 0, ?, ?)"
written = "INSERT INTO source_cells (record_id, cells) VALUES (?, ?)"
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
# The filled cells a record keeps as written, by column, in the order ours keeps them.
kept = (("item", 0), ("duration", 3), ("from", 4), ("to", 5), ("imsi", 7), ("imei", 6), ("call_type", 8),
        ("first_cell", 9), ("network", 10))
with open(source, newline="", encoding="utf-8") as stream:
    reader = csv.reader(stream)
    for cells in reader:
        if cells and cells[0] == "Item":
            break
    records, uses, sources, count = [], [], [], 0
    store.execute("BEGIN")
    for line, cells in enumerate(reader, 5):
        count += 1
        item, date, time, duration, caller, callee, imei, imsi, kind, cell, tech = cells
        month, day, year = date.split("/")
        records.append((count, caller or None, kind, caller or None, imsi or None, imei or None, callee or None,
                        f"{year}-{month}-{day}T{time}Z", int(duration), line))
        uses.append((count, cell, tech))
        sources.append((count, encode({name: cells[index] for name, index in kept if cells[index]})))
        if len(records) == 20000:
            store.executemany(insert, records); store.executemany(use, uses); store.executemany(written, sources)
            store.execute("COMMIT"); store.execute("BEGIN")
            records, uses, sources = [], [], []
    store.executemany(insert, records); store.executemany(use, uses); store.executemany(written, sources)
    store.execute("COMMIT")
print(store.execute("SELECT COUNT(*) FROM records").fetchone()[0])
"""

_TYPES = ("MO", "MT", "SMSMO", "SMSMT", "DATA")


def write_dump(path: Path, rows: int) -> None:
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(
            "AT&T Tower Dump\nDate Range:,01/01/2024 - 01/28/2024\n"
            "Item,Conn. Date,Conn. Time (UTC),ET,Originating Number,Terminating Number,IMEI,IMSI,CT,"
            "First Cell,Technology\n"
        )
        for number in range(rows):
            second = number % 86400
            device = number % 50_000
            # One row in ten gives the IMSI alone, for the store to tie to its number.
            caller = "" if number % 10 == 0 else f"1555{device:07d}"
            out.write(
                f"{number + 1},01/{1 + number // 86400 % 28:02d}/2024,{second // 3600:02d}:"
                f"{second // 60 % 60:02d}:{second % 60:02d},{number % 600},{caller},1555{number % 7919:07d},"
                f"35{device:013d},310410{device:09d},{_TYPES[number % 5]},310410-03071-{number % 4096:09d},"
                "LTE\n"
            )


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=5_000_000)
    with work_folder(parser, "a folder to keep the dump and the stores in", "zarvo-tower-dump-bench-") as (args, work):
        source = work / "dump.csv"
        write_dump(source, args.rows)
        compare_scripts(
            f"rows: {args.rows}",
            args.rows,
            OURS,
            REFERENCE.replace("BACKEND_FOLDER", repr(str(BACKEND))),
            source,
            work,
            "tower-dump read",
            reference_label="csv + sqlite3 executemany:",
            indent="",
        )


if __name__ == "__main__":
    main()
