"""One Lyft rider production read into one finished profile entry.

The production is a set of tables (workbooks or CSVs), each found by its
header words: the account, the contact history, the name changes, the rides,
the rides' GPS logs and the messages. Every row keeps its columns by their own
header names (lower-cased, with "_" between words; the account's without
any separator, as its columns are read by name), values as written. The rides
take their GPS rows by ride id, and the messages also go to the message store.
"""

from __future__ import annotations

import re
from pathlib import Path
from typing import Any

from ... import timeutil
from ...inputs import Entry
from ...profile import ProfileWriter, digest, meaningful, phone_form, snake
from ...stores import source_label
from .. import AccountReader, UnitOutcome
from ..columns import header_name, table_rows_of

STAGE = "Reading Lyft records"
# The revision of this reader's entries: a workspace holding an older one is read again.
REVISION = 10

# The ride members the trip view reads by name; a ride's other columns are its `details`.
RIDE_MEMBERS = frozenset(
    {
        "id",
        "rider_name",
        "rider_phone",
        "rider_email",
        "request_ip_address",
        "ride_requested",
        "ride_start",
        "ride_end",
        "driver_arrived_at",
        "driver_tapped_pickup_at",
        "cancelled_at",
        "status",
        "driver_name",
        "requested_pickup_location",
        "requested_pickup_latitude",
        "requested_pickup_longitude",
        "requested_destination_location",
        "pickup_location",
        "dropoff_location",
        "actual_pickup_latitude",
        "pickup_latitude",
        "actual_pickup_longitude",
        "pickup_longitude",
        "actual_dropoff_latitude",
        "dropoff_latitude",
        "actual_dropoff_longitude",
        "dropoff_longitude",
    }
)
_RIDE_WORDS = frozenset(
    {
        "ride_requested",
        "driver_tapped_pickup_at",
        "driver_arrived_at",
        "requested_pickup_location",
        "requested_destination_location",
        "requested_pickup_latitude",
    }
)
GPS_MEMBERS = ("datetime_utc", "latitude", "longitude", "recorded_at_local")
_ACCOUNT_WORDS = frozenset({"signupdevice", "signupipaddress"})
_MESSAGE_BODY = ("message", "message_body", "message_text", "body", "text", "content")
_MESSAGE_TIME = ("sent_at", "created_at", "timestamp", "datetime_utc", "datetime", "date_time", "time", "date", "sent")
_MESSAGE_FROM = ("sender", "sender_name", "from", "author", "sent_by")
_MESSAGE_TO = ("recipient", "recipient_name", "to", "receiver")
# Tables the header alone does not tell apart, named by their file, sheet or title.
_NAMED_KINDS = (
    ("contact_history", re.compile(r"contact[\s_-]*(info[a-z]*[\s_-]*)?histor", re.I)),
    ("name_changes", re.compile(r"name[\s_-]*chang", re.I)),
)
ORDER = {"account": 0, "contact_history": 1, "name_changes": 2, "rides": 3, "gps_logs": 4, "messages": 5}


def column_name(cell: str) -> str:
    """A header cell as a row member: "Ride Requested" and "ride_requested" alike."""
    return snake(cell) if cell.strip() else ""


def kind_of_header(header: list[str], names_above: str = "") -> str:
    """Which table of the production a header row opens ("" for none); `names_above`
    is the file, sheet and title text, which tells the history tables apart."""
    columns = {column_name(cell) for cell in header}
    if columns & _RIDE_WORDS:
        return "rides"
    if {"datetime_utc", "latitude", "longitude"} <= columns:
        return "gps_logs"
    if {header_name(cell) for cell in header} & _ACCOUNT_WORDS:
        return "account"
    for kind, pattern in _NAMED_KINDS:
        if pattern.search(names_above):
            return kind
    if columns & set(_MESSAGE_BODY) and columns & set(_MESSAGE_TIME):
        return "messages"
    return ""


def _first(row: dict[str, str], names) -> str:
    return next((row[name] for name in names if row.get(name)), "")


class LyftAccount(ProfileWriter):
    def __init__(self, store_root: Path, name_hint: str):
        super().__init__(store_root, "lyft", f"lyft-{snake(name_hint)[:24]}", f"lyft:{name_hint}")
        self.account: dict[str, str] = {}
        self.account_source = ""
        self.tables: dict[str, list[dict[str, Any]]] = {
            "contact_history": [],
            "name_changes": [],
            "rides": [],
            "gps_logs": [],
            "messages": [],
        }

    def _identity(self) -> str:
        account = self.account
        for name in ("userid", "lyftuserid", "riderid", "accountid", "id"):
            if meaningful(account.get(name, "")):
                return account[name]
        return (self.values["emails"] or self.values["phones"] or [""])[0]

    def _locations(self) -> list[dict[str, Any]]:
        """The rides' requested and actual places, coordinates as written."""
        records: list[dict[str, Any]] = []
        for ride in self.tables["rides"]:
            details = ride.get("details", {})
            points = (
                (
                    "Requested Pickup",
                    ride.get("requested_pickup_latitude") or details.get("requested_pickup_lat", ""),
                    ride.get("requested_pickup_longitude") or details.get("requested_pickup_lng", ""),
                    ride.get("ride_requested", ""),
                ),
                (
                    "Actual Pickup",
                    ride.get("actual_pickup_latitude") or ride.get("pickup_latitude", ""),
                    ride.get("actual_pickup_longitude") or ride.get("pickup_longitude", ""),
                    ride.get("driver_tapped_pickup_at") or ride.get("ride_start", ""),
                ),
                (
                    "Actual Drop-off",
                    ride.get("actual_dropoff_latitude") or ride.get("dropoff_latitude", ""),
                    ride.get("actual_dropoff_longitude") or ride.get("dropoff_longitude", ""),
                    ride.get("ride_end", ""),
                ),
            )
            for label, latitude, longitude, when in points:
                if not (latitude and longitude):
                    continue
                records.append(
                    {
                        "label": label,
                        "sourceType": "Lyft ride",
                        "dateTime": when,
                        "latitude": latitude,
                        "longitude": longitude,
                        "sourceLabel": ride["source"],
                        "sourceTable": "rides",
                        "sourceRowId": ride.get("id", ""),
                    }
                )
        return records

    def finish(self) -> dict[str, Any]:
        profile_id = self._identity() or "unknown"
        raw: dict[str, Any] = {"provider": "lyft", "lyft_parser_revision": REVISION, "lyft_account": self.account}
        for kind, rows in self.tables.items():
            raw[f"lyft_{kind}"] = rows
        self.finish_entry(
            raw,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        names = self.values["names"]
        source = {"provider": "lyft", "fileName": self.account_source} if self.account_source else {"provider": "lyft"}
        contact = {
            "name": names[0] if names else "",
            "names": names,
            "usernames": [],
            "emails": self.values["emails"],
            "phoneNumbers": self.values["phones"],
            "phoneNumberDetails": self.details["phones"],
            "source": source,
        }
        created = _first(self.account, ("signupdate", "signuptime", "signupdatetime", "createdat", "created"))
        if created:
            contact["created"] = created
        identifiers = (
            [{"label": "Lyft User ID", "value": profile_id, "type": "account_id", "source": source}]
            if profile_id != "unknown"
            else []
        )
        display_name = contact["name"] or profile_id
        entry: dict[str, Any] = {
            "provider": "lyft",
            "profile_id": profile_id,
            "id": profile_id,
            "lyft_parser_revision": REVISION,
            "providerLabel": "LYFT ACCOUNT",
            "profileIdLabel": "Lyft",
            "displayName": display_name,
            "display_name": display_name,
            "contact": contact,
            "identifiers": identifiers,
            "devices": [],
            "ipAddresses": [],
            "locationRecords": self._locations(),
            "source": source,
            "raw": raw,
            "sources": raw["sources"],
            "record_counts": raw["record_counts"],
        }
        if "communication_message_store" in raw:
            entry["communication_message_store"] = raw["communication_message_store"]
        return entry


class ProductionReader(AccountReader):
    account_class, provider, stage = LyftAccount, "lyft", STAGE

    def run(self, kinds: dict[int, str]) -> UnitOutcome:
        """`kinds` is each file's table kind as its first rows showed it (an order only)."""
        return self.read_all(
            lambda e: (ORDER.get(kinds.get(id(e), ""), 9), e.name.lower()), self._table, self._join_gps
        )

    def _table(self, entry: Entry) -> None:
        kinds: dict[tuple[str, str, tuple[str, ...]], str] = {}
        for sheet, item in table_rows_of(entry):
            key = (sheet, item.title, tuple(item.header))
            kind = kinds.get(key)
            if kind is None:
                kind = kinds[key] = kind_of_header(item.header, " ".join((entry.base_name, sheet, item.title)))
            if not kind:
                continue
            raw = {cell: value for cell, value in item.values.items() if value}
            if not raw:
                continue
            place = {
                "source": source_label(sheet or kind.replace("_", " ").title(), entry.base_name),
                "source_file": entry.base_name,
                "source_row": item.line,
            }
            if kind == "account":
                self._account(raw, place)
                continue
            row = {column_name(cell): value for cell, value in raw.items() if column_name(cell)}
            getattr(self, f"_{kind}")(row, place)

    # -- the tables ---------------------------------------------------------------
    def _account(self, raw: dict[str, str], place: dict[str, Any]) -> None:
        account = self.account
        row = {header_name(cell): value for cell, value in raw.items() if header_name(cell)}
        for name, value in row.items():
            account.account.setdefault(name, value)
        account.account_source = account.account_source or place["source_file"]
        self._contact_values(row, place["source"])

    def _contact_values(self, row: dict[str, str], source: str) -> None:
        """The names, e-mails and phones of a row, by its column names."""
        account = self.account
        first = _first(row, ("first_name", "firstname"))
        last = _first(row, ("last_name", "lastname"))
        for name, value in row.items():
            plain = name.replace("_", "")
            if "email" in plain:
                account.add_value("emails", value, source)
            elif "phone" in plain:
                number = phone_form(value)
                if number:
                    account.add_value("phones", number, source)
            elif plain in ("name", "fullname", "ridername", "newname", "currentname", "oldname", "previousname"):
                account.add_value("names", value, source)
        if first or last:
            account.add_value("names", " ".join(part for part in (first, last) if part), source)

    def _contact_history(self, row: dict[str, Any], place: dict[str, Any]) -> None:
        self._contact_values(row, place["source"])
        self.account.tables["contact_history"].append({**row, **place})

    def _name_changes(self, row: dict[str, Any], place: dict[str, Any]) -> None:
        self._contact_values(row, place["source"])
        self.account.tables["name_changes"].append({**row, **place})

    def _rides(self, row: dict[str, Any], place: dict[str, Any]) -> None:
        ride: dict[str, Any] = {name: value for name, value in row.items() if name in RIDE_MEMBERS}
        if "id" not in ride and row.get("ride_id"):
            ride["id"] = row["ride_id"]
        ride["details"] = {name: value for name, value in row.items() if name not in RIDE_MEMBERS}
        ride["gps_logs"] = []
        self.account.tables["rides"].append({**ride, **place})

    def _gps_logs(self, row: dict[str, Any], place: dict[str, Any]) -> None:
        self.account.tables["gps_logs"].append({**row, **place})

    def _join_gps(self) -> None:
        """Each ride's GPS rows, by the ride id the GPS table gives."""
        rides = {ride["id"]: ride for ride in self.account.tables["rides"] if ride.get("id")}
        for row in self.account.tables["gps_logs"]:
            ride = rides.get(row.get("ride_id", ""))
            if ride is not None:
                ride["gps_logs"].append({name: row.get(name, "") for name in GPS_MEMBERS})

    def _messages(self, row: dict[str, Any], place: dict[str, Any]) -> None:
        account = self.account
        account.tables["messages"].append({**row, **place})
        written = _first(row, _MESSAGE_TIME)
        members, _moment = timeutil.row_time(written)
        body = _first(row, _MESSAGE_BODY)
        ride = row.get("ride_id", "")
        author = _first(row, _MESSAGE_FROM)
        recipient = _first(row, _MESSAGE_TO)
        identity = digest(place["source_file"], str(place["source_row"]))
        payload: dict[str, Any] = {
            "id": f"lyft:message:{identity}",
            "message_id": f"lyft:message:{identity}",
            "platform": "Lyft",
            "thread_id": f"lyft:ride:{ride}" if ride else "lyft",
            "thread_name": f"Ride {ride}" if ride else "Lyft",
            "author": author,
            "sent": members["time"],
            "sent_raw": written,
            "body": body,
            "artifact_type": "message",
            "category": "Messages",
            "source_section": "Messages",
            "participants": [party for party in (author, recipient) if party],
            "content_missing": not body,
            "raw_fields": {name: value for name, value in row.items()},
            "evidence_sources": [place["source"]],
        }
        if members.get("timestamp_issues"):
            payload["timestamp_issues"] = members["timestamp_issues"]
        account.add_message(payload)
