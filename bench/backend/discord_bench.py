"""Parses N generated Discord messages spread over C channel CSVs of a
production through the Discord parser, and compares it with a plain script
doing the same work into the same schema: Python's csv module, datetime,
hashlib, json and sqlite3 executemany in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/discord_bench.py [--messages N] [--channels C] [--keep DIR]

N is 1,000,000 and C 1,000 unless given. Both loads are child processes, so
each one's peak resident memory is its own. Like ours, the reference writes
each message with its time in UTC (and as written), its channel's name, its
direction (the account's id from account_information.csv), its evidence and
the message store's columns and search row; every tenth message's attachment
(not in the production, so a linked item) as a media item with its link to
the message in the media store; each channel's members; and it builds the
stores' indexes, the message identity's unique one among them, once the rows
are in. Ours also tells the files' layouts apart by their headers, reads
times of any form, names channels from the servers' files, checks each row's
width and notes the account's usernames.
"""

from __future__ import annotations

import argparse
import sys

from bench_common import BACKEND, STORES, compare, fixture, with_backend, work_folder

OURS = r"""
import os, sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from zarvo_backend.events import Progress
from zarvo_backend.inputs import Entry
from zarvo_backend.parsers.discord.parser import DiscordReturnParser
source, target = Path(sys.argv[2]), Path(sys.argv[3])
entries = [Entry(name=str(path.relative_to(source)), size=path.stat().st_size, local_path=str(path),
                 _opener=lambda path=path: open(path, "rb"))
           for path in sorted(source.rglob("*.csv"))]
parser = DiscordReturnParser(entries, str(source), target, Progress(stream=open(os.devnull, "w")), "bench")
(profile,) = parser.run()
print(profile["discord_message_store"]["count"])
"""

REFERENCE = (
    STORES
    + r"""
import csv, hashlib, json, os, sqlite3, sys
from datetime import datetime, timezone
from pathlib import Path
source, target = Path(sys.argv[1]), Path(sys.argv[2])
csv.field_size_limit(2**31 - 1)
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
KINDS = {**dict.fromkeys(("jpg", "jpeg", "png", "gif", "webp"), "image"),
         **dict.fromkeys(("mp4", "mov", "webm"), "video"), **dict.fromkeys(("mp3", "m4a", "ogg"), "audio")}
with open(source / "account_information.csv", newline="", encoding="utf-8") as stream:
    own_id = next(csv.DictReader(stream))["User ID"]

target.mkdir()
messages, message_indexes = message_store(target / "messages.sqlite")
media, media_indexes = store(target / "media.sqlite", "media")
message_batches = Batches(messages, MESSAGE_INSERT, TEXT_INSERT)
media_batches = Batches(media, MEDIA_INSERT, LINK_INSERT)

def utc(text):
    try:
        moment = datetime.fromisoformat(text)
    except ValueError:
        return text
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=timezone.utc)
    return moment.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")

threads = {}
rows, texts = message_batches.lists
items, links = media_batches.lists
row_id = 0
for path in sorted(source.rglob("*.csv")):
    if path.name == "account_information.csv":
        continue
    file = path.relative_to(source).as_posix()
    label = f"Server Messages ({file})"
    evidence = {"evidence_sources": [label], "source_locations": [{"file": file, "section": "Server Messages"}]}
    thread_name = f"{path.parent.name} / {path.stem}"
    with open(path, newline="", encoding="utf-8") as stream:
        reader = csv.reader(stream)
        next(reader)
        for channel, message_id, author_id, timestamp, username, contents, attachments in reader:
            row_id += 1
            sent = utc(timestamp)
            direction = "outgoing" if author_id == own_id else "incoming"
            urls = attachments.split()
            payload = {"id": message_id, "message_id": message_id, "platform": "Discord", "thread_id": channel,
                       "thread_name": thread_name, "author": username, "author_id": author_id, "sent": sent,
                       "body": contents, "artifact_type": "message", "source_section": "Server Messages",
                       "direction": direction, "content_missing": not contents and not urls, **evidence}
            if sent != timestamp:
                payload["sent_raw"] = timestamp
            if urls:
                payload["attachments"] = urls
                payload["media"] = []
            for url in urls:
                name = url.split("?", 1)[0].rsplit("/", 1)[-1]
                extension = name.rsplit(".", 1)[-1].lower() if "." in name else ""
                media_id = "discord-media-" + hashlib.sha1(f"url:{url}".encode()).hexdigest()[:24]
                item = {"source_name": name, "archive_source": "", "archive_member": "", "local_path": "", "url": url,
                        "from_url": True, "media_id": media_id, "store_media_id": media_id, "extension": extension,
                        "kind": KINDS.get(extension, "file"), "collection": "Messages",
                        "attachment_id": url.split("?", 1)[0].split("/")[-2], "sent": sent, "thread_id": channel,
                        "thread_name": thread_name, "author": username}
                items.append((media_id, item["kind"], name, "", "", "", url, extension, "", "", sent[:19], 1,
                              "Messages", encode(item)))
                link = {"id": f"{media_id}|{message_id}", "media_id": media_id, "association_type": "message",
                        "confidence": "linked", "message_id": message_id, "thread_id": channel,
                        "thread_name": thread_name, "sent": sent, "author": username, "source": label}
                links.append((link["id"], media_id, "message", "linked", message_id, channel, thread_name, sent,
                              sent[:19], username, encode(link)))
                payload["media"].append({"media_id": media_id, "source_name": name, "url": url, "kind": item["kind"],
                                         "extension": extension})
            rows.append((row_id, message_id, channel, "Discord", "", username, sent, sent[:10], sent[:19], "message",
                         "Server Messages", direction, int(payload["content_missing"]), encode(payload)))
            texts.append((row_id, contents, "", 1, "message"))
            members = threads.setdefault(channel, (thread_name, {}))[1]
            members[author_id] = username
            if len(rows) == 20000:
                message_batches.flush()
            if len(items) == 20000:
                media_batches.flush()
messages.executemany("INSERT INTO threads(thread_id, label, member_count, members) VALUES (?,?,?,?)", [
    (channel, name, len(members), encode([{"label": username, "identifier": key} for key, username in members.items()]))
    for channel, (name, members) in threads.items()])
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
    parser.add_argument("--channels", type=int, default=1_000)
    with work_folder(parser, "a folder to keep the input and the stores in", "zarvo-discord-bench-") as (args, work):
        discord_return = fixture("discord_return")
        production = work / "production"
        for _path in discord_return.large_channels(production, args.messages, args.channels):
            pass
        (production / "account_information.csv").write_bytes(
            discord_return.production_members()["account_information.csv"]
        )
        compare(
            f"Discord channel CSVs: {args.messages} messages in {args.channels} channels",
            args.messages,
            [sys.executable, "-c", OURS, str(BACKEND), str(production), str(work / "ours")],
            [
                sys.executable,
                "-c",
                with_backend(REFERENCE),
                str(production),
                str(work / "reference"),
            ],
            "Discord parser",
        )


if __name__ == "__main__":
    main()
