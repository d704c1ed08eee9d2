"""Parses a generated Meta return of N messages with the back end, and with
the program's parse command when given, and compares each with a plain script
that reads the same HTML with lxml's iterparse and loads the rows with
executemany.

    /usr/bin/python3 bench/backend/parse_bench.py [--messages N] [--zarvo ZARVO] [--backend DIR] [--keep DIR]
                                                  [--rounds N]

Every load is a child process, so each one's peak memory is its own: the
largest resident size of one process, and the proportional set size of the
process with its worker processes together, sampled while it runs. Its
processor time is that of all its processes together (the parse, its
workers and the store's inserting process), against the script's, which is
what a machine of few cores pays. With `--rounds N` the loads run in turn N
times over and the medians are printed.

The script does less than the back end: its payload is the message's cells
alone, and it writes no search table, reads no time into UTC, makes no
identity and builds no index.
`--zarvo` runs `ZARVO call parse_workbook` on the page: the back end and what
the program does with its stores before the parse is done; the back end alone
is then the copy beside the program, as the program runs it (with its
bytecode). `--backend` runs another copy of the back end (its folder holding
backend_bridge.py).
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from pathlib import Path

from bench_common import BACKEND, FIXTURES, Run, conditions, fresh, interleaved, run_child, work_folder

sys.path.insert(0, str(FIXTURES))

import meta_return  # noqa: E402

# The rows a reader of the page would store: each message's cells as its
# payload, with its thread, author and time in columns of their own.
REFERENCE = r"""
import json, sqlite3, sys
from lxml import etree
page, target = sys.argv[1:3]
store = sqlite3.connect(target, isolation_level=None)
store.execute("PRAGMA journal_mode=OFF"); store.execute("PRAGMA synchronous=OFF")
store.execute("CREATE TABLE messages(row_id INTEGER PRIMARY KEY, message_id TEXT, thread_id TEXT, author TEXT,"
              " sent TEXT, payload TEXT)")
insert = "INSERT INTO messages(message_id, thread_id, author, sent, payload) VALUES (?,?,?,?,?)"
rows, thread, count = [], "", 0
store.execute("BEGIN")
for _event, row in etree.iterparse(page, events=("end",), tag="tr", html=True):
    label = row.findtext("th")
    if label == "Thread Id":
        thread = row.findtext("td")
    elif label == "Message":
        cells = {cell.findtext("th"): "".join(cell.find("td").itertext()) for cell in row.iterfind("td/table/tr")}
        count += 1
        rows.append((f"{thread}:{count}", thread, cells.get("Author", ""), cells.get("Sent", ""),
                     json.dumps(cells, ensure_ascii=False)))
        row.clear()
        if len(rows) == 20000:
            store.executemany(insert, rows)
            store.execute("COMMIT"); store.execute("BEGIN")
            rows = []
store.executemany(insert, rows)
store.execute("COMMIT")
print(store.execute("SELECT COUNT(*) FROM messages").fetchone()[0])
"""


def report(label: str, messages: int, run: Run, reference: Run) -> None:
    print(
        f"  {label:<26}{messages / run.seconds:12,.0f} messages/s  {run.seconds:8.2f} s wall, "
        f"{run.cpu_seconds:8.2f} s processor; peak RSS {run.peak_kib * 1024 / 1e6:8.1f} MB, with its children "
        f"PSS {run.tree_kib * 1024 / 1e6:8.1f} MB"
    )
    if run is not reference:
        print(
            f"    ratio (time / the script's): wall {run.seconds / reference.seconds:.3f}, "
            f"processor {run.cpu_seconds / reference.cpu_seconds:.3f}"
        )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--messages", type=int, default=1_000_000)
    parser.add_argument("--zarvo", help="the program, to time its parse command too")
    parser.add_argument("--backend", type=Path, help="the back end's folder")
    with work_folder(parser, "folder to keep the generated return and stores in", "zarvo-bench-") as (options, work):
        page = work / "records.html"
        with open(page, "wb") as out:
            for chunk in meta_return.stream_large_records(options.messages):
                out.write(chunk)

        def reference() -> Run:
            run = run_child(
                ["/usr/bin/python3", "-c", REFERENCE, str(page), str(fresh(work / "reference.sqlite"))],
                what="the reference",
            )
            if int(run.last_line) != options.messages:
                raise SystemExit(f"the reference stored {run.last_line} messages, not {options.messages}")
            return run

        folder = options.backend or (Path(options.zarvo).parent / "resources" / "backend" if options.zarvo else BACKEND)
        bridge = folder / "backend_bridge.py"

        def backend() -> Run:
            env = {**os.environ, "ZARVO_STORE_DIR": str(fresh(work / "stores"))}
            run = run_child(
                ["/usr/bin/python3", str(bridge), str(page), "--prompt-mobile-categories", "--prompt-meta-media"],
                env,
                what=str(bridge),
            )
            store = json.loads(run.last_line)["profiles"][0]["meta_message_store"]
            if store["count"] != options.messages:
                raise SystemExit(f"the store holds {store['count']} messages, not {options.messages}")
            return run

        def parse() -> Run:
            env = {**os.environ, "ZARVO_TEST_DATA_ROOT": str(fresh(work / "data"))}
            env.pop("ZARVO_STORE_DIR", None)
            return run_child(
                [options.zarvo, "call", "parse_workbook", json.dumps({"path": str(page)})],
                env,
                what="the parse command",
            )

        runs = interleaved(reference, backend, *([parse] if options.zarvo else []))
        print(f"return: {options.messages:,} messages, {page.stat().st_size / 1e6:,.1f} MB of HTML ({conditions()})")
        for label, run in zip(("lxml iterparse script:", "back end alone:", "parse_workbook:"), runs):
            report(label, options.messages, run, runs[0])


if __name__ == "__main__":
    main()
