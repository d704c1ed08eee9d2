"""Reads a generated mbox of N messages and a generated Records.json of M
location points through the Google parser's own readers and stores, and
compares each with a plain script doing the same work into the same schema:
Python's mailbox and email modules (or json module), and sqlite3
executemany in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/google_bench.py [--messages N] [--points M] [--keep DIR]

N and M are 1,000,000 unless given. Every load is a child process, so each
one's peak resident memory is its own. Like ours, the mbox reference reads
each message's date into UTC, finds the addresses, domains and relay IPs of
its headers (the IPs told public or private), takes its plain and HTML bodies,
and writes the e-mail store's columns, payload, compressed HTML bodies and
indexes; ours also reads the mbox line by line itself, decodes encoded
header words and lists attachments. For Records.json the reference does what
ours does: each point's time read into UTC, its record (coordinates, accuracy
and provenance, members sorted) stored with its identity's digest and sort
key, the identities indexed, and the records written out as a JSON list as
the result does.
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

REFERENCE_MBOX = r"""
import base64, email, email.utils, ipaddress, json, mailbox, os, re, sqlite3, sys, zlib
from collections import Counter
from datetime import timezone
sys.path.insert(0, BACKEND_FOLDER)
from zarvo_backend.stores import schema_statements
source, target = sys.argv[1:3]
account = "123456789012"
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
relay_ip = re.compile(r"\[(?:IPv6:)?([0-9A-Fa-f:.]+)\]")
address_pattern = re.compile(r"[\w.+-]+@[\w-]+(?:\.[\w-]+)+")
address_headers = ("from", "to", "cc", "bcc", "reply-to", "delivered-to", "sender")
store = sqlite3.connect(target, isolation_level=None)
store.execute("PRAGMA journal_mode=OFF"); store.execute("PRAGMA synchronous=OFF")
tables, indexes = schema_statements("emails")
for statement in tables:
    store.execute(statement)
insert = ("INSERT INTO emails(email_id, date_utc, date_raw, from_addr, to_addr, subject, domains, public_ips, payload)"
          " VALUES (?,?,?,?,?,?,?,?,?)")
insert_body = "INSERT OR IGNORE INTO email_bodies(email_id, html_z) VALUES (?, ?)"
rows, bodies, top_domains = [], [], Counter()

def flush():
    store.executemany(insert, rows); store.executemany(insert_body, bodies)
    store.execute("COMMIT"); store.execute("BEGIN")
    rows.clear(); bodies.clear()

store.execute("BEGIN")
box = mailbox.mbox(source, create=False)
for number, key in enumerate(box.iterkeys(), 1):
    data = box.get_bytes(key)
    message = email.message_from_bytes(data)
    date_raw = str(message.get("date", ""))
    try:
        moment = email.utils.parsedate_to_datetime(date_raw)
        date_utc = moment.astimezone(timezone.utc).isoformat()[:19] if moment.tzinfo else ""
    except (TypeError, ValueError):
        date_utc = ""
    emails = []
    for name in address_headers:
        for value in message.get_all(name) or ():
            for address in address_pattern.findall(str(value)):
                address = address.lower()
                if address not in emails:
                    emails.append(address)
    domains = list(dict.fromkeys(address.rsplit("@", 1)[1] for address in emails))
    ips = []
    for line in message.get_all("received") or ():
        for text in relay_ip.findall(str(line)):
            try:
                ip = str(ipaddress.ip_address(text))
            except ValueError:
                continue
            if ip not in ips:
                ips.append(ip)
    public = [ip for ip in ips if ipaddress.ip_address(ip).is_global]
    text, html = "", None
    for part in message.walk():
        kind = part.get_content_type()
        if part.is_multipart() or kind not in ("text/plain", "text/html"):
            continue
        content = (part.get_payload(decode=True) or b"").decode(part.get_content_charset() or "utf-8", "replace")
        if kind == "text/html" and html is None:
            html = content
        elif kind == "text/plain" and not text:
            text = content.replace("\n>From ", "\nFrom ")
    message_id = str(message.get("message-id", "")).strip("<>")
    email_id = f"google:{account}:{message_id}"
    facts = {"from": str(message.get("from", "")), "to": str(message.get("to", "")),
             "subject": str(message.get("subject", ""))}
    payload = {"id": email_id, "entry_type": "message", "source_name": os.path.basename(source), "source_file": source,
               "source_row": number, "google_account_ids": [account], "date_raw": date_raw,
               "date_utc": date_utc + "Z" if date_utc else "", **facts, "all_emails": emails, "domains": domains,
               "all_ips": ips, "public_ips": public, "private_other_ips": [ip for ip in ips if ip not in public],
               "message_id": message_id, "details": "", "content_text": " ".join(text.split())[:4000],
               "labels": [], "attachments": [], "size": len(data), "has_html_body": html is not None,
               "truncated": False}
    top_domains.update(domains)
    rows.append((email_id, date_utc, date_raw, facts["from"], facts["to"], facts["subject"], " ".join(domains),
                 " ".join(public), encode(payload)))
    if html is not None:
        bodies.append((email_id, base64.b64encode(zlib.compress(html.encode("utf-8"))).decode("ascii")))
    if len(rows) == 20000:
        flush()
flush()
for statement in indexes:
    store.execute(statement)
store.execute("COMMIT")
print(store.execute("SELECT COUNT(*) FROM emails").fetchone()[0])
"""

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
store = sqlite3.connect(target, isolation_level=None)
store.execute("PRAGMA journal_mode=OFF"); store.execute("PRAGMA synchronous=OFF")
store.execute("CREATE INDEX records_identity ON records(bucket, identity)")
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
            [
                python,
                "-c",
                REFERENCE_MBOX.replace("BACKEND_FOLDER", repr(str(BACKEND))),
                str(mbox),
                str(work / "reference-mail.sqlite"),
            ],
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
