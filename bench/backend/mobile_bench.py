"""Reads a generated phone extraction report.xml of N message models through
the extraction parser's own streaming reader and stores, and compares it with a
plain load of the same models: xml.etree's `iterparse` (each model cleared when
read) and sqlite3 executemany of one JSON payload per model, in transactions
of 20,000 rows.

    /usr/bin/python3 bench/backend/mobile_bench.py [--messages N] [--keep DIR]

N is 1,000,000 unless given. Every load is a child process, so each one's peak
resident memory is its own. The reference keeps each model's fields; ours also
reads the report safely (control characters replaced, no entity expanded),
reads each time in UTC, finds each message's direction, thread and parties,
and writes each message into the message store with its thread.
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
from zarvo_backend.parsers.mobile.extraction import ExtractionParser
source, target = sys.argv[2:4]
entry = Entry(name="report.xml", size=Path(source).stat().st_size, local_path=source,
              _opener=lambda: open(source, "rb"))
profile = ExtractionParser(entry, [], "", Path(target), Progress(), None).run()
print(profile["communication_message_store"]["count"])
"""

REFERENCE = (
    STORES
    + r"""
import json, sqlite3, sys
import xml.etree.ElementTree as ET
from datetime import datetime, timezone
source, target = sys.argv[1:3]
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
evidence = {"evidence_sources": ["Extraction Report (report.xml)"],
            "source_locations": [{"file": "report.xml", "section": "Extraction Report"}]}

def local(tag):
    return tag.rsplit("}", 1)[-1]

value_tag = "value"  # in the report's namespace, once its root is read

def values(model):
    fields = {}
    for child in model:
        value = child.find(value_tag)
        if value is not None:
            fields[child.get("name")] = value.text or ""
    return fields

def utc(text):
    try:
        moment = datetime.fromisoformat(text)
    except ValueError:
        return text
    return text if moment.tzinfo is None else moment.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")

def models():
    global value_tag
    depth = 0
    for event, element in ET.iterparse(source, events=("start", "end")):
        if event == "start":
            if not depth:
                value_tag = element.tag[: len(element.tag) - len(local(element.tag))] + "value"
            depth += 1
            continue
        depth -= 1
        if depth == 3 and local(element.tag) == "model":
            parties = [values(party) for child in element if local(child.tag) == "multiModelField"
                       and child.get("name") == "Parties" for party in child]
            yield element.get("type"), dict(element.attrib), values(element), parties
            element.clear()

store, indexes = message_store(target)
rows, texts, threads = [], [], {}
for row_id, (kind, attributes, fields, parties) in enumerate(models(), 1):
    written, body = fields.get("TimeStamp", ""), fields.get("Body", "")
    sent = utc(written)
    sender = next((party for party in parties if party.get("Role") == "From"), None)
    recipients = [party for party in parties if party.get("Role") != "From"]
    author = sender.get("Identifier", "") if sender else ""
    direction = "outgoing" if fields.get("Folder", "").lower().startswith(("out", "sent")) else "incoming"
    other = author if direction == "incoming" else (recipients[0].get("Identifier", "") if recipients else "")
    thread_id = f"{kind}:{other or 'unknown party'}"
    threads.setdefault(thread_id, other)
    message_id = f"mobile:{attributes['id']}"
    payload = {"id": message_id, "message_id": message_id, "platform": kind, "app": kind, "thread_id": thread_id,
               "thread_name": other, "author": author, "author_id": author,
               "recipients": [{"identifier": party.get("Identifier", ""), "name": party.get("Name", ""),
                               "owner": party.get("IsPhoneOwner") == "True"} for party in recipients],
               "sent": sent, "body": body, "artifact_type": "message", "source_section": kind,
               "direction": direction, "content_missing": not body, "deleted": attributes.get("deleted_state", ""),
               "decoding_confidence": attributes.get("decoding_confidence", ""),
               "source_index": attributes.get("source_index", ""), "model_type": kind, **evidence}
    if sent != written:
        payload["sent_raw"] = written
    rows.append((row_id, message_id, thread_id, kind, kind, author, sent, sent[:10], sent[:19], "message", kind,
                 direction, int(not body), encode(payload)))
    texts.append((row_id, body, "", 1, "message"))
    if len(rows) == 20000:
        store.executemany(MESSAGE_INSERT, rows); store.executemany(TEXT_INSERT, texts)
        store.execute("COMMIT"); store.execute("BEGIN")
        rows, texts = [], []
store.executemany(MESSAGE_INSERT, rows); store.executemany(TEXT_INSERT, texts)
store.executemany("INSERT INTO threads(thread_id, label, member_count, members) VALUES (?,?,?,?)", [
    (thread_id, other, 1, encode([{"label": other, "identifier": other}])) for thread_id, other in threads.items()])
for statement in indexes:
    store.execute(statement)
store.execute("COMMIT")
print(store.execute("SELECT COUNT(*) FROM messages").fetchone()[0])
"""
)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", type=int, default=1_000_000)
    with work_folder(parser, "a folder to keep the report and the stores in", "zarvo-mobile-bench-") as (args, work):
        ufdr_return = fixture("ufdr_return")
        source = work / "report.xml"
        ufdr_return.large_report(source, args.messages)
        compare_scripts(
            f"Phone extraction report.xml: {args.messages} message models",
            args.messages,
            OURS,
            with_backend(REFERENCE),
            source,
            work,
            "extraction parser",
        )


if __name__ == "__main__":
    main()
