"""Parses a generated Meta return of N messages with the back end and compares
it with Python's sqlite3 bulk insert of the same rows.

    /usr/bin/python3 bench/backend/parse_bench.py [--messages N] [--keep DIR]

Both runs are child processes, so each one's peak memory is its own: the
largest resident size of one process, and the proportional set size of the
process with its worker processes together, sampled while it runs.
The reference reads the rows the back end wrote and inserts them into an empty
store of the same schema with executemany in transactions of 20,000 rows:
the cost of storing the rows, without reading any HTML.
"""

from __future__ import annotations

import argparse
import json
import os
import sys

from bench_common import BACKEND, FIXTURES, run_child, work_folder

BRIDGE = BACKEND / "backend_bridge.py"
sys.path.insert(0, str(FIXTURES))

import meta_return  # noqa: E402

REFERENCE = r"""
import sqlite3, sys
source, target, schema = sys.argv[1:4]
read = sqlite3.connect(source)
write = sqlite3.connect(target, isolation_level=None)
write.execute("PRAGMA journal_mode=OFF"); write.execute("PRAGMA synchronous=OFF")
write.executescript(open(schema, encoding="utf-8").read())
columns = "message_id, thread_id, platform, author, sent, sent_date, artifact_type, source_section, direction, content_missing, payload"
insert = f"INSERT INTO messages({columns}) VALUES (?,?,?,?,?,?,?,?,?,?,?)"
cursor = read.execute(f"SELECT {columns} FROM messages ORDER BY row_id")
write.execute("BEGIN")
while True:
    rows = cursor.fetchmany(20000)
    if not rows:
        break
    write.executemany(insert, rows)
    write.execute("COMMIT"); write.execute("BEGIN")
write.execute("COMMIT")
print(write.execute("SELECT COUNT(*) FROM messages").fetchone()[0])
"""


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--messages", type=int, default=1_000_000)
    with work_folder(parser, "folder to keep the generated return and stores in", "zarvo-bench-") as (options, work):
        page = work / "records.html"
        with open(page, "wb") as out:
            for chunk in meta_return.stream_large_records(options.messages):
                out.write(chunk)
        env = {**os.environ, "ZARVO_STORE_DIR": str(work / "stores")}
        seconds, result_line, peak, tree = run_child(
            ["/usr/bin/python3", str(BRIDGE), str(page), "--prompt-mobile-categories", "--prompt-meta-media"], env,
            what=str(BRIDGE))
        result = json.loads(result_line)
        store = result["profiles"][0]["meta_message_store"]
        if store["count"] != options.messages:
            raise SystemExit(f"the store holds {store['count']} messages, not {options.messages}")
        reference_db = work / "reference.sqlite"
        ref_seconds, _, ref_peak, ref_tree = run_child(
            ["/usr/bin/python3", "-c", REFERENCE, store["path"], str(reference_db),
             str(BACKEND / "schema" / "messages.sql")], env, what="the reference")
        size = page.stat().st_size
        print(f"return: {options.messages:,} messages, {size / 1e6:,.1f} MB of HTML")
        print(f"back end parse:        {options.messages / seconds:12,.0f} messages/s  "
              f"{seconds:8.2f} s  peak RSS {peak * 1024 / 1e6:8.1f} MB, with workers PSS {tree * 1024 / 1e6:8.1f} MB")
        print(f"sqlite3 executemany:   {options.messages / ref_seconds:12,.0f} messages/s  "
              f"{ref_seconds:8.2f} s  peak RSS {ref_peak * 1024 / 1e6:8.1f} MB,              PSS {ref_tree * 1024 / 1e6:8.1f} MB")
        print(f"ratio (reference time / back end time): {ref_seconds / seconds:.3f}; "
              f"peak memory ratio (back end with workers / reference): {tree / max(ref_tree, 1):.2f}")


if __name__ == "__main__":
    main()
