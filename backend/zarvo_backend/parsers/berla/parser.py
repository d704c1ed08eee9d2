"""A vehicle infotainment report read into one finished vehicle profile.

The report is a set of tables (a workbook of sheets, CSV files or an XML
export), each named for what it holds: the report's metadata, the system's
devices, the vehicle, attached devices, contacts, events, call logs, velocity
logs and their readings, places or locations, routes, tracklogs and their
track points, and files. Rows keep the report's own column names and values
as written. The vehicle's clock zone is established from the rows that also
carry a GPS UTC reading (`zone`); with a zone, each timed row gains a
`{field}Utc` beside each of its times.
"""

from __future__ import annotations

import re
from pathlib import Path
from typing import Any, Iterator

from ...events import Progress
from ...inputs import Entry
from ...profile import ProfileWriter, meaningful, snake
from ...stores import source_label
from .. import UnitOutcome, read_each
from ..columns import squash, table_rows_of
from . import zone

STAGE = "Reading the vehicle report"
XML_EXTENSIONS = frozenset({"xml"})

# Table kinds by the table's own name (squashed, without a plural "s").
NAMED_KINDS = {
    "metadata": "metadata",
    "reportmetadata": "metadata",
    "device": "devices",
    "systemdevice": "devices",
    "vehicle": "vehicle",
    "vehicleinformation": "vehicle",
    "attacheddevice": "attached_devices",
    "connecteddevice": "attached_devices",
    "contact": "contacts",
    "event": "events",
    "calllog": "call_logs",
    "call": "call_logs",
    "velocitylog": "velocity_logs",
    "velocity": "velocity_points",
    "velocitypoint": "velocity_points",
    "velocityreading": "velocity_points",
    "place": "places",
    "location": "locations",
    "route": "routes",
    "tracklog": "tracklogs",
    "trackpoint": "trackpoints",
    "file": "files",
}
KINDS = (
    "metadata",
    "devices",
    "vehicle",
    "attached_devices",
    "contacts",
    "events",
    "call_logs",
    "velocity_logs",
    "velocity_points",
    "places",
    "locations",
    "routes",
    "tracklogs",
    "trackpoints",
    "files",
)
# Header words only such a report writes: they claim a table.
OWN_WORDS = frozenset({"valuedisplay", "uniquenumbertype", "netoffset", "timestamptype"})
_ROUTE = re.compile(r"RCALC_\d+", re.IGNORECASE)
# What the timeline calls each table's rows.
RECORDED_IN = {"places": "Places", "locations": "Locations", "trackpoints": "Trackpoints", "events": "Events"}
REPORT = "Vehicle report"


def singular(name: str) -> str:
    plain = squash(name)
    return plain[:-1] if plain.endswith("s") and not plain.endswith("ss") else plain


def kind_of(name: str, header: list[str]) -> str:
    """The table a name and header make ("" for none of the report's)."""
    named = NAMED_KINDS.get(singular(name))
    if named:
        return named
    words = {squash(cell) for cell in header}
    for needed, kind in (
        ({"valuedisplay"}, "metadata"),
        ({"uniquenumbertype"}, "attached_devices"),
        ({"uniquenumber"}, "attached_devices"),
        ({"eventtype"}, "events"),
        ({"maxspeedmph"}, "velocity_logs"),
        ({"averagespeed"}, "velocity_logs"),
        ({"logname", "velocity"}, "velocity_points"),
        ({"logname", "speed"}, "velocity_points"),
        ({"trackname", "latitude"}, "trackpoints"),
        ({"phonenumbers"}, "contacts"),
        ({"devicetype"}, "devices"),
    ):
        if needed <= words:
            return kind
    return ""


def has_own_words(cells: list[str]) -> bool:
    return bool({squash(cell) for cell in cells} & OWN_WORDS)


def route_of(row: dict[str, Any]) -> str:
    """The "RCALC_<n>" a row's route, track or file name holds, in upper case."""
    for name in ("RouteName", "TrackName", "Name", "File", "LogName"):
        match = _ROUTE.search(str(row.get(name, "")))
        if match:
            return match.group(0).upper()
    return ""


# -- reading the tables -------------------------------------------------------------


def _xml_rows(entry: Entry) -> Iterator[tuple[str, dict[str, str], int]]:
    """(table name, row, row number) of an XML export: a row is an element of
    leaf elements (and attributes), its table the element that holds it."""
    from lxml import etree

    number = 0
    with entry.open() as stream:
        for _event, element in etree.iterparse(
            stream,
            events=("end",),
            resolve_entities=False,
            load_dtd=False,
            no_network=True,
            dtd_validation=False,
            remove_comments=True,
            remove_pis=True,
        ):
            children = [child for child in element if isinstance(child.tag, str)]
            if not children or any(len(child) for child in children):
                continue
            parent = element.getparent()
            if parent is None:
                continue
            row = {etree.QName(name).localname: value.strip() for name, value in element.attrib.items()}
            for child in children:
                text = (child.text or "").strip()
                if text:
                    row[etree.QName(child).localname] = text
            number += 1
            table = etree.QName(parent).localname
            if not NAMED_KINDS.get(singular(table)):
                table = etree.QName(element).localname
            yield table, {name: value for name, value in row.items() if value}, number
            element.clear()
            while element.getprevious() is not None:  # the rows read so far are not kept
                del parent[0]


def report_tables(entry: Entry) -> Iterator[tuple[str, str, dict[str, str], int]]:
    """(kind, table name, row, row number) of every row of the report's tables in a file."""
    if entry.extension in XML_EXTENSIONS:
        kinds: dict[str, str] = {}
        for table, row, number in _xml_rows(entry):
            kind = kinds.get(table)
            if kind is None:
                kind = kinds[table] = kind_of(table, list(row))
            if kind:
                yield kind, table, row, number
        return
    file_table = entry.base_name.rsplit(".", 1)[0]
    known: dict[tuple[str, int], str] = {}
    for sheet, item in table_rows_of(entry):
        name = sheet or file_table
        key = (name, id(item.header))
        kind = known.get(key)
        if kind is None:
            kind = known[key] = kind_of(name, item.header) or kind_of(item.title, item.header)
        if kind:
            yield kind, name, {cell: value for cell, value in item.values.items() if value}, item.line


class BerlaReport(ProfileWriter):
    def __init__(self, store_root: Path, name_hint: str):
        super().__init__(store_root, "berla", f"berla-{snake(name_hint)[:24]}", f"berla:{name_hint}")
        self.tables: dict[str, list[dict[str, Any]]] = {kind: [] for kind in KINDS}

    def _metadata(self, *names: str) -> str:
        """The last filled value of those metadata names that is not "unknown" nor in brackets."""
        wanted = {squash(name) for name in names}
        found = ""
        for row in self.tables["metadata"]:
            value = str(row.get("ValueDisplay", "")).strip()
            if (
                squash(str(row.get("Name", ""))) in wanted
                and value
                and value.lower() != "unknown"
                and not value.startswith("(")
            ):
                found = value
        return found

    def _vehicle(self) -> dict[str, Any]:
        return self.tables["vehicle"][0] if self.tables["vehicle"] else {}

    def _convert(self) -> dict[str, Any]:
        rows = [row for kind in KINDS for row in self.tables[kind]]
        basis = zone.time_basis(rows)
        if basis["zone"]:
            basis["adjusted_restored"] = sum(zone.convert(row, basis["zone"]) for row in rows)
        return basis

    def _route_records(self) -> dict[str, dict[str, Any]]:
        """Each calculated route's record: its route row and tracklog, and the points of its track."""
        records: dict[str, dict[str, Any]] = {}

        def record(key: str) -> dict[str, Any]:
            return records.setdefault(key, {"Points": []})

        for kind in ("routes", "tracklogs"):
            for row in self.tables[kind]:
                key = route_of(row)
                if not key:
                    continue
                held = record(key)
                for name in (
                    "File",
                    "DateTime",
                    "DateTimeUtc",
                    "StartTime",
                    "StartTimeUtc",
                    "EndTime",
                    "EndTimeUtc",
                    "ElapsedTime",
                    "TotalDistance",
                    "AvgSpeed",
                ):
                    if row.get(name) and name not in held:
                        held[name] = row[name]
        for row in self.tables["trackpoints"]:
            key = route_of(row)
            if key:
                record(key)["Points"].append(
                    {name: row[name] for name in ("DateTime", "DateTimeUtc", "Latitude", "Longitude") if row.get(name)}
                )
        for held in records.values():
            points = held["Points"]
            if points and "StartTime" not in held:
                for name, point in (("StartTime", points[0]), ("EndTime", points[-1])):
                    for field in ("DateTime", "DateTimeUtc"):
                        if point.get(field):
                            held[name + field[len("DateTime") :]] = point[field]
        return records

    def _attach_routes(self) -> None:
        records = self._route_records()
        given: set[str] = set()
        for kind in ("places", "locations", "trackpoints"):
            for row in self.tables[kind]:
                key = route_of(row)
                if key in records and (kind != "trackpoints" or key not in given):
                    row["RouteRecord"] = records[key]
                    if kind == "trackpoints":
                        given.add(key)  # a track's first point opens its route; its other points are on it

    def _timeline(self) -> list[dict[str, Any]]:
        """The profile's location records: every place the report records, once (with
        the tables that record it), then its events."""
        kinds = ("places",) if self.tables["places"] else ("locations", "trackpoints")
        records: list[dict[str, Any]] = []
        seen: dict[tuple[str, str, str], dict[str, Any]] = {}
        for kind in (*kinds, "events"):
            for row in self.tables[kind]:
                latitude, longitude = str(row.get("Latitude", "")), str(row.get("Longitude", ""))
                when = str(row.get("DateTime", ""))
                place = (latitude, longitude, when)
                if latitude and longitude and place in seen:
                    held = seen[place]
                    if RECORDED_IN[kind] not in held["recordedIn"]:
                        held["recordedIn"].append(RECORDED_IN[kind])
                    if kind == "events" and row.get("EventType"):
                        held.setdefault("what", row["EventType"])
                    continue
                record = self._location(kind, row)
                if latitude and longitude:
                    seen[place] = record
                records.append(record)
        return records

    def _location(self, kind: str, row: dict[str, Any]) -> dict[str, Any]:
        role = {
            "places": row.get("Role", "Place"),
            "locations": "Waypoint",
            "trackpoints": "Track point",
            "events": "Event",
        }[kind]
        label = str(row.get("Name") or row.get("TrackName") or row.get("EventType") or role)
        record: dict[str, Any] = {
            "label": label,
            "sourceType": f"Vehicle {RECORDED_IN[kind].lower()}",
            "latitude": str(row.get("Latitude", "")),
            "longitude": str(row.get("Longitude", "")),
            "recordedIn": [RECORDED_IN[kind]],
            "sourceLabel": row["source"],
            "sourceTable": RECORDED_IN[kind],
            "sourceRowId": str(row["source_row"]),
        }
        when = str(row.get("DateTime", ""))
        if row.get("DateTimeUtc"):
            record["dateTime"] = row["DateTimeUtc"]
        elif when and zone.is_utc(row):
            record["dateTime"] = f"{when} UTC"
        elif when:
            record["localDateTime"] = when
            record["localTimeNote"] = "vehicle clock"
        if kind == "events":
            record["what"] = str(row.get("EventType") or "Event")
            detail = " ".join(str(row[name]) for name in ("Action", "EventIdentifier") if row.get(name))
            if detail:
                record["pageName"] = detail
        else:
            record["pageName"] = role
        route = route_of(row)
        if route:
            record["routeName"] = route
        if "RouteRecord" in row:
            record["routeRecord"] = row["RouteRecord"]
        return record

    def finish(self) -> dict[str, Any]:
        basis = self._convert()
        self._attach_routes()
        vehicle = self._vehicle()
        vin = self._metadata("VehicleVIN", "EnteredVIN") or str(vehicle.get("VIN", "")).strip()
        profile_id = vin if meaningful(vin) else "unknown"
        raw: dict[str, Any] = {"provider": "berla", "berla_time_basis": basis, "berla_vehicle": vehicle}
        for kind in KINDS:
            if kind != "vehicle" and (self.tables[kind] or kind not in ("places", "locations")):
                raw[f"berla_{kind}"] = self.tables[kind]
        self.finish_entry(
            raw,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        source = {"provider": "berla", "fileName": self.sources[0]["file"]} if self.sources else {"provider": "berla"}
        contact = {
            "name": "",
            "names": [],
            "usernames": [],
            "emails": [],
            "phoneNumbers": [],
            "phoneNumberDetails": {},
            "source": source,
        }
        identifiers = [{"label": "VIN", "value": vin, "type": "vin", "source": source}] if profile_id == vin else []
        maker = self._metadata("VehicleManufacturer", "Manufacturer", "Make")
        display = " ".join(part for part in (maker, f"VIN {vin}" if profile_id == vin else "") if part) or REPORT
        return {
            "provider": "berla",
            "profile_id": profile_id,
            "id": profile_id,
            "providerLabel": "BERLA VEHICLE",
            "profileIdLabel": "VIN",
            "displayName": display,
            "display_name": display,
            "contact": contact,
            "identifiers": identifiers,
            "devices": [],
            "ipAddresses": [],
            "locationRecords": self._timeline(),
            "source": source,
            "raw": raw,
            "sources": raw["sources"],
            "record_counts": raw["record_counts"],
        }


class ReportReader:
    def __init__(self, entries: list[Entry], root: str, store_root, progress: Progress, name_hint: str):
        self.entries = entries
        self.root = root
        self.progress = progress
        self.report = BerlaReport(store_root, name_hint)
        self.outcome = UnitOutcome(profiles=[])

    def run(self) -> UnitOutcome:
        try:
            read_each(
                sorted(self.entries, key=lambda e: e.name.lower()),
                self._file,
                self.outcome,
                self.progress,
                writer=self.report,
                provider="berla",
                stage=STAGE,
            )
            self.outcome.profiles.append(self.report.finish())
            return self.outcome
        except BaseException:
            self.report.abort()
            raise

    def _file(self, entry: Entry) -> bool:
        file = entry.name_in_return(self.root)
        read = False
        for kind, table, row, number in report_tables(entry):
            if not row:
                continue
            row.update({"source": source_label(table, entry.base_name), "source_file": file, "source_row": number})
            self.report.tables[kind].append(row)
            read = True
        return read
