"""Reads a generated iCloudLogs workbook of N rows and a generated
MessagesInICloud workbook of M messages through the Apple parser's own
readers and stores, and compares each with a plain load of the same rows
with openpyxl's read-only reader and sqlite3 executemany in transactions of
20,000 rows.

    /usr/bin/python3 bench/backend/apple_bench.py [--logs N] [--messages M] [--keep DIR]

N and M are 1,000,000 unless given. Every load is a child process, so each
one's peak resident memory is its own. The iCloudLogs reference writes the
stores the parse writes (see LOGS_REFERENCE); the MessagesInICloud reference
keeps one JSON payload of each row's cells, where ours also finds the header
under the title block, reads each time in UTC and writes the messages into
the message store with their threads.
"""

from __future__ import annotations

import argparse
import sys

from bench_common import BACKEND, FIXTURES, SQLITE_STORE, STORES, compare, with_backend, work_folder

OURS = r"""
import sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from zarvo_backend.events import Progress
from zarvo_backend.inputs import Entry
from zarvo_backend.parsers.apple.parser import AppleReturnParser
kind, source, target = sys.argv[2:5]
name = "LOG/1234567890_iCloudLogs.xlsx" if kind == "logs" else "Messagesinicloud/1234567890_MessagesInICloud.xlsx"
entry = Entry(name=name, size=Path(source).stat().st_size, local_path=source, _opener=lambda: open(source, "rb"))
parser = AppleReturnParser([entry], str(Path(source).parent), Path(target), Progress())
(profile,) = parser.run()
print(profile["apple_icloud_logs_store"]["count"] if kind == "logs" else profile["communication_message_store"]["count"])
"""

REFERENCE = (
    SQLITE_STORE
    + r"""
import json, sys
from openpyxl import load_workbook
source, target = sys.argv[1:3]
book = load_workbook(source, read_only=True, data_only=True)
rows = book.worksheets[0].iter_rows(values_only=True)
next(rows)  # the title
header = [str(cell) for cell in next(rows)]
payloads = ((json.dumps(dict(zip(header, row)), separators=(",", ":")),) for row in rows)
load_rows(target, "records", ("payload",), payloads)
"""
)


# The iCloudLogs workbook read into the stores the parse makes of it, as a
# plain script would: each row's time (written in UTC) in RFC 3339 with its
# sort key, its record (named by its place in the report) in the record store
# and its address in the IP-log store, each payload as the parse writes it,
# and the stores' indexes built once the rows are in.
LOGS_REFERENCE = (
    STORES
    + r"""
import hashlib, json, os, sys
from datetime import datetime
from openpyxl import load_workbook
source, target = sys.argv[1:3]
file = "LOG/" + os.path.basename(source)
label = f"iCloudLogs ({file})"
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
records, record_indexes = store(target, "records")
addresses, address_indexes = store(target + ".ip-logs", "ip_logs")
record_batches = Batches(records, "INSERT INTO records(bucket, identity, sort_key, payload) VALUES (?,?,?,?)")
address_batches = Batches(addresses, "INSERT INTO ip_logs(ip, port, kind, source, source_detail, time, time_sort,"
                                     " payload) VALUES (?,?,?,?,?,?,?,?)")
(record_rows,), (address_rows,) = record_batches.lists, address_batches.lists
book = load_workbook(source, read_only=True, data_only=True)
sheet = book.worksheets[0]
rows = sheet.iter_rows(values_only=True)
next(rows)  # the title
header = [str(cell) for cell in next(rows)]
places = [header.index(name) for name in ("Timestamp (UTC)", "Service", "Device and OS", "IP Address")]
for line, cells in enumerate(rows, 3):
    written, service, device, ip = (str(cells[place] or "").strip() for place in places)
    moment = datetime.fromisoformat(written)
    sort_key = moment.isoformat()
    time = sort_key + "Z"
    identity = hashlib.sha1(f"apple_icloud_logs\x1f{file}\x1f{sheet.title}\x1f{line}".encode()).hexdigest()
    record_rows.append(("", identity, sort_key, encode(
        {"time": time, "service": service, "device": device, "ip": ip, "ip_attributable": "", "source": label,
         "evidence_sources": [label]})))
    address_rows.append((ip, "", "activity", "iCloudLogs", file, time, sort_key, encode(
        {"ip": ip, "time": time, "type": "iCloudLogs", "source": "iCloudLogs", "source_detail": file,
         "platform": "Apple", "service": service, "device": device, "evidence_sources": [label],
         "source_locations": [{"file": file, "section": "iCloudLogs"}]})))
    if len(record_rows) == 20000:
        record_batches.flush()
        address_batches.flush()
finish(record_batches, record_indexes)
finish(address_batches, address_indexes)
records.execute("COMMIT")
addresses.execute("COMMIT")
print(records.execute("SELECT COUNT(*) FROM records").fetchone()[0])
"""
)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--logs", type=int, default=1_000_000)
    parser.add_argument("--messages", type=int, default=1_000_000)
    sys.path.insert(0, str(FIXTURES))
    import apple_return

    with work_folder(parser, "a folder to keep the inputs and the stores in", "zarvo-apple-bench-") as (args, work):
        logs = work / "1234567890_iCloudLogs.xlsx"
        apple_return.large_icloud_logs(logs, args.logs)
        messages = work / "1234567890_MessagesInICloud.xlsx"
        apple_return.large_messages(messages, args.messages)
        python = sys.executable
        compare(
            f"iCloudLogs workbook: {args.logs} rows",
            args.logs,
            [python, "-c", OURS, str(BACKEND), "logs", str(logs), str(work / "ours-logs")],
            [python, "-c", with_backend(LOGS_REFERENCE), str(logs), str(work / "reference-logs.sqlite")],
            "Apple parser",
        )
        compare(
            f"MessagesInICloud workbook: {args.messages} rows",
            args.messages,
            [python, "-c", OURS, str(BACKEND), "messages", str(messages), str(work / "ours-messages")],
            [python, "-c", REFERENCE, str(messages), str(work / "reference-messages.sqlite")],
            "Apple parser",
        )


if __name__ == "__main__":
    main()
