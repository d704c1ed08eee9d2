"""Reads a generated iCloudLogs workbook of N rows and a generated
MessagesInICloud workbook of M messages through the Apple parser's own
readers and stores, and compares each with a plain load of the same rows:
openpyxl's read-only reader and sqlite3 executemany of one JSON payload per
row, in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/apple_bench.py [--logs N] [--messages M] [--keep DIR]

N and M are 1,000,000 unless given. Every load is a child process, so each
one's peak resident memory is its own. The reference keeps the cells of each
row; ours also finds the header under the title block, reads each time in
UTC, writes the log rows into their record store and an IP row each into the
IP-log store, and the messages into the message store with their threads.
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
from zarvo_backend.parsers.apple.parser import AppleReturnParser
kind, source, target = sys.argv[2:5]
name = "LOG/1234567890_iCloudLogs.xlsx" if kind == "logs" else "Messagesinicloud/1234567890_MessagesInICloud.xlsx"
entry = Entry(name=name, size=Path(source).stat().st_size, local_path=source, _opener=lambda: open(source, "rb"))
parser = AppleReturnParser([entry], str(Path(source).parent), Path(target), Progress())
(profile,) = parser.run()
print(profile["apple_icloud_logs_store"]["count"] if kind == "logs" else profile["communication_message_store"]["count"])
"""

REFERENCE = (
    SQLITE_STORE
    + r"""
import json, sys
from openpyxl import load_workbook
source, target = sys.argv[1:3]
book = load_workbook(source, read_only=True, data_only=True)
rows = book.worksheets[0].iter_rows(values_only=True)
next(rows)  # the title
header = [str(cell) for cell in next(rows)]
payloads = ((json.dumps(dict(zip(header, row)), separators=(",", ":")),) for row in rows)
load_rows(target, "records", ("payload",), payloads)
"""
)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--logs", type=int, default=1_000_000)
    parser.add_argument("--messages", type=int, default=1_000_000)
    sys.path.insert(0, str(FIXTURES))
    import apple_return

    with work_folder(parser, "a folder to keep the inputs and the stores in", "zarvo-apple-bench-") as (args, work):
        logs = work / "1234567890_iCloudLogs.xlsx"
        apple_return.large_icloud_logs(logs, args.logs)
        messages = work / "1234567890_MessagesInICloud.xlsx"
        apple_return.large_messages(messages, args.messages)
        python = sys.executable
        compare(
            f"iCloudLogs workbook: {args.logs} rows",
            args.logs,
            [python, "-c", OURS, str(BACKEND), "logs", str(logs), str(work / "ours-logs")],
            [python, "-c", REFERENCE, str(logs), str(work / "reference-logs.sqlite")],
            "Apple parser",
        )
        compare(
            f"MessagesInICloud workbook: {args.messages} rows",
            args.messages,
            [python, "-c", OURS, str(BACKEND), "messages", str(messages), str(work / "ours-messages")],
            [python, "-c", REFERENCE, str(messages), str(work / "reference-messages.sqlite")],
            "Apple parser",
        )


if __name__ == "__main__":
    main()
