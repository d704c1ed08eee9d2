"""The `read` action: each file handed over read into the store in a
transaction of its own, so that a file that fails part-way adds nothing and
the next one still goes in."""

from __future__ import annotations

import collections
import dataclasses
import os
from typing import Any, Iterator

from zarvo_backend.events import dumps, utf8_line
from zarvo_backend.inputs import error_text
from zarvo_backend.workers import collector_paused

from zarvo_backend.parsers import reading as built_apart
from zarvo_backend.parsers.reading import BuiltApart

from ..records import Row, TimeReading
from ..reports import Report
from ..sheets import PackedRow, TextRun, packed_runs, run_rows
from ..sheets import Row as SheetRow
from .files import file_entry, looks_readable, sections_of
from .rows import RowReading, Stored, read_row
from .store import DumpStore, digest

ALREADY_READ = "already read"
NOT_A_REPORT = "it is not a tower dump or a location report this reader knows"


def untimed_note(untimed: int, records: int) -> str:
    """Why records of a file lie in no search window."""
    which = (
        "Its record gives"
        if records == 1
        else f"All {records:,} of its records give"
        if untimed == records
        else f"{untimed:,} of its {records:,} records give"
    )
    return (
        f"{which} a time in no time zone this reader knows (none is stated, or it is not one it can place),"
        f" so no search window finds {'it' if untimed == 1 else 'them'}."
    )


def build_records(context: tuple[Report, RowReading], runs: list[tuple | list[PackedRow]]) -> list[Stored | None]:
    """What the store writes of each row's record (from the runs of rows
    `packed_runs` gives, a run of lines as the plain tuple of its `TextRun`),
    None for a row without one; built apart from the file's reading (in a
    worker process, or in this one). One row that cannot be read costs that
    row only."""
    report, reading = context
    records: list[Stored | None] = []
    for line, texts, numbers in run_rows(TextRun(*run) if isinstance(run, tuple) else run for run in runs):
        try:
            records.append(read_row(Row(report, texts, numbers), line, reading))
        except Exception:  # one row that cannot be read costs that row only
            records.append(None)
    return records


def _records(
    rows: Iterator[SheetRow], report: Report, reading: RowReading, size: int, counts: dict[str, int]
) -> Iterator[Stored]:
    """The records of a section's rows, read with its report (without its rows) and `reading`; `counts` gathers
    the rows skipped and the records whose time names no zone this reader knows (kept, without a time)."""
    ready: collections.deque[Stored | None] = collections.deque()

    def taken() -> Iterator[Stored]:
        while ready:
            record = ready.popleft()
            if record is None:
                counts["skipped"] += 1
                continue
            if record[4]:  # no time
                counts["untimed"] += 1
            yield record

    # A worker that fails costs nothing the answer could tell: its rows are built here.
    with (
        collector_paused(),
        BuiltApart(
            build_records,
            (report, reading),
            lambda records, _tag: ready.extend(records),
            size=size,
            warn=lambda _text: None,
            job_items=1,
            plain=True,
        ) as built,
    ):
        # The runs and the records cross to the workers and back as their marshal, a run of lines as a tuple.
        for run in packed_runs(rows, built_apart.JOB_ITEMS):
            built.add(tuple(run) if isinstance(run, TextRun) else run, None)
            if ready:
                yield from taken()
    yield from taken()


def _progress(name: str, out) -> None:
    out.write(utf8_line(dumps({"__event": "tower_dump_progress", "file": name})) + "\n")
    out.flush()


def read_file(store: DumpStore, path: str, handed_as_dump: bool) -> dict[str, Any]:
    """One file into the store: {"id", "name", "kind", "records"} or {"file", "why"} when it is skipped."""
    name = os.path.basename(path)
    if not os.path.isfile(path):
        return {"file": name, "why": "it could not be found"}
    try:
        entry = file_entry(path)
        if not looks_readable(entry):
            return {"file": name, "why": NOT_A_REPORT}
        sha256 = digest(path)
        store.begin()
        try:
            if store.known_file(sha256) is not None:
                store.rollback()
                return {"file": name, "why": ALREADY_READ}
            file_id = store.add_file(name, path, entry.size, sha256, "", "", entry.extension)
            kinds: list[str] = []
            carrier = ""
            total = untimed = 0
            section_ids = []
            for section in sections_of(entry, handed_as_dump):
                report = section.report
                carrier = carrier or section.carrier
                if section.kind not in kinds:
                    kinds.append(section.kind)
                section_id = store.add_section(
                    file_id, section.carrier, section.kind, report.sheet, report.title.text, report.columns
                )
                section_ids.append(section_id)
                counts = {"skipped": 0, "untimed": 0}
                # What the rows' records are built from goes to the workers: the report without its rows.
                bare = dataclasses.replace(report, rows=iter(()))
                reading = RowReading(bare, TimeReading(bare))
                total += store.add_records(
                    section_id,
                    file_id,
                    section.carrier,
                    section.kind,
                    reading.columns,
                    reading.use_columns,
                    _records(report.rows, bare, reading, entry.size, counts),
                )
                store.set_skipped_rows(section_id, counts["skipped"])
                untimed += counts["untimed"]
            if not section_ids:
                store.rollback()
                return {"file": name, "why": NOT_A_REPORT}
            store.set_file_kind(file_id, carrier, kinds[0])
            store.settle_identities()
            store.commit()
        except BaseException:
            store.rollback()
            raise
    except Exception as error:
        return {"file": name, "why": f"it could not be read: {error_text(error)}"}
    answer: dict[str, Any] = {"id": file_id, "name": name, "kind": kinds[0], "records": total}
    if untimed:
        answer["untimed"] = untimed
        answer["note"] = untimed_note(untimed, total)
    return answer


def read_files(store: DumpStore, paths: list[str], returns: list[str], out) -> tuple[list, list]:
    """(read, skipped) for the dumps and then the reports read with them, one progress line per file."""
    read: list[dict[str, Any]] = []
    skipped: list[dict[str, Any]] = []
    for path, handed_as_dump in [(path, True) for path in paths] + [(path, False) for path in returns]:
        _progress(os.path.basename(path), out)
        outcome = read_file(store, path, handed_as_dump)
        (skipped if "why" in outcome else read).append(outcome)
    return read, skipped
