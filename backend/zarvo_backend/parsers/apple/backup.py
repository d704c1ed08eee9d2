"""iCloud backups in an Apple production: a folder of a Manifest.db (the
backup's file list), Info.plist and Manifest.plist, and the backed-up files
stored under their hashed ids.

A backup's databases are outside input. Each is read from a private copy,
opened read-only and immutable with untrusted schema objects refused, and
only named tables and columns are read; a damaged database is one file that
could not be read, never a failed parse."""

from __future__ import annotations

import os
import plistlib
import shutil
import sqlite3
import tempfile
from contextlib import contextmanager
from datetime import datetime, timezone
from typing import Any, Iterator
from urllib.parse import quote

from ... import timeutil
from ...inputs import error_text
from ...profile import digest
from . import devicedb
from .layout import parts_of


def _at(domain: str, path: str):
    return lambda held_domain, held_path: (held_domain, held_path) == (domain, path)


def _web(marker: str, *endings: str):
    """A WebKit database of any app: below "WebsiteData" and in a `marker` folder."""
    return lambda _domain, path: "WebsiteData/" in path and f"/{marker}/" in f"/{path}" and path.endswith(endings)


# The device databases read into the account's groups: the scan's name for
# them, which of the manifest's files they are, and their reader.
DATABASES = (
    ("Calendar events", _at("HomeDomain", "Library/Calendar/Calendar.sqlitedb"), devicedb.calendar),
    ("Interactions", _at("HomeDomain", "Library/CoreDuet/People/interactionC.db"), devicedb.interactions),
    ("Device accounts", _at("HomeDomain", "Library/Accounts/Accounts3.sqlite"), devicedb.accounts),
    ("Browsing domains", _web("ResourceLoadStatistics", "/observations.db"), devicedb.browsing_domains),
    ("Geofences", _at("RootDomain", "Library/Caches/locationd/consolidated.db"), devicedb.geofences),
    ("Web application databases", _web("IndexedDB", "/IndexedDB.sqlite3"), devicedb.indexed_databases),
    ("Web storage", _web("LocalStorage", ".localstorage", "/localstorage.sqlite3"), devicedb.web_storage),
    (
        "Device notes",
        lambda domain, path: (
            (domain, path)
            in {
                ("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"),
                ("HomeDomain", "Library/Notes/notes.sqlite"),
            }
        ),
        devicedb.notes,
    ),
    ("Device mail", _at("HomeDomain", "Library/Mail/Envelope Index"), devicedb.mail),
)


@contextmanager
def private_database(entry) -> Iterator[sqlite3.Connection]:
    """A read-only connection to a private copy of a database of the return."""
    folder = tempfile.mkdtemp(prefix="zarvodesk-backup-db-")
    try:
        path = os.path.join(folder, "copy.sqlite")
        with entry.open() as source, open(path, "wb") as target:
            shutil.copyfileobj(source, target, 1 << 20)
        connection = sqlite3.connect(f"file:{quote(path)}?mode=ro&immutable=1", uri=True)
        try:
            connection.execute("PRAGMA trusted_schema = OFF")
            yield connection
        finally:
            connection.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _plist(entry) -> dict[str, Any]:
    # Read whole first: a binary property list is read from its end, and an
    # archive member's stream cannot seek.
    with entry.open() as stream:
        value = plistlib.loads(stream.read())
    return value if isinstance(value, dict) else {}


def _text(value) -> str:
    if isinstance(value, datetime):
        moment = value if value.tzinfo else value.replace(tzinfo=timezone.utc)
        return timeutil.iso_utc(moment)
    return "" if value is None else str(value)


class Backup:
    """One backup folder being read for one account."""

    def __init__(self, ctx, manifest):
        self.ctx = ctx
        self.manifest = manifest
        self.root = "/".join(parts_of(manifest)[:-1])
        self.files = {
            "/".join(parts_of(entry))[len(self.root) :].lstrip("/"): entry
            for entry in ctx.parser.entries_below(manifest)
        }
        self.device_name = ""

    def scan(self, kind: str, count: int, status: str) -> None:
        self.ctx.account.add_record(
            "apple_backup_scan",
            {"kind": kind, "count": count, "status": status, "source": self.ctx.label()},
            identity=digest("apple_backup_scan", self.root, kind),
        )

    def read(self) -> None:
        parser = self.ctx.parser
        info = self.files.get("Info.plist")
        if info is not None:
            parser.used.add(id(info))
            try:
                self._info(_plist(info))
            except Exception as error:  # a damaged property list is that file's loss
                parser.unread.append((info, f"cannot be read: {error_text(error)}"))
        listing = self.files.get("Manifest.plist")
        if listing is not None:
            parser.used.add(id(listing))
            try:
                self._apps(_plist(listing))
            except Exception as error:
                parser.unread.append((listing, f"cannot be read: {error_text(error)}"))
        status = self.files.get("Status.plist")
        if status is not None:
            parser.used.add(id(status))
        parser.used.add(id(self.manifest))
        try:
            with private_database(self.manifest) as db:
                rows = devicedb.Tables(db).rows(
                    "Files", {"file_id": ("fileID",), "domain": ("domain",), "path": ("relativePath",)}
                )
        except (sqlite3.Error, OSError) as error:
            parser.unread.append((self.manifest, f"cannot be read as a backup manifest: {error_text(error)}"))
            self.scan("Backup manifest", 0, f"could not be read: {error_text(error)}")
            return
        self.scan("Files in the backup manifest", len(rows), "read")
        listed = [
            (devicedb.text(row["domain"]), devicedb.text(row["path"]), devicedb.text(row["file_id"])) for row in rows
        ]
        paths = frozenset(path for _domain, path, _id in listed)
        for kind, wanted, read in DATABASES:
            found = [row for row in listed if wanted(row[0], row[1])]
            if found:
                self._databases(kind, found, read, paths)

    def _stored(self, file_id: str):
        return self.files.get(f"{file_id[:2]}/{file_id}")

    def _info(self, info: dict[str, Any]) -> None:
        account, label = self.ctx.account, self.ctx.label()
        self.device_name = _text(info.get("Device Name") or info.get("Display Name"))
        last_backup = _text(info.get("Last Backup Date"))
        serial = _text(info.get("Serial Number"))
        product_type = _text(info.get("Product Type"))
        account.add_record(
            "apple_backup_devices",
            {
                "device_name": self.device_name,
                "model": _text(info.get("Product Name")) or product_type,
                "serial_number": serial,
                "product_type": product_type,
                "last_backup": last_backup,
                "backups": last_backup,
                "source": label,
            },
            identity=digest("apple_backup_devices", self.root),
        )
        account.add_record(
            "apple_backup_snapshots",
            {
                "device_name": self.device_name,
                "ios_version": _text(info.get("Product Version")),
                "build": _text(info.get("Build Version")),
                "created": last_backup,
                "source": label,
            },
            identity=digest("apple_backup_snapshots", self.root),
        )
        account.note_device(
            {
                "serial_number": serial,
                "imei": _text(info.get("IMEI")),
                "meid": _text(info.get("MEID")),
                "udid": _text(info.get("Unique Identifier") or info.get("Target Identifier")),
                "model_identifier": product_type,
                "device_name": self.device_name,
                "associated_phone": _text(info.get("Phone Number")),
                "last_sync": last_backup,
                "sources": [label],
            }
        )

    def _apps(self, listing: dict[str, Any]) -> None:
        apps = listing.get("Applications")
        names = sorted(apps) if isinstance(apps, dict) else []
        for name in names:
            self.ctx.account.add_record(
                "apple_backup_apps",
                {"app": name, "kind": "App", "domain": f"AppDomain-{name}", "source": self.ctx.label()},
                identity=digest("apple_backup_apps", self.root, name),
            )
        self.scan("Apps", len(names), "encrypted" if listing.get("IsEncrypted") else "read")

    def _databases(self, kind: str, found: list[tuple[str, str, str]], read, paths: frozenset[str]) -> None:
        """Every database of one kind into its group: each read whole from its
        private copy before any of its rows is kept."""
        parser, account, label = self.ctx.parser, self.ctx.account, self.ctx.label()
        count, failures, missing = 0, [], 0
        for domain, path, file_id in sorted(found):
            source_db = f"{domain}/{path}"
            entry = self._stored(file_id)
            if entry is None:
                missing += 1
                continue
            parser.used.add(id(entry))
            try:
                with private_database(entry) as db:
                    records = list(read(devicedb.Tables(db), path, paths))
            except (sqlite3.Error, OSError, ValueError) as error:
                parser.unread.append((entry, f"cannot be read as {source_db}: {error_text(error)}"))
                failures.append(error_text(error))
                continue
            for record in records:
                record.row.update({"source_db": source_db, "source": label})
                account.add_record(
                    record.group,
                    record.row,
                    moment=record.moment,
                    identity=digest(record.group, self.root, source_db, record.key),
                )
                place = record.extra.get("location")
                if place:
                    account.add_record(
                        "location_records",
                        {
                            **place,
                            "date_time": timeutil.iso_utc(record.moment) if record.moment else "",
                            "source_db": source_db,
                            "source": label,
                        },
                        moment=record.moment,
                    )
            count += len(records)
        read_any = len(found) - missing - len(failures)
        if read_any == 0 and failures:
            status = f"could not be read: {failures[0]}"
        elif read_any == 0:
            status = (
                "the database is not in the production"
                if len(found) == 1
                else "the databases are not in the production"
            )
        else:
            status = "read"
            if failures or missing:
                status += f"; {len(failures) + missing} of {len(found)} databases not read"
        self.scan(kind, count, status)
