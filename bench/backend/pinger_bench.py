"""Reads a generated Pinger DML workbook of N messages through the Pinger
parser's own reader and stores, and compares it with a plain load of the same
rows: openpyxl's read-only reader and sqlite3 executemany of one JSON payload
per row, in transactions of 20,000 rows.

    /usr/bin/python3 bench/backend/pinger_bench.py [--messages N] [--keep DIR]

N is 1,000,000 unless given. Every load is a child process, so each one's peak
resident memory is its own. The reference keeps the cells of each row; ours
also finds the header under the title row, reads each time in UTC, puts each
number in one form, keeps the rows whole for the result and writes each
message into the message store with its thread and direction.
"""

from __future__ import annotations

import argparse

from apple_bench import REFERENCE  # the same plain load of a titled sheet
from bench_common import compare_scripts, fixture, work_folder

OURS = r"""
import sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from zarvo_backend.events import Progress
from zarvo_backend.inputs import Entry
from zarvo_backend.parsers.pinger.parser import ProductionReader
source, target = sys.argv[2:4]
entry = Entry(name="8880001 DML.xlsx", size=Path(source).stat().st_size, local_path=source,
              _opener=lambda: open(source, "rb"))
(profile,) = ProductionReader([entry], Path(target), Progress(), "bench").run().profiles
print(profile["communication_message_store"]["count"])
"""


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", type=int, default=1_000_000)
    with work_folder(parser, "a folder to keep the input and the stores in", "zarvo-pinger-bench-") as (args, work):
        pinger_return = fixture("pinger_return")
        source = work / "8880001 DML.xlsx"
        pinger_return.large_dml(source, args.messages)
        compare_scripts(
            f"Pinger DML workbook: {args.messages} rows", args.messages, OURS, REFERENCE, source, work, "Pinger parser"
        )


if __name__ == "__main__":
    main()
