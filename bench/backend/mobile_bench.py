"""Reads a generated phone extraction report.xml of N message models through
the extraction parser's own streaming reader and stores, and compares it with a
plain load of the same models: xml.etree's `iterparse` (each model cleared when
read) and sqlite3 executemany of one JSON payload per model, in transactions
of 20,000 rows.

    /usr/bin/python3 bench/backend/mobile_bench.py [--messages N] [--keep DIR]

N is 1,000,000 unless given. Every load is a child process, so each one's peak
resident memory is its own. The reference keeps each model's fields; ours also
reads the report safely (control characters replaced, no entity expanded),
reads each time in UTC, finds each message's direction, thread and parties,
and writes each message into the message store with its thread.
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
from zarvo_backend.parsers.mobile.extraction import ExtractionParser
source, target = sys.argv[2:4]
entry = Entry(name="report.xml", size=Path(source).stat().st_size, local_path=source,
              _opener=lambda: open(source, "rb"))
profile = ExtractionParser(entry, [], "", Path(target), Progress(), None).run()
print(profile["communication_message_store"]["count"])
"""

REFERENCE = (
    SQLITE_STORE
    + r"""
import json, sys
import xml.etree.ElementTree as ET
source, target = sys.argv[1:3]

def local(tag):
    return tag.rsplit("}", 1)[-1]

def models():
    depth = 0
    for event, element in ET.iterparse(source, events=("start", "end")):
        if event == "start":
            depth += 1
            continue
        depth -= 1
        if depth == 3 and local(element.tag) == "model":
            fields = {}
            for child in element:
                value = child.find("{*}value")
                if value is not None:
                    fields[child.get("name")] = value.text or ""
            yield (element.get("id"), json.dumps(fields))
            element.clear()

load_rows(target, "models", ["model_id", "payload"], models())
"""
)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", type=int, default=1_000_000)
    with work_folder(parser, "a folder to keep the report and the stores in", "zarvo-mobile-bench-") as (args, work):
        ufdr_return = fixture("ufdr_return")
        source = work / "report.xml"
        ufdr_return.large_report(source, args.messages)
        compare_scripts(
            f"Phone extraction report.xml: {args.messages} message models",
            args.messages,
            OURS,
            REFERENCE,
            source,
            work,
            "extraction parser",
        )


if __name__ == "__main__":
    main()
