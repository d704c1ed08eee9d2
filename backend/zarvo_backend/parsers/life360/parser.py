"""A Life360 location-history export read into one profile per member.

The export is a table (CSV or workbook) of located points: a time, the
coordinates and their accuracy, and often the member they belong to (an id,
a name, a phone number or an e-mail address) and the place's address. A title
block above the header may name the member as "label: value" lines. Every
point becomes a location record of its member, coordinates as written and the
accuracy as the record's radius.
"""

from __future__ import annotations

from pathlib import Path
from typing import Any

from ... import timeutil
from ...events import Progress
from ...inputs import Entry
from ...profile import ProfileWriter, meaningful, phone_form, snake
from ...stores import source_label
from .. import UnitOutcome, read_each
from ..columns import Columns, header_name, table_rows_of

STAGE = "Reading Life360 locations"
LOCATIONS = "location_records"

SPELLINGS: dict[str, tuple[str, ...]] = {
    "time": (
        "timestamp",
        "datetime",
        "time",
        "date",
        "locationtime",
        "locationtimestamp",
        "recordedat",
        "createdat",
        "since",
    ),
    "latitude": ("latitude", "lat"),
    "longitude": ("longitude", "lon", "lng", "long"),
    "accuracy": ("accuracy", "accuracym", "accuracymeters", "horizontalaccuracy", "radius", "uncertainty"),
    "member": ("userid", "memberid", "accountid", "user"),
    "name": ("name", "membername", "fullname", "username"),
    "first_name": ("firstname",),
    "last_name": ("lastname",),
    "phone": ("phone", "phonenumber", "mobile", "mobilenumber"),
    "email": ("email", "emailaddress"),
    "address": ("address", "place", "placename", "locationname", "address1"),
}
_PLACES = ("latitude", "longitude")
MENTIONS = ("life360", "life 360")


def mentions_life360(text: str) -> bool:
    lowered = text.lower()
    return any(word in lowered for word in MENTIONS)


def is_location_header(header: list[str]) -> bool:
    columns = Columns(header, SPELLINGS)
    return columns.has("time") and all(columns.has(name) for name in _PLACES)


def _title_facts(title: str) -> dict[str, str]:
    """The "label: value" lines of a title block, by the column they would name."""
    facts: dict[str, str] = {}
    for part in title.split(" / "):
        label, colon, value = part.partition(":")
        if not colon or not value.strip():
            continue
        name = header_name(label)
        for column, names in SPELLINGS.items():
            if name in names and column not in _PLACES:
                facts.setdefault(column, value.strip())
    return facts


class Life360Member(ProfileWriter):
    def __init__(self, store_root: Path, key: str):
        super().__init__(store_root, "life360", f"life360-{snake(key)[:24]}", f"life360:{key}")
        self.member_id = ""

    def facts(self, row: dict[str, str], source: str) -> None:
        if meaningful(row.get("member", "")) and not self.member_id:
            self.member_id = row["member"].strip()
        name = row.get("name") or " ".join(
            part for part in (row.get("first_name", ""), row.get("last_name", "")) if part
        )
        self.add_value("names", name, source)
        if row.get("email"):
            self.add_value("emails", row["email"], source)
        number = phone_form(row.get("phone", ""))
        if number:
            self.add_value("phones", number, source)

    def finish(self) -> dict[str, Any]:
        values = self.values
        profile_id = self.member_id or next(
            (items[0] for items in (values["emails"], values["phones"], values["names"]) if items), "unknown"
        )
        entry: dict[str, Any] = {"provider": "life360", "profile_id": profile_id, "key": f"life360:{profile_id}"}
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        entry.setdefault(LOCATIONS, [])
        entry["names"] = values["names"]
        entry["emails"] = values["emails"]
        entry["phones"] = values["phones"]
        entry["display_name"] = (values["names"] or [profile_id])[0]
        return entry


class ExportReader:
    def __init__(self, entries: list[Entry], root: str, store_root, progress: Progress, name_hint: str):
        self.entries = entries
        self.root = root
        self.store_root = store_root
        self.progress = progress
        self.name_hint = name_hint
        self.members: dict[str, Life360Member] = {}
        self.touched: set[str] = set()  # the members of the file being read
        self.outcome = UnitOutcome(profiles=[])

    def _member(self, key: str) -> Life360Member:
        if key not in self.members:
            self.members[key] = Life360Member(self.store_root, key or self.name_hint)
        return self.members[key]

    def add_source(self, path: str) -> None:
        """A file read is a source of the members it holds points of."""
        for key in self.touched:
            self.members[key].add_source(path)

    def run(self) -> UnitOutcome:
        try:
            read_each(
                sorted(self.entries, key=lambda e: e.name.lower()),
                self._export,
                self.outcome,
                self.progress,
                writer=self,
                provider="life360",
                stage=STAGE,
            )
            self.outcome.profiles.extend(member.finish() for member in self.members.values())
            return self.outcome
        except BaseException:
            for member in self.members.values():
                member.abort()
            raise

    def _export(self, entry: Entry) -> bool:
        file = entry.name_in_return(self.root)
        total = entry.size
        report = lambda done: self.progress.report(
            stage=STAGE,
            current_path=entry.display,
            provider="life360",
            artifact=entry.base_name,
            current=done,
            total=total,
        )
        header: list[str] = []
        columns: Columns | None = None
        title: dict[str, str] = {}
        traced: dict[str, str] = {}
        self.touched = set()
        for sheet, item in table_rows_of(entry, is_location_header, report):
            if item.header is not header:
                header = item.header
                columns = Columns(header, SPELLINGS) if is_location_header(header) else None
                title = _title_facts(item.title)
                if columns is not None:
                    traced = {
                        "timestamp": columns.header_of["time"],
                        "latitude": columns.header_of["latitude"],
                        "longitude": columns.header_of["longitude"],
                    }
                    if "accuracy" in columns.header_of:
                        traced["radius"] = columns.header_of["accuracy"]
            if columns is None:
                continue
            row, _raw = columns.split(item.values)
            if not (row.get("latitude") or row.get("longitude")):
                continue
            facts = {**title, **row}
            key = next(
                (
                    facts[name].strip().lower()
                    for name in ("member", "email", "phone", "name")
                    if meaningful(facts.get(name, ""))
                ),
                "",
            )
            member = self._member(key)
            source = source_label(sheet or "Location History", entry.base_name)
            member.facts(facts, source)
            self._point(member, row, traced, file, entry.base_name, sheet, item.line)
            self.touched.add(key)
        return bool(self.touched)

    def _point(
        self,
        member: Life360Member,
        row: dict[str, str],
        traced: dict[str, str],
        file: str,
        table: str,
        sheet: str,
        line: int,
    ) -> None:
        written = row.get("time", "")
        members, moment = timeutil.row_time(written, header=traced["timestamp"])
        record: dict[str, Any] = {
            "label": "Life360 location",
            "source_type": "Life360 location",
            "date_time": members["time"],
            "latitude": row["latitude"] if "latitude" in row else "",
            "longitude": row["longitude"] if "longitude" in row else "",
        }
        if row.get("accuracy"):
            record["radius_meters"] = row["accuracy"]
        if row.get("address"):
            record["page_name"] = row["address"]
        if members.get("timestamp_issues"):
            record["timestamp_issues"] = members["timestamp_issues"]
        record.update({"source_table": table, "source_db": file, "source_row_id": str(line), "source_columns": traced})
        member.list_field(LOCATIONS).add(
            record, identity=f"{file}\x1f{sheet}\x1f{line}", sort_key=timeutil.sort_key(moment)
        )
