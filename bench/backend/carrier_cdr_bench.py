"""Reads a generated AT&T usage report of N call detail rows in CSV through
the carrier reader into its record store, and compares it with a plain load
of the same rows: Python's csv module and sqlite3 executemany of one JSON
payload per row, in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/carrier_cdr_bench.py [--rows N] [--keep DIR]

N is 5,000,000 unless given. Both loads are child processes, so each one's
peak resident memory is its own. Like ours, the reference reads each row's
time into UTC (the zone the header states), keeps it in the row's payload
and as its sort key, adds the event's kind and direction by its call type,
the other party beside the target's number, the durations in seconds and
the first and last cells by their ids with the network their MCC and MNC
name, and builds the store's index on its rows once they are in, as the
record store's schema has it. It skips the title block and stores each
row's cells too; ours also finds the report by its title and header, turns
every identifier into its digits, and counts the stored events per kind and
the cells of each month.
"""

from __future__ import annotations

import argparse
from pathlib import Path

from bench_common import SQLITE_STORE, compare_scripts, work_folder

OURS = r"""
import sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from cellular.carrier_return import CarrierReturn
from zarvo_backend.events import Progress
from zarvo_backend.inputs import Entry
source, target = sys.argv[2:4]
entry = Entry(name="ATT_usage.csv", size=Path(source).stat().st_size, local_path=source,
              _opener=lambda: open(source, "rb"))
(profile,) = CarrierReturn("att", [entry], Path(target), Progress(), "bench", str(Path(source).parent)).run().profiles
print(profile["cell_events_store"]["count"])
"""

REFERENCE = (
    SQLITE_STORE
    + r"""
import csv, json, sqlite3, sys
from datetime import datetime, timezone
source, target = sys.argv[1:3]
# (kind, direction) of each call type, and the network of each MCC and MNC, as the events name them.
call_types = {"MO": ("voice", "outgoing"), "MT": ("voice", "incoming"), "SMSMO": ("sms", "outgoing"),
              "SMSMT": ("sms", "incoming"), "DATA": ("data", "")}
networks = {"310410": "att"}
encode = json.JSONEncoder(separators=(",", ":")).encode
def seconds(text):
    total = 0
    for part in text.split(":"):
        total = total * 60 + int(part)
    return total
def cell(text):
    plmn, _lac, cell = text.split("-")
    return {"cell": cell, "network": networks[plmn]}
def records(reader, header, own):
    for cells in reader:
        row = dict(zip(header, cells))
        month, day, year = row["Conn. Date"].split("/")
        moment = datetime.fromisoformat(f"{year}-{month}-{day}T{row['Conn. Time (UTC)']}").replace(tzinfo=timezone.utc)
        row["time_utc"] = key = moment.strftime("%Y-%m-%dT%H:%M:%SZ")
        row["kind"], direction = call_types[row["CT"]]
        if direction:
            caller, called = row["Originating Number"], row["Terminating Number"]
            row["direction"], row["other"] = ("outgoing", called) if caller == own else ("incoming", caller)
        row["duration"], row["seizure"] = seconds(row["ET"]), seconds(row["Seizure Time"])
        first = cell(row["First Cell"])
        first["at"] = key
        row["cells"] = [first] if row["Last Cell"] == row["First Cell"] else [first, cell(row["Last Cell"])]
        yield ("", row["Item"], key[:19], encode(row))
with open(source, newline="", encoding="utf-8") as stream:
    reader = csv.reader(stream)
    for cells in reader:
        if cells and cells[0] == "Target Number:":
            own = cells[1]
        if cells and cells[0] == "Item":
            header = cells
            break
    load_rows(target, "records", ("bucket", "identity", "sort_key", "payload"), records(reader, header, own))
sqlite3.connect(target).execute("CREATE INDEX records_bucket_idx ON records(bucket, row_id)")
"""
)

_TYPES = ("MO", "MT", "SMSMO", "SMSMT", "DATA")


def write_report(path: Path, rows: int) -> None:
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(
            "AT&T Usage Report with Cell Sites\nTarget Number:,5550101234\n"
            "Item,Conn. Date,Conn. Time (UTC),Seizure Time,ET,Originating Number,Terminating Number,IMEI,"
            "IMSI,CT,Feature,First Cell,Last Cell\n"
        )
        for number in range(rows):
            second = number % 86400
            kind = _TYPES[number % 5]
            own, other = "5550101234", f"555020{number % 7919:04d}"
            caller, called = (own, other) if kind in ("MO", "SMSMO") else (other, own)
            out.write(
                f"{number + 1},{1 + number // 86400 % 12:02d}/{1 + number // 1036800 % 28:02d}/2024,"
                f"{second // 3600:02d}:{second // 60 % 60:02d}:{second % 60:02d},0:{number % 20:02d},"
                f"{number % 60}:{number % 59:02d},{caller},{called},351234567890123,310410123456789,{kind},,"
                f"310410-03071-0{21000000 + number % 65536},310410-03071-0{21000000 + number % 4099}\n"
            )


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=5_000_000)
    with work_folder(parser, "a folder to keep the report and the stores in", "zarvo-carrier-bench-") as (args, work):
        source = work / "ATT_usage.csv"
        write_report(source, args.rows)
        compare_scripts(
            f"AT&T usage report: {args.rows} rows",
            args.rows,
            OURS,
            REFERENCE,
            source,
            work,
            "carrier reader",
            reference_label="csv + sqlite3 executemany:",
        )


if __name__ == "__main__":
    main()
