"""A building's door-access report (PDF or CSV) read into one profile entry.

The report prints a heading (the system's maker, the report's name, "Label:
value" lines for the cardholder, the card, the filter and when it was
printed), then one line per event under a column header: the event number,
the date and time, and the event, the door or reader and the credential in the
header's order. Times are the building's local time and stay so: the report
names no zone. The event number is the order the system logged the events;
an event timed earlier than the one logged before it keeps its place and is
measured, which shows a reader whose clock is behind.
"""

from __future__ import annotations

import hashlib
import re
from datetime import datetime
from statistics import median
from typing import Any

from ... import timeutil
from ...events import Progress
from ...inputs import Entry
from ...profile import ProfileWriter, meaningful, snake
from .. import UnitOutcome, read_each
from ..columns import Columns, header_name, squash, table_rows_of
from ..notes import labelled, text_pages

STAGE = "Reading the access-control report"
_TIME_TEXT = re.compile(
    r"^(?:\d{1,2}/\d{1,2}/\d{4}\s+\d{1,2}:\d{2}(?::\d{2})?(?:\s*[AaPp][Mm])?"
    r"|\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(?::\d{2})?)"
)
_ONE_LINE = re.compile(r"^(\d+)\s+(" + _TIME_TEXT.pattern[1:] + r")(?:\s+(.*))?$")
_PAGE_LINE = re.compile(r"^page\s+\d+(?:\s+of\s+\d+)?$", re.IGNORECASE)
_NUMBER_NAMES = ("event", "eventnumber", "eventno", "eventid", "number", "no", "seq", "sequence")
SPELLINGS: dict[str, tuple[str, ...]] = {
    "event_number": ("eventnumber", "eventno", "eventid", "event", "number", "no", "seq", "sequence"),
    "time": ("datetime", "dateandtime", "time", "timestamp", "date", "eventtime", "eventdatetime"),
    "event_type": ("eventtype", "event", "type", "transaction", "description", "message", "activity"),
    "door": ("door", "reader", "doorreader", "location", "device", "point", "accesspoint", "portal"),
    "credential": ("credential", "card", "cardnumber", "badge", "badgenumber", "credentialnumber"),
    "holder": ("cardholder", "holder", "name", "user", "person"),
}
# The cells after the number and the time, when the header names none of them.
_CELL_ORDER = ("event_type", "door", "credential")
_FACTS = {
    "holder": frozenset({"cardholder", "holder", "name", "cardholdername", "person"}),
    "facility_code": frozenset({"facilitycode", "facility", "fc", "sitecode"}),
    "card_number": frozenset({"cardnumber", "card", "cardno", "badge", "badgenumber"}),
    "credential": frozenset({"credential", "credentialnumber"}),
    "filter": frozenset({"filter", "filters", "criteria", "selection"}),
    "printed": frozenset(
        {"printed", "printedon", "printdate", "printedat", "generated", "generatedon", "run", "rundate"}
    ),
    "report_name": frozenset({"report", "reportname", "reporttitle", "title"}),
    "vendor": frozenset({"vendor", "system", "manufacturer"}),
}


def _column_of(cell: str) -> str:
    name = header_name(cell)
    for column in ("time", "door", "credential", "holder", "event_type"):
        if name in SPELLINGS[column]:
            return column
    return ""


def _header_cells(lines: list[str]) -> tuple[int, list[str]] | None:
    """Where the column header starts and the columns after the number and the
    time; a header printed on one line names its cells by their words."""
    for number, line in enumerate(lines):
        if squash(line) not in ("event", "eventnumber", "eventno"):
            words = line.split()
            if len(words) < 3 or squash(words[0]) not in _NUMBER_NAMES:
                continue
            columns = [_column_of(word) for word in re.split(r"\s{2,}|\t", line)[1:]]
            if len(columns) < 2:
                columns = [_column_of(word) for word in words[1:]]
            columns = [column for column in columns if column]
            if "time" in columns and any(column in ("door", "event_type") for column in columns):
                return number, [column for column in columns if column != "time"]
            continue
        cells = []
        for line_after in lines[number + 1 : number + 8]:
            column = _column_of(line_after)
            if not column:
                break
            cells.append(column)
        if "time" in cells and any(column in ("door", "event_type") for column in cells):
            return number, [column for column in cells if column != "time"]
    return None


def looks_like_report(lines: list[str]) -> bool:
    return _header_cells(lines) is not None and any(_row_start(lines, n) for n in range(len(lines)))


def _row_start(lines: list[str], number: int) -> bool:
    line = lines[number]
    if _ONE_LINE.match(line):
        return True
    return line.isdigit() and number + 1 < len(lines) and bool(_TIME_TEXT.match(lines[number + 1]))


def is_event_header(cells: list[str]) -> bool:
    names = {header_name(cell) for cell in cells}
    return (
        bool(names & set(_NUMBER_NAMES))
        and bool(names & set(SPELLINGS["time"]))
        and bool(names & set(SPELLINGS["door"]))
    )


class AccessReport:
    def __init__(self, entries: list[Entry], store_root, progress: Progress, root: str, name_hint: str):
        self.entries = entries
        self.progress = progress
        self.root = root
        self.writer = ProfileWriter(
            store_root, "access_control", f"access-{snake(name_hint)[:24]}", f"access_control:{name_hint}"
        )
        self.outcome = UnitOutcome(profiles=[])
        self.facts: dict[str, str] = {}
        self.events: list[dict[str, Any]] = []
        self.report: dict[str, Any] = {}

    def run(self) -> UnitOutcome:
        try:
            read_each(
                sorted(self.entries, key=lambda e: e.name.lower()),
                lambda entry: self._pdf(entry) if entry.extension == "pdf" else self._table(entry),
                self.outcome,
                self.progress,
                writer=self.writer,
                provider="access_control",
                stage=STAGE,
            )
            self.outcome.profiles.append(self._finish())
            return self.outcome
        except BaseException:
            self.writer.abort()
            raise

    def _fact(self, label: str, value: str) -> bool:
        key = squash(label)
        for fact, labels in _FACTS.items():
            if key in labels:
                self.facts.setdefault(fact, value)
                return True
        return False

    def _pdf(self, entry: Entry) -> bool:
        pages = text_pages(entry)
        source = entry.name_in_return(self.root)
        heading: list[str] = []
        columns: list[str] = list(_CELL_ORDER)
        found = False
        for page_number, lines in enumerate(pages, 1):
            header = _header_cells(lines)
            start = 0
            if header is not None:
                start, columns = header[0], header[1] or columns
                if page_number == 1 or not found:
                    for line in lines[:start]:
                        pair = labelled(line)
                        if pair is None or not self._fact(*pair):
                            heading.append(line)
            number = start
            while number < len(lines):
                if not _row_start(lines, number):
                    number += 1
                    continue
                match = _ONE_LINE.match(lines[number])
                if match:
                    event_number, time_text, rest = match.group(1), match.group(2), match.group(3) or ""
                    cells = [cell for cell in re.split(r"\s{2,}|\t", rest) if cell] if rest else []
                    number += 1
                else:
                    event_number, time_text, cells = lines[number], lines[number + 1], []
                    number += 2
                while number < len(lines) and not _row_start(lines, number) and not _PAGE_LINE.match(lines[number]):
                    cells.append(lines[number])
                    number += 1
                self._event(event_number, time_text, dict(zip(columns, cells)), page_number, source)
                found = True
        if not found:
            return False
        unlabelled = [line for line in heading if not _PAGE_LINE.match(line)]
        with entry.open() as stream:
            hasher = hashlib.sha256()
            while chunk := stream.read(1 << 20):
                hasher.update(chunk)
        printed = self.facts.get("printed", "")
        wall = timeutil.wall_clock(printed)
        self.report = {
            "vendor": self.facts.get("vendor") or (unlabelled[0] if unlabelled else ""),
            "report_name": self.facts.get("report_name") or (unlabelled[1] if len(unlabelled) > 1 else ""),
            "filter": self.facts.get("filter", ""),
            "printed_local": timeutil.local_text(wall) if wall else printed,
            "file_name": entry.base_name,
            "pages": len(pages),
            "sha256": hasher.hexdigest(),
        }
        return True

    def _table(self, entry: Entry) -> bool:
        source = entry.name_in_return(self.root)
        known: dict[tuple, Columns] = {}
        found = False
        for sheet, item in table_rows_of(entry, is_event_header):
            key = (sheet, tuple(item.header))
            if key not in known:
                known[key] = Columns(item.header, SPELLINGS)
                for part in item.title.split(" / "):
                    pair = labelled(part)
                    if pair is not None:
                        self._fact(*pair)
            row, _raw = known[key].split(item.values)
            if not row.get("event_number") or not row.get("time"):
                continue
            self._event(row["event_number"], row["time"], row, None, source)
            found = True
        if found and not self.report:
            self.report = {
                "vendor": self.facts.get("vendor", ""),
                "report_name": self.facts.get("report_name", ""),
                "filter": self.facts.get("filter", ""),
                "printed_local": self.facts.get("printed", ""),
                "file_name": entry.base_name,
                "pages": None,
                "sha256": "",
            }
        return found

    def _event(self, event_number: str, time_text: str, cells: dict[str, str], page: int | None, source: str) -> None:
        wall = timeutil.wall_clock(time_text.strip())
        if cells.get("holder"):
            self.facts.setdefault("holder", cells["holder"])
        self.events.append(
            {
                "event_number": int(event_number) if event_number.isdigit() else event_number,
                "time_local": timeutil.local_text(wall) if wall else "",
                "time_text": time_text.strip(),
                "event_type": cells.get("event_type", ""),
                "door": cells.get("door", ""),
                "credential": cells.get("credential", ""),
                "page": page,
                "source": source,
                "logged_before_time": None,
            }
        )

    def _finish(self) -> dict[str, Any]:
        # The system's own order; an event timed before the one logged ahead of it is measured, not moved.
        events = sorted(
            self.events,
            key=lambda e: (
                not isinstance(e["event_number"], int),
                e["event_number"] if isinstance(e["event_number"], int) else 0,
            ),
        )
        behind: dict[str, list[int]] = {}
        for before, event in zip(events, events[1:]):
            if before["time_local"] and event["time_local"] and event["time_local"] < before["time_local"]:
                seconds = int(
                    (
                        datetime.fromisoformat(before["time_local"]) - datetime.fromisoformat(event["time_local"])
                    ).total_seconds()
                )
                event["logged_before_time"] = {
                    "seconds_earlier": seconds,
                    "after_event_number": before["event_number"],
                    "after_door": before["door"],
                }
                behind.setdefault(event["door"], []).append(seconds)
        times = [event["time_local"] for event in events if event["time_local"]]
        numbers = [event["event_number"] for event in events if isinstance(event["event_number"], int)]
        counts: dict[str, dict[str, int]] = {"event_types": {}, "doors": {}}
        for event in events:
            for key, member in (("event_types", "event_type"), ("doors", "door")):
                if event[member]:
                    counts[key][event[member]] = counts[key].get(event[member], 0) + 1
        summary = {
            "first_local": min(times, default=""),
            "last_local": max(times, default=""),
            "event_number_range": [min(numbers), max(numbers)] if numbers else [],
            "event_types": counts["event_types"],
            "doors": counts["doors"],
            "clock_disagreements": {
                door: {
                    "events": len(seconds),
                    "median_seconds_behind": median(seconds),
                    "most_seconds_behind": max(seconds),
                }
                for door, seconds in behind.items()
            },
        }
        facility, card = self.facts.get("facility_code", ""), self.facts.get("card_number", "")
        credential = (
            f"{facility}:{card}"
            if facility and card
            else self.facts.get("credential")
            or next((event["credential"] for event in events if meaningful(event["credential"])), "")
        )
        profile_id = credential or self.report.get("file_name", "") or "unknown"
        entry: dict[str, Any] = {
            "provider": "access_control",
            "profile_id": profile_id,
            "credential": credential,
            "holder": self.facts.get("holder", ""),
            "facility_code": facility,
            "card_number": card,
            "access_events": events,
            "access_summary": summary,
            "access_report": self.report,
        }
        if entry["holder"]:
            entry["display_name"] = entry["holder"]
        return self.writer.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
