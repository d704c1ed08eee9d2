"""Google's record lists beyond the account facts: product activity, calendar
events, contacts, Keep notes, Drive files and activity, and Photos with their
JSON sidecars; Drive and Photos files go to the media store as they lie in
the return, never copied out."""

from __future__ import annotations

import posixpath
import re
from datetime import datetime, timezone
from typing import Any, Iterable

from ...htmlrecords import clean_text, feed_page
from ...profile import digest
from ...readers.text import load_json, split_lines
from ..meta.parser import MEDIA_EXTENSIONS
from ..reading import file_media_fields
from . import times
from .facts import emails_in, pick
from .lines import HTML_EXTENSIONS, blocks, json_records


# -- shared ------------------------------------------------------------------------------


def media_item(ctx, entry, collection: str, moment=None) -> dict[str, Any]:
    """The media item of a file of the return; its id follows the file's place
    inside the return and its size, so a moved return keeps its ids."""
    account = ctx.account
    ctx.parser.used.add(id(entry))
    media_id = (
        "google-media-" + digest(account.gaia, entry.place_in_return(ctx.parser.files.root), str(entry.size))[:24]
    )
    item = {**file_media_fields(entry, media_id, collection), "source": ctx.label()}
    if moment is not None:
        item["date_taken"] = times.kept(moment)[0]
    return item


def _joined(values: Iterable[Any]) -> str:
    return "\n".join(str(value) for value in values if value not in (None, ""))


def _flag(value: Any) -> str:
    if isinstance(value, bool):
        return "Yes" if value else "No"
    return "" if value is None else str(value)


# -- My Activity -----------------------------------------------------------------------------


class _ActivityCells:
    """lxml target for My Activity pages: one record per "outer-cell" block,
    its product in the header cell, its lines in the first content cell."""

    def __init__(self) -> None:
        self.done: list[dict[str, Any]] = []
        self._divs: list[str] = []
        self._record: dict[str, Any] | None = None
        self._target: list[str] | None = None
        self._depth = 0

    def start(self, tag, attrib) -> None:
        if tag != "div":
            if tag == "br" and self._target is not None:
                self._target.append("\n")
            elif tag == "a" and self._record is not None and not self._record["url"] and "href" in attrib:
                self._record["url"] = attrib["href"]
            return
        classes = attrib.get("class", "")
        self._divs.append(classes)
        if "outer-cell" in classes:
            self._record = {"product": [], "lines": [], "caption": [], "url": ""}
            self._depth = len(self._divs)
        elif self._record is not None:
            if "header-cell" in classes:
                self._target = self._record["product"]
            elif "content-cell" in classes:
                self._target = self._record["caption" if "caption" in classes or self._record["lines"] else "lines"]

    def end(self, tag) -> None:
        if tag != "div" or not self._divs:
            return
        self._divs.pop()
        self._target = None
        if self._record is not None and len(self._divs) < self._depth:
            self.done.append(self._record)
            self._record = None

    def data(self, text: str) -> None:
        if self._target is not None:
            self._target.append(text)

    def comment(self, text) -> None:
        pass

    def close(self) -> None:
        pass


def _activity_row(ctx, product: str, lines: list[str], url: str, raw_time: str) -> None:
    kept, moment = times.kept(raw_time)
    row = {
        "product": product,
        "action": lines[0] if lines else "",
        "detail": " / ".join(lines[1:]),
        "date_time": kept if moment else "",
        "date_raw": raw_time,
        "url": url,
        "source": ctx.label(),
    }
    ctx.account.add_record("google_activity", row, moment=moment)


def read_my_activity(ctx) -> bool:
    extension = ctx.entry.extension
    if extension in HTML_EXTENSIONS:
        target = _ActivityCells()
        with ctx.entry.open() as stream:
            for _ in feed_page(stream, target, on_warning=ctx.warn):
                for record in target.done:
                    lines = [line for line in clean_text(record["lines"]).split("\n") if line]
                    when = next((line for line in reversed(lines) if times.moment(line)), "")
                    if when:
                        lines.remove(when)
                    _activity_row(ctx, clean_text(record["product"]), lines, record["url"], when)
                target.done = []
        return True
    if extension == "json":
        for item in json_records(ctx):
            if isinstance(item, dict) and item.get("title"):
                product = next(iter(item.get("products") or []), "") or str(item.get("header") or "")
                lines = [
                    str(item["title"]),
                    *[str(s.get("name") or "") for s in item.get("subtitles") or [] if isinstance(s, dict)],
                    *[str(d.get("name") or "") for d in item.get("details") or [] if isinstance(d, dict)],
                ]
                _activity_row(
                    ctx,
                    product,
                    [line for line in lines if line],
                    str(item.get("titleUrl") or ""),
                    str(item.get("time") or ""),
                )
        return True
    return False


# -- iCalendar and vCard -----------------------------------------------------------------------


def _unfolded(data: bytes) -> list[tuple[str, dict[str, str], str]]:
    """(name, parameters, value) of each content line, folded lines joined."""
    lines: list[str] = []
    for raw in split_lines(data):
        if raw[:1] in (" ", "\t") and lines:
            lines[-1] += raw[1:]
        elif raw.strip():
            lines.append(raw)
    parsed = []
    for line in lines:
        head, _, value = line.partition(":")
        name, *parameters = head.split(";")
        params = {}
        for parameter in parameters:
            key, _, text = parameter.partition("=")
            params[key.upper()] = text.strip('"')
        parsed.append((name.upper().split(".")[-1], params, value))
    return parsed


def _text(value: str) -> str:
    return value.replace("\\n", "\n").replace("\\N", "\n").replace("\\,", ",").replace("\\;", ";").replace("\\\\", "\\")


def ical_time(value: str, params: dict[str, str]) -> tuple[str, Any]:
    """An iCalendar date or time: RFC 3339 UTC when it names its zone (or a
    zone the system knows), a date as "YYYY-MM-DD", else as written."""
    value = value.strip()
    try:
        if params.get("VALUE") == "DATE" or re.fullmatch(r"\d{8}", value):
            return datetime.strptime(value, "%Y%m%d").strftime("%Y-%m-%d"), None
        wall = datetime.strptime(value.rstrip("Z"), "%Y%m%dT%H%M%S")
    except ValueError:
        return value, None
    zone = timezone.utc if value.endswith("Z") else None
    if zone is None and params.get("TZID"):
        try:
            from zoneinfo import ZoneInfo

            zone = ZoneInfo(params["TZID"])
        except Exception:  # a zone name the system does not know leaves the time as written
            zone = None
    if zone is None:
        return value, None
    moment = wall.replace(tzinfo=zone).astimezone(timezone.utc)
    return times.kept(moment.isoformat())


def _mailto(value: str) -> str:
    return value[7:] if value.lower().startswith("mailto:") else value


def read_calendar(ctx) -> bool:
    if ctx.entry.extension not in ("ics", "ical", "ifb"):
        return False
    with ctx.entry.open() as stream:
        lines = _unfolded(stream.read())
    event: dict[str, Any] | None = None
    for name, params, value in lines:
        if name == "BEGIN" and value.upper() == "VEVENT":
            event = {"attendees": []}
        elif name == "END" and value.upper() == "VEVENT" and event is not None:
            _calendar_event(ctx, event)
            event = None
        elif event is not None:
            if name in ("DTSTART", "DTEND", "CREATED"):
                event[name] = ical_time(value, params)
            elif name == "ATTENDEE":
                event["attendees"].append(_mailto(value))
            elif name == "ORGANIZER":
                event[name] = params.get("CN", ""), _mailto(value)
            else:
                event.setdefault(name, _text(value))
    return True


def _calendar_event(ctx, event: dict[str, Any]) -> None:
    account, source = ctx.account, ctx.label()
    starts, moment = event.get("DTSTART", ("", None))
    organizer_name, organizer = event.get("ORGANIZER", ("", ""))
    for address in emails_in(organizer):
        account.add_value("emails", address, source, "organizer")
    for attendee in event["attendees"]:
        for address in emails_in(attendee):
            account.add_value("emails", address, source, "attendee")
    row = {
        "summary": event.get("SUMMARY", ""),
        "starts": starts,
        "ends": event.get("DTEND", ("", None))[0],
        "location": event.get("LOCATION", ""),
        "status": event.get("STATUS", ""),
        "organizer": organizer or organizer_name,
        "created": event.get("CREATED", ("", None))[0],
        "source": source,
    }
    account.add_record(
        "google_calendar_events",
        row,
        moment=moment,
        identity=digest("event", event.get("UID", ""), starts) if event.get("UID") else "",
    )


def read_contacts(ctx) -> bool:
    if ctx.entry.extension not in ("vcf", "vcard"):
        return False
    with ctx.entry.open() as stream:
        lines = _unfolded(stream.read())
    card: dict[str, list[str]] | None = None
    for name, _params, value in lines:
        if name == "BEGIN" and value.upper() == "VCARD":
            card = {}
        elif name == "END" and value.upper() == "VCARD" and card is not None:
            _contact(ctx, card)
            card = None
        elif card is not None:
            card.setdefault(name, []).append(_text(value))
    return True


def _contact(ctx, card: dict[str, list[str]]) -> None:
    account, source = ctx.account, ctx.label()
    name = next(iter(card.get("FN", [])), "") or " ".join(
        part for part in reversed(next(iter(card.get("N", [])), "").split(";")[:2]) if part
    )
    emails = [value for value in card.get("EMAIL", []) if value]
    phones = [value for value in card.get("TEL", []) if value]
    for address in emails:
        account.add_value("emails", address, source, "contact")
    for phone in phones:
        account.add_value("phones", phone, source, "contact")
    row = {
        "name": name,
        "emails": "\n".join(emails),
        "phones": "\n".join(phones),
        "organization": next(iter(card.get("ORG", [])), "").replace(";", " ").strip(),
        "title": next(iter(card.get("TITLE", [])), ""),
        "addresses": "\n".join(" ".join(p for p in a.split(";") if p) for a in card.get("ADR", [])),
        "birthday": next(iter(card.get("BDAY", [])), ""),
        "notes": "\n".join(card.get("NOTE", [])),
        "groups": ", ".join(
            part.strip() for value in card.get("CATEGORIES", []) for part in value.split(",") if part.strip()
        ),
        "source": source,
    }
    if any(row[key] for key in ("name", "emails", "phones")):
        account.add_record("google_contacts", row)


# -- Keep ------------------------------------------------------------------------------------


def read_keep(ctx) -> bool:
    if ctx.entry.extension != "json":
        return False
    with ctx.entry.open() as stream:
        note = load_json(stream)
    if not isinstance(note, dict):
        return False
    items = note.get("listContent") or []
    text = note.get("textContent") or "\n".join(
        f"[{'x' if item.get('isChecked') else ' '}] {item.get('text', '')}" for item in items if isinstance(item, dict)
    )
    sharees = [s for s in note.get("sharees") or [] if isinstance(s, dict)]
    owner = next((s.get("email", "") for s in sharees if s.get("isOwner")), "")
    for sharee in sharees:
        for address in emails_in(str(sharee.get("email") or "")):
            ctx.account.add_value("emails", address, ctx.label(), "owner" if sharee.get("isOwner") else "reader")
    modified, moment = times.kept(note.get("userEditedTimestampUsec") or "")
    row = {
        "modified": modified,
        "created": times.kept(note.get("createdTimestampUsec") or "")[0],
        "title": str(note.get("title") or ""),
        "text": text,
        "kind": "List" if items else "Note",
        "labels": ", ".join(str(l.get("name", "")) for l in note.get("labels") or [] if isinstance(l, dict)),
        "links": _joined(a.get("url") for a in note.get("annotations") or [] if isinstance(a, dict)),
        "attachments": _joined(a.get("filePath") for a in note.get("attachments") or [] if isinstance(a, dict)),
        "shared_with": _joined(s.get("email") for s in sharees if not s.get("isOwner")),
        "owner": owner,
        "pinned": _flag(note.get("isPinned")),
        "archived": _flag(note.get("isArchived")),
        "trashed": _flag(note.get("isTrashed")),
        "color": str(note.get("color") or ""),
        "content": "List" if items else ("Text" if text else ("Attachments" if note.get("attachments") else "")),
        "share_state": "Shared" if sharees else "",
        "id": posixpath.splitext(ctx.entry.base_name)[0],
        "source": ctx.label(),
    }
    ctx.account.add_record("google_keep_notes", row, moment=moment)
    return True


# -- Photos ----------------------------------------------------------------------------------

_SIDECAR = re.compile(r"(?:\.supplemental-metadata|\.suppl)?(?:\(\d+\))?\.json$", re.IGNORECASE)


def _sidecar_of(ctx, entry) -> dict[str, Any]:
    base = entry.name.replace("\\", "/").lower()
    for name in (base + ".json", base + ".supplemental-metadata.json", posixpath.splitext(base)[0] + ".json"):
        sidecar = ctx.resource.entry_named(name)
        if sidecar is not None and sidecar is not entry:
            try:
                with sidecar.open() as stream:
                    data = load_json(stream)
            except (OSError, ValueError):
                return {}
            ctx.parser.used.add(id(sidecar))
            return data if isinstance(data, dict) else {}
    return {}


def _stamp(value: Any) -> Any:
    return value.get("timestamp") if isinstance(value, dict) else value


def read_photos(ctx) -> bool:
    entry = ctx.entry
    if entry.extension in ("html", "htm", "txt", "csv"):
        return _PHOTOS_ACCOUNT(ctx)
    if entry.extension in MEDIA_EXTENSIONS:
        meta = _sidecar_of(ctx, entry)
        taken = _stamp(meta.get("photoTakenTime")) or _stamp(meta.get("creationTime"))
        moment = times.moment(taken) if taken not in (None, "") else None
        item = media_item(ctx, entry, "Google Photos", moment)
        geo = meta.get("geoData") or meta.get("geoDataExif") or {}
        latitude, longitude = geo.get("latitude"), geo.get("longitude")
        if isinstance(latitude, (int, float)) and isinstance(longitude, (int, float)) and (latitude or longitude):
            item.update({"latitude": float(latitude), "longitude": float(longitude)})
            ctx.account.add_location(
                {
                    "label": str(meta.get("title") or entry.base_name),
                    "source_type": "Google Photos",
                    "latitude": float(latitude),
                    "longitude": float(longitude),
                    "date_time": item.get("date_taken", ""),
                    "media_id": item["media_id"],
                    "source_label": ctx.label(),
                    "source_path": ctx.file,
                    "source_columns": {
                        "latitude": "geoData.latitude",
                        "longitude": "geoData.longitude",
                        "time": "photoTakenTime.timestamp",
                    },
                },
                moment,
            )
        people = [str(p.get("name")) for p in meta.get("people") or [] if isinstance(p, dict) and p.get("name")]
        if people:
            item["people"] = people
        ctx.account.add_media(item, moment)
        return True
    if entry.extension != "json":
        return False
    if ctx.resource.entry_named(_SIDECAR.sub("", entry.name.replace("\\", "/").lower())) is not None:
        return True  # a sidecar, read with its photo
    with entry.open() as stream:
        album = load_json(stream)
    if not isinstance(album, dict) or not ("title" in album or "albumData" in album):
        return False
    data = album.get("albumData") if isinstance(album.get("albumData"), dict) else album
    created, moment = times.kept(_stamp(data.get("date")) or "")
    folder = posixpath.dirname(entry.name.replace("\\", "/"))
    count = sum(
        1
        for other in ctx.resource.entries
        if posixpath.dirname(other.name.replace("\\", "/")) == folder and other.extension in MEDIA_EXTENSIONS
    )
    ctx.account.add_record(
        "google_photo_albums",
        {
            "title": str(data.get("title") or "") or "(no title in the return)",
            "kind": str(data.get("kind") or "Album"),
            "items": str(count),
            "access_level": str(data.get("access") or ""),
            "created": created,
            "source": ctx.label(),
        },
        moment=moment,
    )
    return True


# -- Drive ------------------------------------------------------------------------------------

_DRIVE_COLUMNS = {
    "title": ("title", "name", "file name", "document title"),
    "kind": ("mime type", "type", "kind"),
    "folder": ("folder", "parent", "parent folder", "path"),
    "owner": ("owner", "owners", "owner email"),
    "shared_with": ("shared with", "permissions", "collaborators", "writers", "readers"),
    "visibility": ("visibility", "sharing", "link sharing"),
    "viewed": ("last viewed by me", "viewed", "last viewed"),
    "trashed": ("trashed", "in trash"),
    "trashed_at": ("trashed time", "trashed at", "trashed on"),
    "starred": ("starred",),
    "upload_ip": ("upload ip", "uploaded from ip", "created from ip"),
    "bytes": ("size", "bytes", "file size", "quota bytes used"),
    "created": ("created", "created time", "creation time", "date created"),
    "modified": ("modified", "modified time", "last modified", "date modified"),
}
_DRIVE_TIMES = ("created", "modified", "viewed", "trashed_at")


def _drive_item(ctx, record: dict[str, str]) -> None:
    account, source = ctx.account, ctx.label()
    row: dict[str, Any] = {key: pick(record, *names) for key, names in _DRIVE_COLUMNS.items()}
    moment = None
    for key in _DRIVE_TIMES:
        row[key], found = times.kept(row[key])
        moment = moment or (found if key == "modified" else None)
    for address in emails_in(row["owner"]):
        account.add_value("emails", address, source, "owner")
    roles = (("writer", ("writers", "editors")), ("reader", ("readers", "viewers")), ("commenter", ("commenters",)))
    for role, names in roles:
        for address in emails_in(pick(record, *names)):
            account.add_value("emails", address, source, role)
    row["source"] = source
    account.add_record("google_drive_items", row, moment=moment)


_ACTIVITY_COLUMNS = {
    "time": ("timestamp", "time", "date"),
    "item": ("item", "file", "title", "target"),
    "action": ("action", "event", "activity"),
    "detail": ("detail", "details", "description"),
    "actor": ("actor", "user", "by", "email"),
    "kind": ("type", "kind", "mime type"),
}


def read_drive(ctx) -> bool:
    entry = ctx.entry
    name = entry.base_name.lower()
    if entry.extension in ("csv", "tsv") or (entry.extension == "json" and ("metadata" in name or "info" in name)):
        records = ctx.items() if entry.extension != "json" else _json_dicts(ctx)
        activity = "activity" in name
        for record in blocks(records) if entry.extension != "json" else records:
            if activity:
                row = {key: pick(record, *names) for key, names in _ACTIVITY_COLUMNS.items()}
                row["time"], moment = times.kept(row["time"])
                row["source"] = ctx.label()
                ctx.account.add_record("google_drive_activity", row, moment=moment)
            else:
                _drive_item(ctx, record)
        return True
    # Any other file is a file of the Drive: it is listed, and kept as media in place.
    item = media_item(ctx, entry, "Google Drive")
    ctx.account.add_media(item, None)
    ctx.account.add_record(
        "google_drive_items",
        {
            "title": entry.base_name,
            "kind": entry.extension.upper() or "File",
            "folder": posixpath.dirname(entry.name.replace("\\", "/")),
            "bytes": str(entry.size),
            "file": ctx.file,
            "archive_source": entry.archive_source,
            "archive_member": entry.name if entry.archive_source else "",
            "document_path": entry.local_path,
            "media_id": item["media_id"],
            "source": ctx.label(),
        },
    )
    return True


def _json_dicts(ctx):
    for item in json_records(ctx):
        if isinstance(item, dict):
            yield {key.lower().replace("_", " "): _plain(value) for key, value in item.items()}


def _plain(value: Any) -> str:
    if isinstance(value, list):
        return ", ".join(_plain(item) for item in value)
    if isinstance(value, dict):
        return ", ".join(_plain(item) for item in value.values())
    return "" if value is None else str(value)


# -- tables of a fixed list --------------------------------------------------------------------


def _table_list(field: str, aliases: dict[str, tuple[str, ...]], time_keys: tuple[str, ...]):
    def read(ctx) -> bool:
        if ctx.entry.extension not in ("csv", "tsv", "html", "htm", "txt"):
            return False
        for record in blocks(ctx.items()):
            row: dict[str, Any] = {key: pick(record, *names) for key, names in aliases.items()}
            if not any(row.values()):
                continue
            moment = None
            for key in time_keys:
                row[key], found = times.kept(row[key])
                moment = moment or found
            row["source"] = ctx.label()
            ctx.account.add_record(field, row, moment=moment)
        return True

    return read


def _columns(field: str, extra: dict[str, tuple[str, ...]]) -> dict[str, tuple[str, ...]]:
    from .account import RECORD_COLUMNS

    return {key: extra.get(key, (key.replace("_", " "),)) for key in RECORD_COLUMNS[field]}


# The account's own Photos facts: "Label: value" lines or a table.
_PHOTOS_ACCOUNT = _table_list(
    "google_photos_account",
    _columns(
        "google_photos_account",
        {
            "profile_name": ("profile name", "name"),
            "created": ("account created", "created", "creation time"),
            "albums": ("albums on the account", "albums"),
            "storage_used": ("storage used (bytes)", "storage used"),
            "storage_limit": ("storage limit (bytes)", "storage limit"),
            "devices": ("devices (dusi)", "devices"),
        },
    ),
    ("created", "last_photo_added", "last_shared", "trash_emptied", "google_one_since"),
)

READERS = {
    ("myactivity", "*"): read_my_activity,
    ("calendar", "*"): read_calendar,
    ("contacts", "*"): read_contacts,
    ("keep", "*"): read_keep,
    ("googlephotos", "*"): read_photos,
    ("drive", "*"): read_drive,
    ("saved", "*"): _table_list(
        "google_saved_items",
        _columns(
            "google_saved_items",
            {
                "created": ("created", "saved", "date saved"),
                "list": ("list", "list name"),
                "title": ("title", "name"),
                "url": ("url", "link", "google maps url"),
            },
        ),
        ("created", "modified"),
    ),
    ("drive", "devicebackups"): _table_list(
        "google_device_backups",
        _columns(
            "google_device_backups",
            {"modified": ("modified", "last backed up", "last backup"), "phone": ("phone", "phone number")},
        ),
        ("modified", "deletion_scheduled"),
    ),
}
