"""Which files are tower dumps and which are the carriers' location reports
read with them, found by their content as the carrier reader finds any
report: the title block names the carrier and the header opens the report.

A dump is a call-and-cell report whose title calls it a dump (or whose file
name does, for one handed over as a dump); its records are of the kind
"tower". A location report (precision estimates, timing advance) gives
records of the kind "area"."""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Iterator

from zarvo_backend.inputs import Entry

from ..reports import Report, carrier_of_text, reports_of
from ..sheets import HTML_EXTENSIONS, REPORT_EXTENSIONS, sheets

TOWER = "tower"
AREA = "area"


def file_entry(path: str) -> Entry:
    return Entry(
        name=os.path.basename(path), size=os.path.getsize(path), local_path=path, _opener=lambda: open(path, "rb")
    )


def section_kind(report: Report, name: str, handed_as_dump: bool) -> str:
    """ "tower", "area", or "" for a report that is neither."""
    if report.kind == "locations":
        return AREA
    if report.kind == "usage" and (report.dump or handed_as_dump or "dump" in name.lower()):
        return TOWER
    # A timing-advance report that names the calls' parties reads as a call report.
    if report.kind == "usage" and report.columns.keys() & {"ta", "ta_metres"}:
        return AREA
    return ""


@dataclass(slots=True)
class Section:
    report: Report
    kind: str
    carrier: str


def sections_of(entry: Entry, handed_as_dump: bool) -> Iterator[Section]:
    """The file's tables this reader takes, rows streamed; a sheet of another report is passed over. The
    carrier is the one the title names, else the one the file's name does."""
    for sheet, rows in sheets(entry):
        for report in reports_of(sheet, rows):
            kind = section_kind(report, entry.base_name, handed_as_dump)
            carrier = report.carrier or carrier_of_text(entry.base_name.replace("_", " "))
            if kind and carrier:
                yield Section(report, kind, carrier)


def looks_readable(entry: Entry) -> bool:
    return entry.extension in REPORT_EXTENSIONS or entry.extension in HTML_EXTENSIONS


def identify(entry: Entry) -> tuple[str, str]:
    """(carrier, kind) of a file by its first report this reader takes; ("", "") for none."""
    if not looks_readable(entry):
        return "", ""
    for section in sections_of(entry, handed_as_dump=False):
        return section.carrier, section.kind
    return "", ""
