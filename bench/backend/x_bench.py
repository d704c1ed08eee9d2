"""Reads a generated X production tweets file of N tweets through the X
parser's own reader and stores, and compares it with a plain script doing the
same work into the same schema: Python's json module on the signed file's
body, and sqlite3 executemany in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/x_bench.py [--tweets N] [--keep DIR]

N is 1,000,000 unless given. Every load is a child process, so each one's peak
resident memory is its own. Like ours, the reference reads each tweet's time
into UTC, writes each post into the message store with its payload, columns,
search row and thread, builds the store's indexes once the rows are in, and
keeps each tweet's record (its counts, replies, mentions and source, with
sorted members) in a record table with its identity's digest and sort key,
writing the records out as a JSON list as the result does. Ours also reads
the file record by record and checks each record's shape and each time's
form.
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
from zarvo_backend.parsers.x.parser import XReturnParser
source, target = sys.argv[2:4]
entry = Entry(name=Path(source).name, size=Path(source).stat().st_size, local_path=source,
              _opener=lambda: open(source, "rb"))
Path(target).mkdir(parents=True, exist_ok=True)
(profile,) = XReturnParser([entry], "", Path(target), Progress()).run()
print(profile["communication_message_store"]["count"])
"""

REFERENCE = (
    STORES
    + r"""
import hashlib, json, os, sqlite3, sys
from datetime import datetime, timedelta, timezone
source, target = sys.argv[1:3]
name = os.path.basename(source)
account = name.split("-", 1)[0]
thread = f"x-posts-{account}"
MONTHS = {name: number for number, name in enumerate(
    ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"), 1)}
label = f"Tweets ({name})"
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
encode_sorted = json.JSONEncoder(ensure_ascii=False, separators=(",", ":"), sort_keys=True).encode
evidence = {"evidence_sources": [label], "source_locations": [{"file": name, "section": "Tweets"}]}

text = open(source, encoding="utf-8").read()
body = text.split("\n\n", 1)[1].split("\n-----BEGIN PGP SIGNATURE-----", 1)[0]
tweets = [item["tweet"] for item in json.loads(body)]

store, indexes = message_store(target)
store.execute("INSERT INTO threads(thread_id, label, member_count, members) VALUES (?,?,?,?)",
              (thread, "Posts", 1, encode([{"label": account, "identifier": account}])))
store.execute("CREATE TABLE x_tweets(row_id INTEGER PRIMARY KEY, bucket TEXT, identity TEXT, sort_key TEXT,"
              " payload TEXT)")
batches = Batches(store, MESSAGE_INSERT, TEXT_INSERT,
                  "INSERT INTO x_tweets(bucket, identity, sort_key, payload) VALUES (?,?,?,?)")
messages, texts, records = batches.lists

with open("/dev/null", "w", encoding="utf-8") as result:
    result.write("[")
    for row_id, tweet in enumerate(tweets, 1):
        tweet_id = tweet["id_str"]
        written = tweet["created_at"]
        _day, month, day, clock, zone, year = written.split()
        hour, minute, second = clock.split(":")
        moment = datetime(int(year), MONTHS[month], int(day), int(hour), int(minute), int(second), tzinfo=timezone.utc)
        if zone != "+0000":
            offset = timedelta(hours=int(zone[1:3]), minutes=int(zone[3:]))
            moment = moment - offset if zone[0] == "+" else moment + offset
        sent = moment.isoformat()[:19] + "Z"
        entities = tweet.get("entities") or {}
        record = {"tweet_id": tweet_id, "created_at": sent, "editable_until": "", "evidence_source": label,
                  "favorite_count": tweet.get("favorite_count", ""), "retweet_count": tweet.get("retweet_count", ""),
                  "in_reply_to_screen_name": tweet.get("in_reply_to_screen_name", ""),
                  "in_reply_to_status_id": tweet.get("in_reply_to_status_id_str", ""),
                  "in_reply_to_user_id": tweet.get("in_reply_to_user_id_str", ""),
                  "language": tweet.get("lang", ""), "source": tweet.get("source", ""),
                  "mentions": [{"id": item.get("id_str", ""), "screen_name": item.get("screen_name", ""),
                                "name": item.get("name", "")} for item in entities.get("user_mentions") or []]}
        record_json = encode_sorted(record)
        result.write(record_json if row_id == 1 else "," + record_json)
        records.append(("", hashlib.sha1(f"x_tweets\x1f{tweet_id}".encode()).hexdigest(), sent[:19], record_json))
        text = tweet.get("full_text", "")
        payload = {"id": tweet_id, "message_id": tweet_id, "platform": "X", "thread_id": thread,
                   "thread_name": "Posts", "author": account, "author_id": account, "sent": sent, "body": text,
                   "artifact_type": "post", "category": "Posts", "source_section": "Tweets",
                   "direction": "outgoing", **evidence}
        if sent != written:
            payload["sent_raw"] = written
        payload["content_missing"] = not text
        messages.append((row_id, tweet_id, thread, "X", "", account, sent, sent[:10], sent[:19], "post", "Tweets",
                         "outgoing", int(not text), encode(payload)))
        texts.append((row_id, text, "", 1, "activity"))
        if len(messages) == 20000:
            batches.flush()
    result.write("]")
finish(batches, indexes)
store.execute("CREATE INDEX x_tweets_identity ON x_tweets(bucket, identity)")
store.execute("COMMIT")
print(store.execute("SELECT COUNT(*) FROM messages").fetchone()[0])
"""
)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--tweets", type=int, default=1_000_000)
    with work_folder(parser, "a folder to keep the input and the stores in", "zarvo-x-bench-") as (args, work):
        x_return = fixture("x_return")
        source = x_return.tweets_file(work / f"{x_return.ACCOUNT_ID}-tweets.txt", args.tweets)
        compare_scripts(
            f"X tweets file: {args.tweets} tweets",
            args.tweets,
            OURS,
            with_backend(REFERENCE),
            source,
            work,
            "X parser",
        )


if __name__ == "__main__":
    main()
