"""Reads a generated Snapchat conversations.csv of N messages, with M media
files beside it, through the Snapchat parser's own section reader, readers
and stores, and compares it with a plain script doing the same work into the
same schema: Python's csv module (the legend and "=" row skipped), datetime,
hashlib, json and sqlite3 executemany in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/snapchat_bench.py [--messages N] [--media M] [--keep DIR]

N is 1,000,000 and M 50,000 unless given. Every load is a child process, so
each one's peak resident memory is its own. Like ours, the reference writes
each message with its time in UTC (and as written), its thread, participants,
evidence and every cell in its payload, and the message store's columns and
search row; each media file a message names as a media item of its own, with
the item in the message and its link to the message in the media store; it
counts the people of each conversation, and builds the stores' indexes once
the rows are in. Ours also reads the file section by section and keeps its
legend, checks each time's form and every row for ids it lacks, and works out
each file's media ids from their names.
"""

from __future__ import annotations

import argparse
import sys

from bench_common import BACKEND, FIXTURES, STORES, compare, with_backend, work_folder

sys.path.insert(0, str(FIXTURES))

OURS = r"""
import os, sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from zarvo_backend.events import Progress
from zarvo_backend.inputs import Entry
from zarvo_backend.parsers.snapchat.parser import ProductionReader
source, target = Path(sys.argv[2]), Path(sys.argv[3])
def entry(path):
    return Entry(name=str(path.relative_to(source)), size=path.stat().st_size, local_path=str(path),
                 _opener=lambda: open(path, "rb"))
entries = [entry(source / "conversations.csv")] + [entry(path) for path in sorted((source / "media").iterdir())]
reader = ProductionReader(entries, str(source), target, Progress(), "bench")
(profile,) = reader.run().profiles
print(profile["communication_message_store"]["count"])
"""

REFERENCE = (
    STORES
    + r"""
import csv, hashlib, json, os, sqlite3, sys
from datetime import datetime
source, target = sys.argv[1:3]
folder = os.path.dirname(source)
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
label = "Conversations (conversations.csv)"
evidence = {"evidence_sources": [label], "source_locations": [{"file": "conversations.csv", "section": "Conversations"}]}
media_files = {}
for name in os.listdir(os.path.join(folder, "media")):
    path = os.path.join(folder, "media", name)
    media_files[name.rsplit(".", 1)[0]] = (name, path, os.path.getsize(path))

def utc(text):
    if text.endswith(" UTC"):
        try:
            return datetime.fromisoformat(text[:-4]).isoformat() + "Z"
        except ValueError:
            pass
    return text

messages, message_indexes = message_store(target)
media, media_indexes = store(target + ".media", "media")
message_batches = Batches(messages, MESSAGE_INSERT, TEXT_INSERT)
media_batches = Batches(media, MEDIA_INSERT, LINK_INSERT)

contacts = {}
rows, texts = message_batches.lists
items, links = media_batches.lists
with open(source, newline="", encoding="utf-8") as stream:
    reader = csv.reader(stream)
    for cells in reader:
        if cells and set(cells[0]) == {"="}:
            break
    header = next(reader)
    for row_id, cells in enumerate(reader, 1):
        record = dict(zip(header, cells))
        conversation, sender, recipient, text = (record["conversation_id"], record["sender_username"],
                                                 record["recipient_username"], record["text"])
        written = record["timestamp"]
        sent = utc(written)
        message_id = f"snapchat:{conversation}:{record['message_id']}"
        thread_name = record["conversation_title"] or conversation
        payload = {"id": message_id, "message_id": message_id, "platform": "Snapchat", "thread_id": conversation,
                   "thread_name": thread_name, "author": sender, "sent": sent, "body": text, "artifact_type": "message",
                   "category": "Messages", "source_section": "Conversations",
                   "participants": [name for name in (sender, recipient) if name], "raw_fields": record, **evidence}
        for key in ("content_type", "is_saved", "is_encrypted", "is_topic_chat", "is_one_on_one"):
            if record[key]:
                payload[key] = record[key]
        if sent != written:
            payload["sent_raw"] = written
        token = record["media_id"]
        if token:
            name, path, size = media_files[token]
            media_id = "snapchat-media-" + hashlib.sha1(f"media/{name}|{size}".encode()).hexdigest()[:24]
            item = {"media_id": media_id, "store_media_id": media_id, "source_name": name, "archive_source": "",
                    "archive_member": "", "local_path": path, "url": "", "size": size, "from_url": False,
                    "extension": "jpg", "kind": "image", "collection": "Conversations", "date_taken": sent,
                    "snapchat_media_id": token}
            items.append((media_id, "image", name, "", "", path, "", "jpg", sent, "", sent[:19], 0, "Conversations",
                          encode(item)))
            link = {"id": f"{media_id}|{message_id}", "media_id": media_id, "confidence": "linked", "source": label,
                    "association_type": "message", "message_id": message_id, "thread_id": conversation,
                    "thread_name": thread_name, "sent": sent, "author": sender}
            links.append((link["id"], media_id, "message", "linked", message_id, conversation, thread_name, sent,
                          sent[:19], sender, encode(link)))
            payload["media"] = [{"media_id": media_id, "source_name": name, "local_path": path, "kind": "image",
                                 "extension": "jpg"}]
        payload["content_missing"] = not text and not token
        rows.append((row_id, message_id, conversation, "Snapchat", "", sender, sent, sent[:10], sent[:19], "message",
                     "Conversations", "", int(payload["content_missing"]), encode(payload)))
        texts.append((row_id, text, "", 1, "activity"))
        for name in (sender, recipient):
            if name:
                contact = contacts.setdefault(name.lower(), [name, 0, set(), sent, sent])
                contact[1] += 1
                contact[2].add(conversation)
                contact[3], contact[4] = min(contact[3], sent), max(contact[4], sent)
        if len(rows) == 20000:
            message_batches.flush()
        if len(items) == 20000:
            media_batches.flush()
finish(message_batches, message_indexes)
finish(media_batches, media_indexes)
count_links(media)
media.execute("COMMIT")
messages.execute("COMMIT")
print(messages.execute("SELECT COUNT(*) FROM messages").fetchone()[0])
"""
)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", type=int, default=1_000_000)
    parser.add_argument("--media", type=int, default=50_000)
    import snapchat_return

    with work_folder(parser, "a folder to keep the inputs and the stores in", "zarvo-snapchat-bench-") as (args, work):
        source = work / "production"
        (source / "media").mkdir(parents=True, exist_ok=True)
        snapchat_return.conversations_csv(source / "conversations.csv", args.messages, args.media)
        for number in range(args.media):
            (source / "media" / f"b~M{number:07d}.jpg").write_bytes(b"\xff\xd8\xff")
        compare(
            f"conversations.csv: {args.messages} messages, {args.media} media files",
            args.messages,
            [sys.executable, "-c", OURS, str(BACKEND), str(source), str(work / "stores")],
            [
                sys.executable,
                "-c",
                with_backend(REFERENCE),
                str(source / "conversations.csv"),
                str(work / "reference.sqlite"),
            ],
            "Snapchat parser",
        )


if __name__ == "__main__":
    main()
