"""The device databases of an iCloud backup that become the account's record
groups: the calendar, the interaction graph, the device's accounts, the
domains its web views saw, its geofences, web-app databases and web storage,
and the notes and mail kept on it.

Each reader is handed a read-only connection to a private copy (see
`backup.private_database`) and yields `Found` records; it queries only named
tables and columns, and a table the database lacks (or holds as a view) is
an error of that database. Nothing is written before the whole database has
been read, so a database that fails halfway adds nothing."""

from __future__ import annotations

import json
import re
import sqlite3
from dataclasses import dataclass, field
from datetime import datetime, timedelta, timezone
from typing import Any, Iterator

from ... import timeutil

# Seconds of Apple's own clock count from 2001-01-01 UTC.
_APPLE_EPOCH = datetime(2001, 1, 1, tzinfo=timezone.utc)
# A web storage value longer than this is kept cut, with its full length said.
WEB_VALUE_CHARS = 4096


def apple_time(value) -> tuple[str, datetime | None]:
    if value in (None, ""):
        return "", None
    try:
        moment = _APPLE_EPOCH + timedelta(seconds=float(value))
    except (TypeError, ValueError, OverflowError):
        return str(value), None
    return timeutil.iso_utc(moment), moment


def unix_time(value) -> tuple[str, datetime | None]:
    if value in (None, "", 0):
        return "", None
    moment = timeutil.from_epoch(value)
    return (timeutil.iso_utc(moment), moment) if moment else (str(value), None)


def text(value) -> str:
    if value is None:
        return ""
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return str(value)


def flag(value) -> str:
    if value in (None, ""):
        return ""
    return "Yes" if str(value).strip() not in ("0", "false", "False") else "No"


@dataclass
class Found:
    """One record a database gave: its group, row, time and identity within the database."""

    group: str
    row: dict[str, Any]
    moment: datetime | None = None
    key: str = ""
    extra: dict[str, Any] = field(default_factory=dict)


class Tables:
    """The tables of one database, each read only when it is a real table, by
    the first of each column's names that it has."""

    def __init__(self, db: sqlite3.Connection):
        self.db = db
        self._columns: dict[str, dict[str, str]] = {}

    def columns(self, table: str) -> dict[str, str]:
        """Lower-case name -> declared name of a table's columns; {} for no such table."""
        if table not in self._columns:
            held = self.db.execute(
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", (table,)
            ).fetchone()
            names: dict[str, str] = {}
            if held is not None:
                for row in self.db.execute(f'PRAGMA table_info("{_identifier(held[0])}")'):
                    names[str(row[1]).lower()] = str(row[1])
            self._columns[table] = names
        return self._columns[table]

    def has(self, table: str) -> bool:
        return bool(self.columns(table))

    def rows(self, table: str, wanted: dict[str, tuple[str, ...]]) -> list[dict[str, Any]]:
        """Every row of `table` as {key: value of the first of its names the table has, else None}."""
        present = self.columns(table)
        if not present:
            raise sqlite3.OperationalError(f"no such table: {table}")
        picks = []
        for names in wanted.values():
            name = next((present[n.lower()] for n in names if n.lower() in present), None)
            picks.append(f'"{_identifier(name)}"' if name else "NULL")
        query = f'SELECT {", ".join(picks)} FROM "{_identifier(table)}"'
        return [dict(zip(wanted, row)) for row in self.db.execute(query)]


_SAFE_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_ ]*$")


def _identifier(name: str) -> str:
    """A table or column name fit to quote; the names a database gives itself are checked, never trusted."""
    if not _SAFE_NAME.match(name):
        raise sqlite3.OperationalError(f"unexpected name in the database: {name[:40]!r}")
    return name


# -- Calendar ----------------------------------------------------------------------------------


def calendar(tables: Tables, _path: str, _listed: frozenset[str]) -> Iterator[Found]:
    query = (
        "SELECT ci.ROWID, ci.summary, ci.start_date, ci.end_date, ci.all_day, ci.description, c.title,"
        " l.title, l.address, l.latitude, l.longitude FROM CalendarItem ci"
        " LEFT JOIN Calendar c ON c.ROWID = ci.calendar_id LEFT JOIN Location l ON l.ROWID = ci.location_id"
    )
    for name in ("CalendarItem", "Calendar", "Location"):
        if not tables.has(name):
            raise sqlite3.OperationalError(f"no such table: {name}")
    for (
        row_id,
        summary,
        start,
        end,
        all_day,
        description,
        title,
        place,
        address,
        latitude,
        longitude,
    ) in tables.db.execute(query).fetchall():
        start_text, moment = apple_time(start)
        record = {
            "start": start_text,
            "end": apple_time(end)[0],
            "all_day": "Yes" if all_day else "No",
            "summary": text(summary),
            "calendar": text(title),
            "location": text(place),
            "address": text(address),
            "latitude": latitude if latitude is not None else "",
            "longitude": longitude if longitude is not None else "",
            "description": text(description),
        }
        place_of = None
        if isinstance(latitude, (int, float)) and isinstance(longitude, (int, float)):
            place_of = {
                "label": record["summary"] or "Calendar event",
                "source_type": "Calendar event",
                "latitude": latitude,
                "longitude": longitude,
                "source_table": "CalendarItem",
                "source_row_id": row_id,
            }
        yield Found("apple_calendar_events", record, moment, str(row_id), {"location": place_of} if place_of else {})


# -- the interaction graph (CoreDuet People) ------------------------------------------------------

_DIRECTIONS = {0: "Incoming", 1: "Outgoing"}
_JOIN = re.compile(r"^Z_\d+INTERACTIONS$", re.IGNORECASE)


def _recipients(tables: Tables) -> dict[Any, list[str]]:
    """Interaction -> the contact keys of its recipients, through Core Data's join table when it has one."""
    joins = [
        name
        for (name,) in tables.db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")
        if _JOIN.match(str(name))
    ]
    for join in joins:
        columns = tables.columns(join)
        interaction = next((columns[name] for name in columns if re.fullmatch(r"z_\d+interactions", name)), None)
        recipient = next((columns[name] for name in columns if re.fullmatch(r"z_\d+recipients", name)), None)
        if interaction and recipient:
            found: dict[Any, list[Any]] = {}
            query = f'SELECT "{_identifier(interaction)}", "{_identifier(recipient)}" FROM "{_identifier(join)}"'
            for owner, contact in tables.db.execute(query):
                found.setdefault(owner, []).append(contact)
            return found
    return {}


def interactions(tables: Tables, _path: str, _listed: frozenset[str]) -> Iterator[Found]:
    contacts = {
        row["key"]: row
        for row in tables.rows(
            "ZCONTACTS", {"key": ("Z_PK",), "name": ("ZDISPLAYNAME",), "identifier": ("ZIDENTIFIER", "ZPERSONID")}
        )
    }
    recipients = _recipients(tables)
    for row in tables.rows(
        "ZINTERACTIONS",
        {
            "key": ("Z_PK",),
            "start": ("ZSTARTDATE",),
            "direction": ("ZDIRECTION",),
            "sender": ("ZSENDER",),
            "app": ("ZBUNDLEID",),
            "mechanism": ("ZMECHANISM",),
            "group": ("ZGROUPNAME",),
            "count": ("ZRECIPIENTCOUNT",),
        },
    ):
        direction = _DIRECTIONS.get(row["direction"], text(row["direction"]))
        others = recipients.get(row["key"], []) if direction == "Outgoing" else [row["sender"]]
        people = [contacts[key] for key in others if key in contacts]
        time_text, moment = apple_time(row["start"])
        yield Found(
            "apple_interactions",
            {
                "time": time_text,
                "direction": direction,
                "contact": ", ".join(text(person["name"]) for person in people if person["name"]),
                "contact_identifier": ", ".join(
                    text(person["identifier"]) for person in people if person["identifier"]
                ),
                "app": text(row["app"]),
                "mechanism": text(row["mechanism"]),
                "group_name": text(row["group"]),
                "recipient_count": text(row["count"]),
            },
            moment,
            text(row["key"]),
        )


# -- the device's accounts ----------------------------------------------------------------------


def accounts(tables: Tables, _path: str, _listed: frozenset[str]) -> Iterator[Found]:
    kinds = {
        row["key"]: text(row["description"]) or text(row["identifier"])
        for row in tables.rows(
            "ZACCOUNTTYPE",
            {"key": ("Z_PK",), "description": ("ZACCOUNTTYPEDESCRIPTION",), "identifier": ("ZIDENTIFIER",)},
        )
    }
    properties: dict[Any, list[str]] = {}
    if tables.has("ZACCOUNTPROPERTY"):
        for row in tables.rows("ZACCOUNTPROPERTY", {"owner": ("ZOWNER",), "key": ("ZKEY",)}):
            if row["key"]:
                properties.setdefault(row["owner"], []).append(text(row["key"]))
    for row in tables.rows(
        "ZACCOUNT",
        {
            "key": ("Z_PK",),
            "user": ("ZUSERNAME",),
            "description": ("ZACCOUNTDESCRIPTION",),
            "added": ("ZDATE",),
            "active": ("ZACTIVE",),
            "authenticated": ("ZAUTHENTICATED",),
            "type": ("ZACCOUNTTYPE",),
            "identifier": ("ZIDENTIFIER",),
        },
    ):
        added, moment = apple_time(row["added"])
        yield Found(
            "apple_device_accounts",
            {
                "account": text(row["user"]) or text(row["identifier"]),
                "service": kinds.get(row["type"], ""),
                "description": text(row["description"]),
                "added": added,
                "active": flag(row["active"]),
                "authenticated": flag(row["authenticated"]),
                "properties": "; ".join(sorted(set(properties.get(row["key"], [])))),
            },
            moment,
            text(row["key"]),
        )


# -- browsing domains (WebKit's resource-load statistics) --------------------------------------


def browsing_domains(tables: Tables, _path: str, _listed: frozenset[str]) -> Iterator[Found]:
    for row in tables.rows(
        "ObservedDomains",
        {
            "key": ("domainID",),
            "domain": ("registrableDomain",),
            "seen": ("lastSeen",),
            "interacted": ("hadUserInteraction",),
            "interaction": ("mostRecentUserInteractionTime",),
            "prevalent": ("isPrevalent",),
            "very": ("isVeryPrevalent",),
        },
    ):
        seen, moment = unix_time(row["seen"])
        prevalent = "Very" if flag(row["very"]) == "Yes" else flag(row["prevalent"])
        yield Found(
            "apple_browsing_domains",
            {
                "last_seen": seen,
                "domain": text(row["domain"]),
                "user_interacted": flag(row["interacted"]),
                "last_interaction": unix_time(row["interaction"])[0],
                "prevalent": prevalent,
            },
            moment,
            text(row["key"]),
        )


# -- geofences (locationd) -----------------------------------------------------------------------


def geofences(tables: Tables, _path: str, _listed: frozenset[str]) -> Iterator[Found]:
    for number, row in enumerate(
        tables.rows(
            "Fences",
            {
                "key": ("ROWID", "Id", "Identifier"),
                "registered": ("Timestamp", "Registered", "Time"),
                "name": ("Name", "Identifier"),
                "app": ("BundleId", "Bundle", "Client"),
                "radius": ("Radius", "Distance"),
                "behalf": ("OnBehalfOf", "OnBehalfOfBundleId"),
                "latitude": ("Latitude",),
                "longitude": ("Longitude",),
            },
        ),
        1,
    ):
        registered, moment = apple_time(row["registered"])
        record = {
            "registered": registered,
            "name": text(row["name"]),
            "app": text(row["app"]),
            "radius_metres": text(row["radius"]),
            "on_behalf_of": text(row["behalf"]),
        }
        latitude, longitude = row["latitude"], row["longitude"]
        extra = {}
        if isinstance(latitude, (int, float)) and isinstance(longitude, (int, float)):
            extra["location"] = {
                "label": record["name"] or "Geofence",
                "source_type": "Geofence",
                "latitude": latitude,
                "longitude": longitude,
                "source_table": "Fences",
                "source_row_id": row["key"] if row["key"] is not None else number,
            }
        yield Found("apple_geofences", record, moment, text(row["key"]) or str(number), extra)


# -- web-app databases and web storage (WebKit) ------------------------------------------------------


def _origin(path: str, marker: str) -> str:
    """The folder that names a web database's origin (hashed by WebKit): the one after
    "<marker>/v1" in the older layout, the one before "<marker>" in the newer."""
    parts = path.split("/")
    if marker not in parts:
        return ""
    at = parts.index(marker)
    if at + 2 < len(parts) and parts[at + 1] == "v1":
        return parts[at + 2]
    return parts[at - 1] if at > 0 else ""


def indexed_databases(tables: Tables, path: str, _listed: frozenset[str]) -> Iterator[Found]:
    info = {
        text(row["key"]): text(row["value"])
        for row in tables.rows("IDBDatabaseInfo", {"key": ("key",), "value": ("value",)})
    }
    stores = [text(row["name"]) for row in tables.rows("ObjectStoreInfo", {"name": ("name",)}) if row["name"]]
    yield Found(
        "apple_indexed_databases",
        {
            "database": info.get("DatabaseName", ""),
            "object_stores": "; ".join(stores),
            "origin": _origin(path, "IndexedDB"),
        },
        None,
        "database",
    )


def _storage_text(value) -> str:
    """A web storage value: UTF-16 as WebKit writes it, else UTF-8."""
    if isinstance(value, bytes):
        if len(value) % 2 == 0:
            try:
                return value.decode("utf-16-le")
            except UnicodeDecodeError:
                pass
        return value.decode("utf-8", "replace")
    return text(value)


_EMAIL = re.compile(r"^[A-Za-z0-9._%+'-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}$")
_PHONE = re.compile(r"^\+?[\d ()./-]{7,20}$")
_TOKEN = re.compile(r"^[A-Za-z0-9+/=_.-]{24,}$")


def looks_like(value: str) -> str:
    """What a stored value appears to be, for the reader's eye: an e-mail address, a phone
    number, a web address, a time, a number, JSON, a token or identifier, or text."""
    stripped = value.strip()
    if not stripped:
        return "Empty"
    if _EMAIL.match(stripped):
        return "E-mail address"
    if re.match(r"^https?://", stripped, re.IGNORECASE):
        return "URL"
    if re.fullmatch(r"1\d{9}(\d{3})?", stripped):  # seconds or milliseconds of 2001 to 2033
        return "Time"
    if (
        re.fullmatch(r"\d{10,11}", stripped)
        or not stripped.isdigit()
        and _PHONE.match(stripped)
        and sum(ch.isdigit() for ch in stripped) >= 7
        and not re.fullmatch(r"-?\d+\.\d+", stripped)
    ):
        return "Phone number"
    if re.fullmatch(r"-?\d+(\.\d+)?", stripped):
        return "Number"
    if stripped[0] in "[{":
        try:
            json.loads(stripped)
            return "JSON"
        except ValueError:
            pass
    if _TOKEN.match(stripped):
        return "Token or identifier"
    return "Text"


def web_storage(tables: Tables, path: str, _listed: frozenset[str]) -> Iterator[Found]:
    origin = _origin(path, "LocalStorage")
    if path.endswith(".localstorage"):
        origin = path.rsplit("/", 1)[-1][: -len(".localstorage")]
    for row in tables.rows("ItemTable", {"key": ("key",), "value": ("value",)}):
        value = _storage_text(row["value"])
        kept = (
            value if len(value) <= WEB_VALUE_CHARS else f"{value[:WEB_VALUE_CHARS]}… ({len(value)} characters in all)"
        )
        yield Found(
            "apple_web_storage",
            {"looks_like": looks_like(value), "key": text(row["key"]), "value": kept, "origin": origin},
            None,
            text(row["key"]),
        )


# -- notes kept on the device ----------------------------------------------------------------------


def notes(tables: Tables, _path: str, _listed: frozenset[str]) -> Iterator[Found]:
    if tables.has("ZICCLOUDSYNCINGOBJECT") or not tables.has("ZNOTE"):
        kinds = (
            {
                row["entity"]: text(row["name"])
                for row in tables.rows("Z_PRIMARYKEY", {"entity": ("Z_ENT",), "name": ("Z_NAME",)})
            }
            if tables.has("Z_PRIMARYKEY")
            else {}
        )
        rows = tables.rows(
            "ZICCLOUDSYNCINGOBJECT",
            {
                "key": ("Z_PK",),
                "entity": ("Z_ENT",),
                "title": ("ZTITLE1", "ZTITLE", "ZTITLE2"),
                "snippet": ("ZSNIPPET",),
                "created": ("ZCREATIONDATE3", "ZCREATIONDATE1", "ZCREATIONDATE"),
                "modified": ("ZMODIFICATIONDATE1", "ZMODIFICATIONDATE"),
                "deleted": ("ZMARKEDFORDELETION",),
            },
        )
    else:
        kinds = {}
        rows = [
            {**row, "entity": None}
            for row in tables.rows(
                "ZNOTE",
                {
                    "key": ("Z_PK",),
                    "title": ("ZTITLE",),
                    "snippet": ("ZSUMMARY",),
                    "created": ("ZCREATIONDATE",),
                    "modified": ("ZMODIFICATIONDATE",),
                    "deleted": ("ZDELETEDFLAG",),
                },
            )
        ]
    for row in rows:
        if not (row["title"] or row["snippet"]):
            continue
        modified, moment = apple_time(row["modified"])
        created, made = apple_time(row["created"])
        kind = kinds.get(row["entity"], "") or "Note"
        yield Found(
            "apple_backup_notes",
            {
                "modified": modified,
                "created": created,
                "kind": kind.removeprefix("IC"),
                "title": text(row["title"]),
                "snippet": text(row["snippet"]),
                "deleted": flag(row["deleted"]),
            },
            moment or made,
            text(row["key"]),
        )


# -- mail kept on the device ------------------------------------------------------------------------


def mail(tables: Tables, _path: str, listed: frozenset[str]) -> Iterator[Found]:
    """The mail index's messages; a message's content counts as synced when the
    backup holds its message file ("<row>.emlx"), partly when only a partial one."""
    stored: dict[str, str] = {}
    for path in listed:
        name = path.rsplit("/", 1)[-1]
        if name.endswith(".partial.emlx"):
            stored.setdefault(name[: -len(".partial.emlx")], "Partly")
        elif name.endswith(".emlx"):
            stored[name[: -len(".emlx")]] = "Yes"
    boxes = {row["key"]: text(row["url"]) for row in tables.rows("mailboxes", {"key": ("ROWID",), "url": ("url",)})}
    for row in tables.rows(
        "messages",
        {
            "key": ("ROWID",),
            "message_id": ("message_id", "global_message_id"),
            "received": ("date_received",),
            "mailbox": ("mailbox",),
            "conversation": ("conversation_id",),
        },
    ):
        received, moment = unix_time(row["received"])
        yield Found(
            "apple_backup_email",
            {
                "received": received,
                "message_id": text(row["message_id"]),
                "mailbox": boxes.get(row["mailbox"], text(row["mailbox"])),
                "conversation_id": text(row["conversation"]),
                "content_synced": stored.get(text(row["key"]), "No"),
                "record_type": "Message",
            },
            moment,
            text(row["key"]),
        )
