"""Reads a generated mbox of N messages and a generated Records.json of M
location points through the Google parser's own readers and stores, and
compares each with a plain load of the same rows: Python's mailbox module
(or json module) and sqlite3 executemany of one JSON payload per row, in
transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/google_bench.py [--messages N] [--points M] [--keep DIR]

N and M are 1,000,000 unless given. Every load is a child process, so each
one's peak resident memory is its own. The reference keeps a few headers and
the plain body of each message; ours also finds the addresses, domains and
IPs of every message and writes the e-mail store's columns and HTML bodies.
For Records.json the reference does what ours does: each point's time read
into UTC, its record (coordinates, accuracy and provenance, members sorted)
stored with its identity's digest and sort key, and the records written out
as a JSON list as the result does.
"""

from __future__ import annotations

import argparse
import sys

from bench_common import BACKEND, FIXTURES, SQLITE_STORE, compare, work_folder

OURS = r"""
import sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from zarvo_backend.events import Progress
from zarvo_backend.inputs import Entry
from zarvo_backend.parsers.google import locations, mail
from zarvo_backend.parsers.google.account import GoogleAccount
from zarvo_backend.parsers.google.parser import FileContext, GoogleReturnParser
from zarvo_backend.parsers.google.resources import Resource
kind, source, target = sys.argv[2:5]
class Files:
    entries = []
    root = str(Path(source).parent)
entry = Entry(name=Path(source).name, size=Path(source).stat().st_size, local_path=source,
              _opener=lambda: open(source, "rb"))
parser = GoogleReturnParser(Files(), Path(target), Progress())
account = GoogleAccount(Path(target), "123456789012", "alice.example@gmail.com")
resource = Resource("", summary={"service": "Mail" if kind == "mbox" else "LocationHistory",
                                 "resource": "MessageContent" if kind == "mbox" else "Records"})
ctx = FileContext(parser, account, resource, entry)
with open(source, "rb") as stream:
    if kind == "mbox":
        mail.read_mbox(ctx, stream)
    else:
        locations.read_records(ctx, stream)
entry, group = account.finish()
print(group["email_evidence_store"]["count"] if kind == "mbox" else len(entry["location_records"]))
"""

REFERENCE_MBOX = (
    SQLITE_STORE
    + r"""
import json, mailbox, sys
source, target = sys.argv[1:3]
def emails():
    for message in mailbox.mbox(source, create=False):
        row = {key: str(message.get(key, "")) for key in ("message-id", "date", "from", "to", "subject")}
        body = message.get_payload(decode=True) or b""
        row["content_text"] = body.decode("utf-8", "replace")
        yield (row["message-id"], row["date"], row["from"], row["to"], row["subject"],
               json.dumps(row, separators=(",", ":")))
load_rows(target, "emails", ("email_id", "date_raw", "from_addr", "to_addr", "subject", "payload"), emails())
"""
)

REFERENCE_RECORDS = (
    SQLITE_STORE
    + r"""
import hashlib, json, os, sys
from datetime import datetime, timezone
source, target = sys.argv[1:3]
name = os.path.basename(source)
label = f"LocationHistory.Records ({name})"
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":"), sort_keys=True).encode
columns = {"latitude": "latitudeE7", "longitude": "longitudeE7", "time": "timestampMs", "radius_meters": "accuracy"}
numbers = (("radius_meters", "accuracy"), ("altitude", "altitude"), ("velocity", "velocity"), ("heading", "heading"))
texts = (("device_tag", "deviceTag"), ("platform_type", "platformType"), ("source", "source"))
with open(source, "rb") as stream:
    points = json.load(stream)["locations"]
def records(out):
    out.write("[")
    for number, point in enumerate(points):
        latitude, longitude = point["latitudeE7"] / 1e7, point["longitudeE7"] / 1e7
        milliseconds = int(point["timestampMs"])
        moment = datetime.fromtimestamp(milliseconds / 1000, tz=timezone.utc)
        fraction = milliseconds % 1000
        time = moment.isoformat()[:19] + (f".{fraction:03d}" if fraction else "") + "Z"
        record = {"date_time": time, "label": "Location History", "latitude": latitude, "longitude": longitude,
                  "source_columns": columns, "source_label": label, "source_path": name,
                  "source_type": "Location History Records"}
        for key, member in numbers:
            if point.get(member) is not None:
                record[key] = point[member]
        for key, member in texts:
            if point.get(member):
                record[key] = point[member]
        identity = hashlib.sha1(f"{latitude}\x1f{longitude}\x1f{time}\x1fLocation History Records".encode()).hexdigest()
        payload = encode(record)
        out.write(payload if number == 0 else "," + payload)
        yield ("", identity, time[:19], payload)
    out.write("]")
with open("/dev/null", "w", encoding="utf-8") as out:
    load_rows(target, "records", ("bucket", "identity", "sort_key", "payload"), records(out))
"""
)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", type=int, default=1_000_000)
    parser.add_argument("--points", type=int, default=1_000_000)
    sys.path.insert(0, str(FIXTURES))
    import google_return

    with work_folder(parser, "a folder to keep the inputs and the stores in", "zarvo-google-bench-") as (args, work):
        mbox = work / "mail.mbox"
        with open(mbox, "wb") as out:
            for piece in google_return.large_mbox(args.messages):
                out.write(piece)
        records = work / "Records.json"
        with open(records, "wb") as out:
            for piece in google_return.large_records_json(args.points):
                out.write(piece)
        python = sys.executable
        compare(
            f"mbox: {args.messages} rows",
            args.messages,
            [python, "-c", OURS, str(BACKEND), "mbox", str(mbox), str(work / "ours-mail")],
            [python, "-c", REFERENCE_MBOX, str(mbox), str(work / "reference-mail.sqlite")],
            "Google parser",
        )
        compare(
            f"Records.json: {args.points} rows",
            args.points,
            [python, "-c", OURS, str(BACKEND), "records", str(records), str(work / "ours-records")],
            [python, "-c", REFERENCE_RECORDS, str(records), str(work / "reference-records.sqlite")],
            "Google parser",
        )


if __name__ == "__main__":
    main()
