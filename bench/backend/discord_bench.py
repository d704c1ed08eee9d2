"""Parses N generated Discord messages spread over C channel CSVs of a
production through the Discord parser, and compares it with a plain load of
the same rows: Python's csv module and sqlite3 executemany of the message
columns and one JSON payload per row, in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/discord_bench.py [--messages N] [--channels C] [--keep DIR]

N is 1,000,000 and C 1,000 unless given. Both loads are child processes, so
each one's peak resident memory is its own. The reference keeps the rows as
they are; ours also reads the times into UTC, finds each message's channel
name and direction, joins repeated messages, keeps each channel's members,
and writes every tenth message's attachment (not in the production, so a
linked item) to the media store with its link to the message.
"""

from __future__ import annotations

import argparse

from bench_common import compare_scripts, fixture, work_folder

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

REFERENCE = r"""
import csv, json, sqlite3, sys
from pathlib import Path
source, target = Path(sys.argv[1]), sys.argv[2]
csv.field_size_limit(2**31 - 1)
store = sqlite3.connect(target, isolation_level=None)
store.execute("PRAGMA journal_mode=OFF"); store.execute("PRAGMA synchronous=OFF")
store.execute("CREATE TABLE messages(row_id INTEGER PRIMARY KEY, message_id TEXT, thread_id TEXT, author TEXT,"
              " sent TEXT, payload TEXT)")
insert = "INSERT INTO messages(message_id, thread_id, author, sent, payload) VALUES (?,?,?,?,?)"
batch = []
store.execute("BEGIN")
for path in sorted(source.rglob("*.csv")):
    if path.name == "account_information.csv":
        continue
    with open(path, newline="", encoding="utf-8") as stream:
        rows = csv.reader(stream)
        next(rows)
        for channel, message_id, author_id, timestamp, username, contents, attachments in rows:
            payload = {"message_id": message_id, "thread_id": channel, "author": username, "author_id": author_id,
                       "sent": timestamp, "body": contents, "attachments": attachments.split()}
            batch.append((message_id, channel, username, timestamp, json.dumps(payload, separators=(",", ":"))))
            if len(batch) == 20000:
                store.executemany(insert, batch)
                store.execute("COMMIT"); store.execute("BEGIN")
                batch = []
store.executemany(insert, batch)
store.execute("COMMIT")
print(store.execute("SELECT COUNT(*) FROM messages").fetchone()[0])
"""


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
        compare_scripts(
            f"Discord channel CSVs: {args.messages} messages in {args.channels} channels",
            args.messages,
            OURS,
            REFERENCE,
            production,
            work,
            "Discord parser",
        )


if __name__ == "__main__":
    main()
