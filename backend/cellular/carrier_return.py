"""One carrier's return read into the carrier profile the cellular map
reads: the subscriber and its devices, every record as a `CellEvent` in the
profile's record store, the carrier's cell locations, and the cells it gives
the cell-site database month by month.

Records are written to the store as they are read, so a return of millions
of rows keeps memory flat; only Verizon's data sessions wait for the end, as
whether one is placed depends on the other events of its Charging ID."""

from __future__ import annotations

import dataclasses
import json
import sqlite3
from collections import Counter, defaultdict
from datetime import datetime
from itertools import repeat
from pathlib import Path
from typing import Any, NamedTuple

from zarvo_backend import timeutil
from zarvo_backend.inputs import Entry, error_text
from zarvo_backend.profile import ProfileWriter
from zarvo_backend.stores import to_json
from zarvo_backend.parsers import UnitOutcome, read_each
from zarvo_backend.parsers import reading as built_apart
from zarvo_backend.parsers.reading import BuiltApart
from zarvo_backend.events import Progress
from zarvo_backend.workers import collector_paused

from .cells import CARRIER_NETWORK, cell_id, packed
from .months import CellMonths, count_cells
from .records import EventOptions, Row, TimeReading, build_event, digits_of, switch_cell
from .reports import Report, reports_of
from .sheets import PackedRow, TextRun, packed_rows, packed_runs, run_rows, sheets
from .subscriber import read_subscriber
from .verizon import place_data_sessions

CARRIER_NAMES = {
    "att": "AT&T",
    "tmobile": "T-Mobile",
    "verizon": "Verizon",
    "boost": "Boost Mobile",
    "digicel": "Digicel",
    "flow": "Flow",
    "dish": "Dish",
}
REPORT_NAMES = {
    "usage": "Usage with cell sites",
    "locations": "Timing advance and locations",
    "data": "Data sessions",
    "cells": "Cell site list",
    "subscriber": "Subscriber",
    "history": "Status history",
}
_LOCATION_NAMES = {"att": "NELOS", "tmobile": "TrueCall", "verizon": "RTT"}
# Reports that say whose records these are are read before the records.
_ORDER = {"subscriber": 0, "history": 1, "cells": 2, "usage": 3, "locations": 4, "data": 5}
_PLACE_FIELDS = ("latitude", "longitude", "azimuth", "beamwidth", "site_id", "site_name", "address", "tech", "sector")


def file_part(entry: Entry) -> str:
    base = entry.base_name
    return base.rsplit(".", 1)[0] if "." in base else base


def phone_label(number: str) -> str:
    digits = digits_of(number)
    if len(digits) == 10:
        digits = "1" + digits
    if len(digits) == 11 and digits.startswith("1"):
        return f"({digits[1:4]}) {digits[4:7]}-{digits[7:]}"
    return number


def normalised_number(number: str) -> str:
    digits = digits_of(number)
    return "1" + digits if len(digits) == 10 else digits


def _date_text(text: str) -> str:
    """A date as "YYYY-MM-DD" when it reads as one; else as written."""
    value = text.strip()
    moment = timeutil.wall_clock(value) or timeutil.wall_clock(f"{value} 00:00")
    if moment is None:
        for pattern in ("%m/%d/%Y", "%Y-%m-%d", "%d/%m/%Y", "%B %d, %Y"):
            try:
                moment = datetime.strptime(value, pattern)
                break
            except ValueError:
                continue
    return moment.strftime("%Y-%m-%d") if moment is not None else value


def build_events(
    context: tuple[Report, EventOptions, bool], runs: list[TextRun | list[PackedRow]]
) -> tuple[list[tuple[int, str]], int, tuple, tuple]:
    """The events of rows, built apart from the return's reading (in a worker
    process, or in the parse's own) from the runs of rows `packed_runs` gives: the
    rows without one (line, why), how many rows have a flagged cell, the
    events' rows by column (see `EventRows`), and what the reading takes of
    them all together: the IMSIs the rows name that are the target's own (in
    order), the IMEIs with the first and last start of their rows, the first
    start, the count of events, and of those that are not data sessions the
    kinds and the cells of each month (see `months.count_cells`). One row that
    cannot be read costs that row only."""
    report, options, places = context
    sessions = options.carrier == "verizon"
    problems: list[tuple[int, str]] = []
    lines: list[int] = []
    items: list[str] = []
    ids: list[str] = []
    sort_keys: list[str] = []
    texts: list[str] = []
    apart: dict[int, tuple[bool, tuple | None]] = {}
    first_number, last_number, rising = -1, -1, True
    flagged = 0
    imsis: dict[str, None] = {}
    devices: dict[str, list[str]] = {}
    first_start = ""
    kinds: dict[str, int] = {}
    months: dict[str, dict[str, int]] = {}
    used: set[str] = set()
    for line, cells_read, numbers in run_rows(runs):
        flags: list[str] = []
        try:
            event, problem, (imsi, imei) = build_event(
                Row(report, cells_read, numbers), options, line=line, flags=flags
            )
        except Exception as error:  # one row that cannot be read costs that row only
            event, problem = None, f"cannot be read: {error_text(error)}"
        if event is None:
            problems.append((line, problem))
            continue
        flagged += bool(flags)
        text, item, event_id, start, kind, cells, unplaced, charged = event
        if imsi:
            imsis[imsi] = None
        if imei:
            seen = devices.get(imei)
            if seen is None:
                seen = devices[imei] = ["", ""]
            if start:
                if not seen[0] or start < seen[0]:
                    seen[0] = start
                if not seen[1] or start > seen[1]:
                    seen[1] = start
        if start and (not first_start or start < first_start):
            first_start = start
        session = sessions and kind == "data" and charged
        if not session:
            kinds[kind] = kinds.get(kind, 0) + 1
            count_cells(months, used, start, bool(unplaced), cells)
        if rising:
            if item.isdecimal() and (number := int(item)) > last_number:
                last_number = number
                if first_number < 0:
                    first_number = last_number
            else:
                rising = False
        if places and cells:
            apart[len(ids)] = (session, (cells_read, numbers, cells[0]["cell"]))
        elif session:
            apart[len(ids)] = (session, None)
        lines.append(line)
        items.append(item)
        ids.append(event_id)
        sort_keys.append(start[:19] if start else "!")
        texts.append(text)
    rows = EventRows(
        lines, items, ids, sort_keys, "\n".join(texts), (first_number, last_number) if rising and ids else None, apart
    )
    return problems, flagged, rows, (list(imsis), devices, first_start, len(ids), kinds, months, used)


class EventRows(NamedTuple):
    """The events of a run of rows by column, as `build_events` gives them."""

    lines: list[int]
    items: list[str]
    ids: list[str]
    sort_keys: list[str]
    # The events as their store holds them, joined by line ends (an event's JSON holds none): a run's
    # events cross from a worker faster as one text than one by one.
    texts: str
    # The first and last item when every item is a number past the one before (each then an id of its
    # own, see `CarrierReturn._new_item`), else None.
    rising: tuple[int, int] | None
    # By the place of its event: whether it is a Verizon data session with a Charging ID, and its `packed`
    # cells and first cell where its place is read from them (else None); for those that are either.
    apart: dict[int, tuple[bool, tuple | None]]


class CarrierReturn:
    """The reading of one carrier's return (one unit) into one profile."""

    def __init__(self, carrier: str, entries: list[Entry], store_root: Path, progress: Progress, hint: str, root: str):
        self.carrier = carrier
        self.entries = entries
        self.progress = progress
        self.root = root
        self.writer = ProfileWriter(store_root, carrier, hint, carrier)
        self.outcome = UnitOutcome(profiles=[])
        self.target = ""
        self.target_imsi = ""
        self.imsis: list[str] = []
        self.devices: dict[str, dict[str, Any]] = {}
        self.subscriber: dict[str, Any] = {}
        self.cricket: dict[str, Any] = {}
        self.places: dict[str, dict[str, Any]] = {}
        # The markets the return's cell lists give each 3G switch.
        self.markets: dict[str, set[str]] = defaultdict(set)
        self.list_as_of = ""
        self.facts: dict[str, str] = {}
        self.reports: list[str] = []
        self.times: list[str] = []
        self.notes: list[str] = []
        self.skipped: list[str] = []
        self.matters: dict[str, dict[str, Any]] = {}
        self.first_start = ""
        self.data_sessions: list[dict[str, Any]] = []
        self.cell_months = CellMonths()
        # The stored events of each kind, as they were given to the store.
        self.kinds: Counter[str] = Counter()
        # The files on disk the records were read from (a zipped return's ZIP), for the lists built from them.
        self.files: dict[str, None] = {}
        self.last_item = -1
        # The file whose events were stored, while there is one, and whether two of them may share an id:
        # the events of one file whose items count up have ids of their own (see `_new_item`).
        self.events_file: str | None = None
        self.repeats = False

    # -- reading -------------------------------------------------------------------
    def run(self) -> UnitOutcome:
        try:
            ordered = sorted(self.entries, key=lambda entry: (self._rank(entry), entry.name.lower()))
            read_each(
                ordered,
                self._file,
                self.outcome,
                self.progress,
                writer=self.writer,
                provider=self.carrier,
                stage=f"Reading {CARRIER_NAMES[self.carrier]} records",
            )
            for event in place_data_sessions(self.data_sessions, self.first_start):
                self._store(event)
            self.outcome.profiles.append(self._finish())
            return self.outcome
        except BaseException:
            self.writer.abort()
            raise
        finally:
            self.cell_months.close()

    def _rank(self, entry: Entry) -> int:
        try:
            for sheet, rows in sheets(entry):
                for report in reports_of(sheet, rows):
                    return _ORDER.get(report.kind, 9)
        except Exception:  # the reading proper says what is wrong with it
            return 9
        return 9

    def _file(self, entry: Entry) -> bool:
        read_any = False
        name = entry.name_in_return(self.root)
        self.last_item = -1
        for sheet, rows in sheets(entry):
            for report in reports_of(sheet, rows):
                read_any = True
                self._take_title(report)
                label = REPORT_NAMES[report.kind]
                if report.kind == "locations":
                    label = _LOCATION_NAMES.get(self.carrier, label)
                if report.kind == "subscriber" and report.cricket:
                    label = "Cricket subscriber"
                if report.kind == "usage" and report.toll:
                    label = "Subpoena toll records" if report.subpoena else "Toll records"
                if label not in self.reports:
                    self.reports.append(label)
                readers = {
                    "subscriber": self._read_subscriber,
                    "history": self._read_history,
                    "cells": self._read_cells,
                }
                readers.get(report.kind, self._read_records)(report, entry, name)
        if read_any:
            self.files.setdefault(entry.disk_file)
        return read_any

    def _take_title(self, report: Report) -> None:
        values = report.title.values
        # A toll report's matter is its own (a subpoena's, say), not the return's.
        for key in ("production_date",) if report.toll else ("matter_id", "production_date"):
            if values.get(key) and key not in self.facts:
                self.facts[key] = _date_text(values[key]) if key == "production_date" else values[key]
        if values.get("range") and "query_from" not in self.facts:
            parts = [part.strip() for part in values["range"].replace(" to ", " - ").split(" - ")]
            if len(parts) == 2:
                self.facts["query_from"], self.facts["query_to"] = _date_text(parts[0]), _date_text(parts[1])
            zone, stated = report.title.zone()
            if zone is not None:
                self.facts["query_zone"] = stated
        if values.get("target") and not self.target and digits_of(values["target"]):
            self.target = normalised_number(values["target"])
        if values.get("target_imsi") and not self.target_imsi:
            self.target_imsi = digits_of(values["target_imsi"])

    def _read_subscriber(self, report: Report, entry: Entry, name: str) -> None:
        flags: list[str] = []
        found = read_subscriber(report, flags)
        for flag in flags:
            self.notes.append(f"{name}: {flag}")
        if report.cricket and self.carrier == "att":
            self.cricket = self.cricket or found
            return
        for key, value in found.items():
            self.subscriber.setdefault(key, value)
        if found.get("msisdn") and not self.target:
            self.target = normalised_number(found["msisdn"])
        if found.get("imsi") and not self.target_imsi:
            self.target_imsi = found["imsi"]
        if found.get("imei"):
            self._device(found["imei"], found.get("make_model", ""), "")

    def _read_history(self, report: Report, entry: Entry, name: str) -> None:
        history = self.subscriber.setdefault("status_history", [])
        for _, cells in report.rows:
            row = Row(report, *packed(cells))
            date = row.text("date") or row.text("datetime")
            if date or row.text("reason"):
                history.append({"date": date, "reason": row.text("reason")})

    def _read_cells(self, report: Report, entry: Entry, name: str) -> None:
        as_of = report.title.values.get("production_date", "")
        if as_of and not self.list_as_of:
            self.list_as_of = _date_text(as_of)
        records = self.writer.list_field("carrier_cells")
        listed = 0
        moved: list[str] = []
        for line, cells in report.rows:
            if not any(cells):
                continue
            row = Row(report, *packed(cells))
            place = self._place(row, name)
            if isinstance(place, str):
                self.skipped.append(f"{name} line {line}: a cell site row {place}")
                continue
            listed += 1
            first = self.places.setdefault(place["cell"], place)
            if (first["latitude"], first["longitude"]) != (place["latitude"], place["longitude"]) and place[
                "cell"
            ] not in moved:
                moved.append(place["cell"])
            records.add(place, identity=place["cell"], sort_key=place["cell"])
        if not listed:
            self.notes.append(f"{name}: its cell site list holds no cell with an id and coordinates")
        if moved:
            named = ", ".join(moved[:5]) + (", ..." if len(moved) > 5 else "")
            self.notes.append(
                f"{name}: {len(moved)} {'cell is' if len(moved) == 1 else 'cells are'} listed again "
                f"at another place; the first place of each is kept ({named})"
            )

    def _place(self, row: Row, name: str) -> dict[str, Any] | str:
        """The place a row gives its cell, or why it gives none."""
        text = row.text("first_cell")
        if "switch" in row.report.columns:
            if row.text("market") and row.text("switch"):
                self.markets[digits_of(row.text("switch"))].add(digits_of(row.text("market")))
            text, _ = switch_cell(row, self.markets)
        elif not text and row.text("enodeb"):
            enodeb, sector = digits_of(row.text("enodeb")), digits_of(row.text("sector"))
            text = str(int(enodeb) * 256 + int(sector)) if enodeb and sector else f"enb:{enodeb}"
        parsed = cell_id(text, plmn=digits_of(row.text("plmn")), lac=row.text("first_lac")) if text else None
        if parsed is None:
            return "without a cell id"
        latitude, longitude = row.coordinate("latitude", 90), row.coordinate("longitude", 180)
        if latitude is None or longitude is None:
            unreadable = [
                f"{column} ({row.text(column)})"
                for column, value in (("latitude", latitude), ("longitude", longitude))
                if value is None and row.text(column)
            ]
            return f"whose {' and '.join(unreadable)} is not a coordinate" if unreadable else "without coordinates"
        place: dict[str, Any] = {"cell": parsed.cell, "latitude": latitude, "longitude": longitude}
        for column in ("azimuth", "beamwidth"):
            value = row.number(column)
            if value is not None:
                place[column] = value
        for column in ("site_id", "site_name", "address", "sector"):
            if row.text(column):
                place[column] = row.text(column)
        tech = row.text("network")
        if tech:
            place["tech"] = tech
        place["source"] = name
        return place

    def _read_records(self, report: Report, entry: Entry, name: str) -> None:
        # What the rows' events are built from goes to the workers: the report without its rows.
        rows, report = report.rows, dataclasses.replace(report, rows=iter(()))
        times = TimeReading(report)
        if times.zone is None:
            self.notes.append(
                f"{name} does not state the time zone of its times: they are kept as written, "
                "and its records have no start"
            )
        elif times.stated and times.stated not in self.times:
            self.times.append(times.stated)
        matter = self.facts.get("matter_id", "")
        if report.toll:
            matter = report.title.values.get("matter_id", matter)
        # A call record's coordinates are its cell's; a location report's are the phone's.
        places = report.kind == "usage" and "latitude" in report.columns
        flagged_rows = 0
        if self.events_file is None:
            self.events_file = name
        self.repeats = self.repeats or self.events_file != name

        def take(built: tuple, _tag: None) -> None:
            nonlocal flagged_rows
            problems, flagged, rows, (imsis, devices, first_start, events, kinds, months, used) = built
            for line, problem in problems:
                self.skipped.append(f"{name} line {line}: {problem}")
            flagged_rows += flagged
            texts = rows.texts.split("\n") if rows.ids else []
            if rows.rising is not None and not rows.apart and rows.rising[0] > self.last_item:
                # Every item is new (see `_new_item`): the events are stored as they came.
                self.last_item = rows.rising[1]
                stored = list(zip(repeat(""), rows.ids, rows.sort_keys, texts))
            else:
                stored = []
                for index, (line, item, event_id, sort_key, text) in enumerate(
                    zip(rows.lines, rows.items, rows.ids, rows.sort_keys, texts)
                ):
                    session, place_from = rows.apart.get(index, (False, None))
                    event = None
                    if not self._new_item(item):
                        self.repeats = True
                        event = json.loads(text)
                        event["id"] = event_id = (
                            f"{event_id}:{report.sheet}:{line}" if report.sheet else f"{event_id}:{line}"
                        )
                        text = to_json(event)
                    if place_from is not None:
                        cells_read, numbers, cell = place_from
                        place = self._place(Row(report, cells_read, numbers), name)
                        if not isinstance(place, str):
                            place["cell"] = cell
                            self.places.setdefault(cell, place)
                    if session:
                        self.data_sessions.append(event or json.loads(text))
                    else:
                        stored.append(("", event_id, sort_key, text))
            for imsi in imsis:
                if imsi not in self.imsis:
                    self.imsis.append(imsi)
            for imei, (first_seen, last_seen) in devices.items():
                self._device(imei, "", first_seen)
                self._device(imei, "", last_seen)
            if report.toll and events:
                facts = self.matters.setdefault(
                    matter,
                    {"matter_id": matter, "carrier": self.carrier, "subpoena": report.subpoena, "toll_records": 0},
                )
                facts["toll_records"] += events
            if first_start and (not self.first_start or first_start < self.first_start):
                self.first_start = first_start
            self._stored(stored, kinds, months, used)

        options = EventOptions(self.carrier, file_part(entry), name, times, self.target, self.target_imsi, self.markets)
        # A row's cell may name its market by a switch that the rows before it
        # placed (see `_place`): such a report's events are built one by one here.
        switched = "switch" in report.columns
        with (
            collector_paused(),
            BuiltApart(
                build_events,
                (report, options, places),
                take,
                size=0 if switched else entry.size,
                job_items=1,
                warn=lambda text: self.notes.append(f"{name}: {text}"),
            ) as built,
        ):
            for run in ([row] for row in packed_rows(rows)) if switched else packed_runs(rows, built_apart.JOB_ITEMS):
                built.add(run, None)
        if flagged_rows:
            self.notes.append(
                f"{name}: {flagged_rows} row(s) hold identifiers a spreadsheet number cell may "
                "have rounded; each is flagged on its row"
            )

    def _new_item(self, item: str) -> bool:
        """Whether an item number is past every one of its file so far. Items
        count up in a report, so such an item's id is its own; any other (an
        item given twice, a second sheet's) takes its row's place too, which
        keeps ids unique without holding every id of a long report."""
        number = int(item) if item.isdecimal() else -1
        if number > self.last_item:
            self.last_item = number
            return True
        return False

    def _device(self, imei: str, model: str, seen: str) -> None:
        device = self.devices.get(imei)
        if device is None:
            device = self.devices[imei] = {"imei": imei, "model": "", "first_seen": "", "last_seen": ""}
        if model and not device["model"]:
            device["model"] = model
        if seen:
            if not device["first_seen"] or seen < device["first_seen"]:
                device["first_seen"] = seen
            if not device["last_seen"] or seen > device["last_seen"]:
                device["last_seen"] = seen

    def _store(self, event: dict[str, Any]) -> None:
        self.repeats = True
        start = event.get("start", "")
        months: dict[str, dict[str, int]] = {}
        used: set[str] = set()
        count_cells(months, used, start, bool(event.get("unplaced")), event.get("cells", []))
        self._stored(
            [("", event["id"], start[:19] if start else "!", to_json(event))], {event["kind"]: 1}, months, used
        )

    def _stored(
        self,
        records: list[tuple[str, str, str, str]],
        kinds: dict[str, int],
        months: dict[str, dict[str, int]],
        used: set[str],
    ) -> None:
        """Events as their store holds them, each as (bucket, id, sort key, its JSON), with their counts
        by kind and the cells of each month (see `months.count_cells`)."""
        if not records:
            return
        self.kinds.update(kinds)
        self.cell_months.add(months, used)
        self.writer.list_field("cell_events").add_texts(records)

    # -- the profile ---------------------------------------------------------------
    def _finish(self) -> dict[str, Any]:
        number = self.target or normalised_number(self.subscriber.get("msisdn", ""))
        imsi = self.target_imsi or (self.imsis[0] if self.imsis else "")
        entry: dict[str, Any] = {"provider": self.carrier}
        if number:
            entry["profile_id"] = number
        elif imsi:
            entry["profile_id"], entry["identified_by"] = imsi, "imsi"
        else:
            entry["profile_id"] = self.writer.name_hint
        events = self.writer.lists.get("cell_events")
        if events is not None and events.writer is not None:
            events.writer.distinct = not self.repeats
        self.writer.finish_entry(entry, message_store="", message_sample="", media_sample="")
        if "cell_events_store" not in entry:
            entry["cell_events"] = []
            self.notes.append("The return holds no records this reader knows")
        devices = sorted(self.devices.values(), key=lambda device: device["first_seen"] or "~")
        imeis = [device["imei"] for device in devices]
        model = self.subscriber.get("make_model", "")
        for device in devices:
            device["model"] = device["model"] or model
        label = phone_label(number) if number else imsi
        entry.update(
            {
                "display_name": label,
                "phone_label": label,
                "phone_number": number,
                "imsi": imsi,
                "imsis": [imsi] + [other for other in self.imsis if other != imsi] if imsi else [],
                "imei": imeis[0] if imeis else "",
                "imeis": imeis,
                "devices": devices,
                "cell_network": CARRIER_NETWORK[self.carrier],
                "cell_index": [self.places[cell] for cell in self.cell_months.used(self.places)],
                "cellular_summary": self._summary(entry),
                "cellular_return": self._return_facts(),
                "cellular_returns": self._returns(),
                "cell_site_contribution": self._contribution(number or imsi),
            }
        )
        if "carrier_cells_store" in entry:
            entry["carrier_cells_as_of"] = self.list_as_of or self.facts.get("production_date", "")
        subscriber = dict(self.subscriber)
        subscriber.pop("msisdn", None)
        if self.cricket:
            subscriber["cricket"] = self.cricket
        entry["subscriber"] = subscriber
        if self.subscriber.get("name"):
            entry["names"] = [self.subscriber["name"]]
        entry["phones"] = [f"+{number}"] if number else []
        return entry

    def _summary(self, entry: dict[str, Any]) -> dict[str, int]:
        """Stored events per kind, counted in the finished store (a row read twice is one event there)."""
        store = entry.get("cell_events_store")
        if not store:
            return {}
        if not self.writer.list_field("cell_events").writer.merged:
            return dict(sorted(self.kinds.items()))
        with sqlite3.connect(f"file:{store['path']}?mode=ro", uri=True) as db:
            return {
                kind: count
                for kind, count in db.execute(
                    "SELECT json_extract(payload, '$.kind'), COUNT(*) FROM records GROUP BY 1 ORDER BY 1"
                )
            }

    def _return_facts(self) -> dict[str, Any]:
        return {
            "carrier": self.carrier,
            "matter_id": self.facts.get("matter_id", ""),
            "production_date": self.facts.get("production_date", ""),
            "query_from": self.facts.get("query_from", ""),
            "query_to": self.facts.get("query_to", ""),
            "query_zone": self.facts.get("query_zone", ""),
            "times": ", ".join(self.times),
            "reports": self.reports,
            "notes": self.notes,
            "skipped": self.skipped,
        }

    def _returns(self) -> list[dict[str, Any]]:
        """One entry per matter the return's reports name, with the toll records of each."""
        main = self.facts.get("matter_id", "")
        matters = {main: {"matter_id": main, "carrier": self.carrier, "subpoena": False, "toll_records": 0}}
        for matter, facts in self.matters.items():
            held = matters.setdefault(matter, facts)
            if held is not facts:
                held["toll_records"] += facts["toll_records"]
                held["subpoena"] = held["subpoena"] or facts["subpoena"]
        for facts in matters.values():
            facts["production_date"] = self.facts.get("production_date", "")
        return list(matters.values())

    def _contribution(self, label: str) -> dict[str, Any]:
        """The cells the records use, month by month, with the places the return gives them."""
        months = []
        for month, used, records in self.cell_months.months(self.places):
            cells = []
            for cell in used:
                place = self.places[cell]
                cells.append(
                    {
                        "cell": cell,
                        "latitude": place["latitude"],
                        "longitude": place["longitude"],
                        "azimuth": place.get("azimuth"),
                        "beamwidth": place.get("beamwidth"),
                        "site_name": place.get("site_name", ""),
                        "address": place.get("address", ""),
                        "tech": place.get("tech", ""),
                    }
                )
            months.append({"month": month, "cells": cells, "records": records})
        return {
            "carrier": CARRIER_NETWORK[self.carrier],
            "label": f"{CARRIER_NAMES[self.carrier]} return {phone_label(label) if label else ''}".strip(),
            "months": months,
            "files": list(self.files),
        }
