"""Reads a generated Pinger DML workbook of N messages through the Pinger
parser's own reader and stores, and compares it with a plain script doing the
same work into the same stores: openpyxl's read-only reader, json, hashlib and
sqlite3 executemany in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/pinger_bench.py [--messages N] [--keep DIR]

N is 1,000,000 unless given. Every load is a child process, so each one's peak
resident memory is its own. Like ours, the reference finds the header under
the title row, reads each time in UTC, puts each number in one form, tells the
direction from its cell, finds the account's number as the party most rows put
on its side, keeps each row's record (its cells, its place in the workbook as
its identity and its UTC time as its sort key) for the result, and writes each
message with its payload, thread and direction into the message store with its
search row and its indexes. Ours also tells a sheet's kind by its header and
name, reads times of any form and joins a message's contents written apart.
"""

from __future__ import annotations

import argparse

from bench_common import STORES, compare_scripts, fixture, with_backend, work_folder

OURS = r"""
import sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from zarvo_backend.events import Progress
from zarvo_backend.inputs import Entry
from zarvo_backend.parsers.pinger.parser import ProductionReader
source, target = sys.argv[2:4]
entry = Entry(name="8880001 DML.xlsx", size=Path(source).stat().st_size, local_path=source,
              _opener=lambda: open(source, "rb"))
(profile,) = ProductionReader([entry], Path(target), Progress(), "bench").run().profiles
print(profile["communication_message_store"]["count"])
"""


REFERENCE = (
    STORES
    + r"""
import collections, hashlib, json, os
from openpyxl import load_workbook
source, target = sys.argv[1:3]
name = os.path.basename(source)
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
encode_sorted = json.JSONEncoder(ensure_ascii=False, separators=(",", ":"), sort_keys=True).encode
book = load_workbook(source, read_only=True, data_only=True)
rows = book.worksheets[0].iter_rows(values_only=True)
title = str(next(rows)[0])
header = [str(cell) for cell in next(rows)]
label = f"{title} ({name})"

def phone(text):
    digits = "".join(filter(str.isdigit, text))
    return "" if not digits else f"+1{digits}" if len(digits) == 10 else f"+{digits}"

def direction_of(text):
    value = text.strip().lower()
    if "out" in value or "sent" in value:
        return "outgoing"
    if "in" in value or "receiv" in value:
        return "incoming"
    return ""

store, indexes = message_store(target)
store.execute("CREATE TABLE pinger_messages(row_id INTEGER PRIMARY KEY, bucket TEXT, identity TEXT, sort_key TEXT,"
              " payload TEXT)")
batches = Batches(store, MESSAGE_INSERT, TEXT_INSERT,
                  "INSERT INTO pinger_messages(bucket, identity, sort_key, payload) VALUES (?,?,?,?)")
messages, texts, records = batches.lists
own_side = collections.Counter()

with open("/dev/null", "w", encoding="utf-8") as result:
    result.write("[")
    for row_id, cells in enumerate(rows, 1):
        raw = {column: "" if cell is None else str(cell) for column, cell in zip(header, cells)}
        message_id, written, said = raw["Message ID"], raw["Time (UTC)"], raw["Direction"]
        sender, receiver = phone(raw["From"]), phone(raw["To"])
        sent = written.replace(" ", "T") + "Z"
        direction = direction_of(said)
        if direction:
            own_side[sender if direction == "outgoing" else receiver] += 1
        line = row_id + 2
        record = {"body": "", "direction": said, "from": sender, "message_id": message_id, "raw_fields": raw,
                  "source": label, "source_file": name, "source_row": line, "time": sent, "to": receiver}
        record_json = encode_sorted(record)
        result.write(record_json if row_id == 1 else "," + record_json)
        records.append(("", hashlib.sha1(f"{name}\x1f{line}".encode()).hexdigest(), sent[:19], record_json))
        identity = f"pinger:{message_id}"
        thread = f"pinger:{sender}" if sender else "pinger"
        payload = {"id": identity, "message_id": identity, "platform": "Pinger", "thread_id": thread,
                   "thread_name": sender, "author": sender, "sent": sent, "body": "", "artifact_type": "message",
                   "category": "Messages", "source_section": title,
                   "participants": [party for party in (sender, receiver) if party], "content_missing": True,
                   "raw_fields": raw, "evidence_sources": [label]}
        if direction:
            payload["direction"] = direction
        messages.append((row_id, identity, thread, "Pinger", "", sender, sent, sent[:10], sent[:19], "message", title,
                         direction, 1, encode(payload)))
        texts.append((row_id, "", "", 1, "activity"))
        if len(messages) == 20000:
            batches.flush()
    result.write("]")
finish(batches, indexes)
store.execute("CREATE INDEX pinger_messages_identity ON pinger_messages(bucket, identity)")
store.execute("COMMIT")
own = own_side.most_common(1)
print(store.execute("SELECT COUNT(*) FROM messages").fetchone()[0])
"""
)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", type=int, default=1_000_000)
    with work_folder(parser, "a folder to keep the input and the stores in", "zarvo-pinger-bench-") as (args, work):
        pinger_return = fixture("pinger_return")
        source = work / "8880001 DML.xlsx"
        pinger_return.large_dml(source, args.messages)
        compare_scripts(
            f"Pinger DML workbook: {args.messages} rows",
            args.messages,
            OURS,
            with_backend(REFERENCE),
            source,
            work,
            "Pinger parser",
        )


if __name__ == "__main__":
    main()
