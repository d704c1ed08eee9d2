"""One Google account (GAIA id) of a production: its facts, lists and stores."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from ... import stores, timeutil
from ...profile import ProfileWriter, digest, meaningful, snake

# Activity date keys of the profile's `dates`, by what they hold.
SUMMARY_START = "date_range_start"
SUMMARY_END = "date_range_end"

# The record lists of Google's record sections, each with its columns.
RECORD_COLUMNS: dict[str, tuple[str, ...]] = {
    "google_calendar_events": ("summary", "starts", "ends", "location", "status", "organizer", "created"),
    "google_app_installs": (
        "title",
        "package",
        "first_installed",
        "last_updated",
        "version",
        "device_name",
        "device_model",
        "carrier",
    ),
    "google_activity": ("product", "action", "detail", "date_time", "date_raw", "url"),
    "google_photo_albums": (
        "title",
        "kind",
        "items",
        "access_level",
        "created",
        "modified",
        "last_added",
        "created_by",
        "shared_with",
        "album_id",
        "link",
    ),
    "google_keep_notes": (
        "modified",
        "created",
        "title",
        "text",
        "kind",
        "labels",
        "links",
        "attachments",
        "shared_with",
        "owner",
        "pinned",
        "archived",
        "trashed",
        "trashed_at",
        "deleted_at",
        "share_state",
        "color",
        "content",
        "id",
    ),
    "google_saved_items": (
        "created",
        "list",
        "kind",
        "title",
        "address",
        "latitude",
        "longitude",
        "note",
        "organization",
        "added_by",
        "modified",
        "url",
    ),
    "google_chat_spaces": (
        "created",
        "kind",
        "name",
        "members",
        "former_members",
        "creator",
        "membership",
        "invited_by",
        "invited",
        "joined",
        "last_read",
        "modified",
        "deleted",
        "id",
    ),
    "google_mail_records": (
        "created",
        "folder",
        "in_mailbox",
        "opened",
        "replied",
        "starred",
        "archived",
        "spam",
        "deleted",
        "envelope_sender",
        "delivered_from",
        "delivered_by",
        "account_ips",
        "bytes",
        "id",
        "thread",
    ),
    "google_drive_items": (
        "modified",
        "created",
        "title",
        "kind",
        "folder",
        "owner",
        "shared_with",
        "visibility",
        "viewed",
        "trashed",
        "trashed_at",
        "starred",
        "upload_ip",
        "bytes",
        "file",
    ),
    "google_drive_activity": ("time", "item", "action", "detail", "actor", "kind"),
    "google_device_backups": (
        "modified",
        "app",
        "kind",
        "phone",
        "android_id",
        "files",
        "bytes",
        "encrypted",
        "app_version",
        "chat_database_bytes",
        "deletion_scheduled",
    ),
    "google_photos_account": (
        "profile_name",
        "created",
        "photos",
        "videos",
        "albums",
        "storage_used",
        "storage_limit",
        "last_photo_added",
        "last_shared",
        "trash_emptied",
        "google_one_since",
        "deletion_markers",
        "devices",
    ),
    "google_contacts": (
        "name",
        "emails",
        "phones",
        "organization",
        "title",
        "addresses",
        "birthday",
        "notes",
        "groups",
    ),
}

# Members a record of any list may carry beside its columns, for its source.
_PROVENANCE = (
    "source",
    "evidence_sources",
    "source_timezone",
    "timestamp_issues",
    "document_path",
    "archive_source",
    "archive_member",
    "media_id",
)


def location_identity(row: dict[str, Any]) -> str:
    """A location record's identity: the same point at the same time from the
    same kind of source is one record."""
    return point_identity(row.get("latitude"), row.get("longitude"), row.get("date_time"), row.get("source_type"))


def point_identity(latitude: Any, longitude: Any, date_time: Any, source_type: Any) -> str:
    """`location_identity` of a record of these members."""
    return digest(str(latitude), str(longitude), str(date_time), str(source_type))


def location_keys(row: dict[str, Any], moment) -> tuple[str, str]:
    """A location record's identity and its sort key."""
    return location_identity(row), timeutil.sort_key(moment) if moment else ""


class GoogleAccount(ProfileWriter):
    def __init__(self, store_root: Path, gaia: str, email: str):
        self.gaia = gaia
        self.account_email = email
        key = gaia or "unknown"
        super().__init__(store_root, "google", f"google-{snake(key)[:24]}", f"google:{key}")
        self.facts: dict[str, Any] = {}
        self.android_ids: list[str] = []
        self.billing_numbers: list[str] = []
        self.billing: list[dict[str, Any]] = []
        self.voice: list[dict[str, Any]] = []
        self.dates: dict[str, list[str]] = {}
        self.services: list[str] = []
        self.target_associations = 0
        self.device_index: dict[str, dict[str, Any]] = {}  # Android id or IDFV -> its device
        self._own: set[str] = {email.lower()} if email else set()
        if email:
            self.add_value("emails", email, "")

    # -- identity ---------------------------------------------------------------
    def own_address(self, address: str) -> bool:
        return address.strip().lower() in self._own

    def add_own_email(self, address: str, source: str, association: str = "") -> None:
        self._own.add(address.strip().lower())
        self.add_value("emails", address, source, association)

    def direction_of(self, *addresses: str) -> str:
        return "outgoing" if any(self.own_address(a) for a in addresses if a) else "incoming"

    # -- facts -------------------------------------------------------------------
    def add_service(self, service: str) -> None:
        if service and service not in self.services:
            self.services.append(service)

    def add_fact(self, key: str, value: Any) -> None:
        if isinstance(value, str) and not meaningful(value):
            return
        self.facts.setdefault(key, value)

    def add_date(self, key: str, text: str) -> None:
        if text and meaningful(text):
            held = self.dates.setdefault(key, [])
            if text not in held:
                held.append(text)

    def add_android_id(self, android_id: str) -> None:
        value = android_id.strip()
        if meaningful(value) and value not in self.android_ids:
            self.android_ids.append(value)

    def add_billing_number(self, number: str) -> None:
        value = number.strip()
        if meaningful(value) and value not in self.billing_numbers:
            self.billing_numbers.append(value)

    def add_voice_line(self, line: dict[str, Any]) -> None:
        if line not in self.voice:
            self.voice.append(line)

    # -- lists and stores -----------------------------------------------------------
    def add_record(self, field: str, row: dict[str, Any], *, moment=None, identity: str = "") -> None:
        """A row of a Google record list, with exactly that list's columns
        (and the provenance members any row may carry)."""
        columns = RECORD_COLUMNS[field]
        payload = {key: row.get(key, "") for key in columns}
        payload.update({key: row[key] for key in _PROVENANCE if row.get(key) not in (None, "", [])})
        self.list_field(field).add(
            payload,
            identity=identity or digest(field, stores.to_json(payload)),
            sort_key=timeutil.sort_key(moment) if moment else "",
        )

    def add_location(self, row: dict[str, Any], moment) -> None:
        identity, sort_key = location_keys(row, moment)
        self.list_field("location_records").add(row, identity=identity, sort_key=sort_key)

    def add_aggregate(self, key: str, value: str, dates: list[str], types: list[str], evidence: dict) -> None:
        row = {"value": value, "dates": dates, "types": types, **evidence}
        self.list_field("activity_aggregates").add(
            row,
            bucket=key,
            identity=digest(key, value, *dates),
            sort_key=timeutil.sort_key(timeutil.parse_time(dates[0])) if dates else "",
        )

    # -- completion ------------------------------------------------------------
    def finish(self) -> tuple[dict[str, Any], dict[str, Any] | None]:
        """The profile entry of the parse result, and the account's e-mail group."""
        gaia = self.gaia or "unknown"
        entry: dict[str, Any] = {
            "provider": "google",
            "services": self.services or ["Google"],
            "profile_id": gaia,
            "key": f"google:{gaia}",
        }
        group = self.email_group(google_account_ids=[self.gaia] if self.gaia else [])
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        entry["record_counts"]["google_account_target_association"] = self.target_associations
        entry["google_account_ids"] = [self.gaia] if self.gaia else []
        entry["billing_customer_numbers"] = self.billing_numbers
        entry["android_ids"] = self.android_ids
        entry["names"] = self.values["names"]
        entry["emails"] = self.values["emails"]
        entry["phones"] = self.values["phones"]
        for key in ("registration_date", "date_of_birth", "status"):
            if key in self.facts:
                entry[key] = self.facts[key]
        entry["billing_summaries"] = self.billing
        entry["google_voice"] = self.voice
        entry["dates"] = self.dates
        entry["display_name"] = (self.values["names"] or self.values["emails"] or [gaia])[0]
        return entry, group
