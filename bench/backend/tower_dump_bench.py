"""Reads a generated AT&T tower dump of N rows in CSV into a tower-dump store
through the --tower-dump read, and compares it with a plain load of the same
rows into the same schema: Python's csv module and sqlite3 executemany of
each row's record, its cell and the cells the carrier wrote (the JSON object
by column that ours keeps of every record for an export in the carrier's
layout, the same bytes), in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/tower_dump_bench.py [--rows N] [--keep DIR]

N is 5,000,000 unless given. Both loads are child processes, so each one's
peak resident memory is its own. Like ours, the reference digests the file,
keys each record's device by the party its call type names (or its IMSI
where it gives no number), writes its direction, its start and its end in
UTC, names its cell as the carrier's cell id with its technology as the
store names it, and ties each IMSI's records without a number to the one
number the others give it, with the store's indexes current; every table it
writes holds what ours does. Ours also finds the report by its title and
header, reads every time in the zone the header states, turns every
identifier into its digits, parses each cell and describes the store.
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
import csv, hashlib, json, sqlite3, sys
from datetime import datetime, timedelta
sys.path.insert(0, BACKEND_FOLDER)
from zarvo_backend.stores import schema_statements
source, target = sys.argv[1:3]
sha = hashlib.sha256()
with open(source, "rb") as stream:
    for block in iter(lambda: stream.read(1 << 20), b""):
        sha.update(block)
store = sqlite3.connect(target, isolation_level=None)
store.execute("PRAGMA journal_mode=OFF"); store.execute("PRAGMA synchronous=OFF")
tables, indexes = schema_statements("tower_dump")
for statement in tables + indexes:
    store.execute(statement)
store.execute("INSERT INTO files (id, name) VALUES (1, 'dump.csv')")
store.execute("INSERT INTO file_facts (file_id, size, sha256, path, carrier, kind, format, read_utc)"
              " VALUES (1, 0, ?, ?, 'att', 'tower', 'csv', '')", (sha.hexdigest(), source))
store.execute("INSERT INTO sections (id, file_id, carrier, kind, sheet, title) VALUES (1, 1, 'att', 'tower', '', '')")
insert = ("INSERT INTO records (id, section_id, file_id, device, device_from, kind, carrier, event, direction, number,"
          " imsi, imei, associate, at_utc, start_utc, end_utc, duration_s, line)"
          " VALUES (?, 1, 1, ?, ?, 'tower', 'att', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
use = "INSERT INTO uses (record_id, ord, cell, tech) VALUES (?, 0, ?, ?)"
written = "INSERT INTO source_cells (record_id, cells) VALUES (?, ?)"
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
# The filled cells a record keeps as written, by column, in the order ours keeps them.
kept = (("item", 0), ("duration", 3), ("from", 4), ("to", 5), ("imsi", 7), ("imei", 6), ("call_type", 8),
        ("first_cell", 9), ("network", 10))
directions = {"MO": "outgoing", "MT": "incoming", "SMSMO": "outgoing", "SMSMT": "incoming"}
techs = {"LTE": "4G", "UMTS": "3G", "GSM": "2G", "NR": "5G"}
with open(source, newline="", encoding="utf-8") as stream:
    reader = csv.reader(stream)
    for cells in reader:
        if cells and cells[0] == "Item":
            break
    records, uses, sources, count = [], [], [], 0
    store.execute("BEGIN")
    for line, cells in enumerate(reader, 4):
        count += 1
        item, date, time, duration, caller, callee, imei, imsi, kind, cell, tech = cells
        # The device is the party the call type names; a data session's is the originating number.
        direction = directions.get(kind)
        number, associate = (callee, caller) if direction == "incoming" else (caller, callee)
        if number:
            device, device_from = number, "number"
        else:
            device, device_from = f"imsi:{imsi}", "imsi-only"
        month, day, year = date.split("/")
        start = f"{year}-{month}-{day}T{time}"
        seconds = int(duration)
        end = (datetime.fromisoformat(start) + timedelta(seconds=seconds)).isoformat() + "Z" if seconds else None
        start += "Z"
        records.append((count, device, device_from, kind, direction, number or None, imsi or None, imei or None,
                        associate or None, start, start, end, seconds, line))
        uses.append((count, cell.rsplit("-", 1)[-1], techs.get(tech, tech)))
        sources.append((count, encode({name: cells[index] for name, index in kept if cells[index]})))
        if len(records) == 20000:
            store.executemany(insert, records); store.executemany(use, uses); store.executemany(written, sources)
            store.execute("COMMIT"); store.execute("BEGIN")
            records, uses, sources = [], [], []
    store.executemany(insert, records); store.executemany(use, uses); store.executemany(written, sources)
    store.execute("COMMIT")
# An IMSI given with one number alone ties its records that give none to that number.
store.execute("BEGIN")
store.execute("INSERT INTO identities (imsi, number, numbers) SELECT imsi, MIN(number), COUNT(DISTINCT number)"
              " FROM records WHERE imsi IS NOT NULL AND number IS NOT NULL GROUP BY imsi")
store.execute("UPDATE records SET device = i.number, device_from = 'imsi' FROM identities i"
              " WHERE i.numbers = 1 AND records.imsi = i.imsi AND records.number IS NULL")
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
