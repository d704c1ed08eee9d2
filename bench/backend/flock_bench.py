"""Parses a generated Flock search export of N reads through the plate-read
parser and compares it with a plain script doing the same with Python's csv
module, sqlite3 executemany and json (see bench_common.csv_records_reference):
each read a JSON payload of its cells with its time in UTC and the SHA-1 of its
cells as its identity (a read repeated is kept once), stored in a record table
in transactions of 20,000 rows and written as a list where the parse writes
its result.

    /usr/bin/python3 bench/backend/flock_bench.py [--reads N] [--keep DIR]

N is 1,000,000 unless given, of 10,000 plates. Both loads are child processes,
so each one's peak resident memory is its own. Ours also finds the columns by
their header words, names each read's members as the map reads them, and looks
each read's picture up in the image folder (empty here, so every read keeps
only its picture's name).
"""

from __future__ import annotations

import argparse

from bench_common import compare_scripts, csv_records_reference, fixture, work_folder

OURS = r"""
import os, sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from zarvo_backend.events import Progress, write_json
from zarvo_backend.inputs import Entry
from zarvo_backend.parsers.plates.reads import PlateReads
source, target = Path(sys.argv[2]), Path(sys.argv[3])
entry = Entry(name=source.name, size=source.stat().st_size, local_path=str(source), _opener=lambda: open(source, "rb"))
(profile,) = PlateReads([entry], [], target, Progress(stream=open(os.devnull, "w")), str(source.parent)).run()
with open(os.devnull, "w", encoding="utf-8") as out:
    write_json(profile, out)
print(len(profile["flock_reads"]))
"""

REFERENCE = csv_records_reference("records", "Timestamp (UTC)", joined=True)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--reads", type=int, default=1_000_000)
    with work_folder(parser, "a folder to keep the export and the stores in", "zarvo-flock-bench-") as (args, work):
        plates_return = fixture("plates_return")
        source = plates_return.large_export(work / "search-export.csv", args.reads)
        compare_scripts(
            f"Flock search export: {args.reads} reads", args.reads, OURS, REFERENCE, source, work, "plate-read parser"
        )


if __name__ == "__main__":
    main()
