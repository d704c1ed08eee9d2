"""Reads a generated X production tweets file of N tweets through the X
parser's own reader and stores, and compares it with a plain load of the same
rows: Python's json module on the signed file's body and sqlite3 executemany
of one row per tweet, in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/x_bench.py [--tweets N] [--keep DIR]

N is 1,000,000 unless given. Every load is a child process, so each one's peak
resident memory is its own. The reference keeps each tweet's id, time and text;
ours also reads each time in UTC, keeps the tweet record whole for the result
and writes each post into the message store with its thread.
"""

from __future__ import annotations

import argparse

from bench_common import SQLITE_STORE, compare_scripts, fixture, work_folder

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
    SQLITE_STORE
    + r"""
import json, sys
source, target = sys.argv[1:3]
text = open(source, encoding="utf-8").read()
body = text.split("\n\n", 1)[1].split("\n-----BEGIN PGP SIGNATURE-----", 1)[0]
tweets = (item["tweet"] for item in json.loads(body))
load_rows(target, "tweets", ["tweet_id", "created_at", "full_text"],
          ((t["id_str"], t["created_at"], t["full_text"]) for t in tweets))
"""
)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--tweets", type=int, default=1_000_000)
    with work_folder(parser, "a folder to keep the input and the stores in", "zarvo-x-bench-") as (args, work):
        x_return = fixture("x_return")
        source = x_return.tweets_file(work / f"{x_return.ACCOUNT_ID}-tweets.txt", args.tweets)
        compare_scripts(f"X tweets file: {args.tweets} tweets", args.tweets, OURS, REFERENCE, source, work, "X parser")


if __name__ == "__main__":
    main()
