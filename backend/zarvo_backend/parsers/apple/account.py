"""One Apple account (DSID) of a production: its facts, record groups and stores."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from ... import stores, timeutil
from ...profile import ProfileWriter, digest, meaningful, snake

# Keys of the profile's `dates` that name the account's creation.
APPLE_ID_CREATED = "apple_id_created"
ICLOUD_CREATED = "icloud_created"

# Apple's record groups, each with its columns.
GROUP_COLUMNS: dict[str, tuple[str, ...]] = {
    "apple_account_facts": (
        "apple_id",
        "account_status",
        "account_type",
        "advanced_data_protection",
        "family_sharing",
        "person_type",
        "age_category",
        "country",
        "language",
        "time_zone",
        "apple_id_created",
        "icloud_created",
    ),
    "apple_icloud_features": ("feature", "used"),
    "apple_return_categories": ("category", "status", "records", "period_start", "period_end", "period", "detail"),
    "apple_facetime_logs": (
        "time",
        "request",
        "source_handle",
        "recipient_handle",
        "ip",
        "country",
        "hardware",
        "os_version",
        "linked_user",
    ),
    "apple_ids_lookups": (
        "time",
        "service",
        "lookup_handle",
        "source_handle",
        "call_type",
        "lookup_devices",
        "account",
        "ip",
        "country",
        "hardware",
        "os_version",
        "serial_number",
        "linked_user",
    ),
    "apple_icloud_logs": ("time", "service", "device", "ip", "ip_attributable"),
    "apple_mail_logs": ("time", "type", "sender", "recipient", "service", "device", "ip", "uuid"),
    "apple_sign_in_with_apple": ("time", "app", "relay_address"),
    "apple_support_cases": (
        "time",
        "case_id",
        "note_number",
        "title",
        "note",
        "status",
        "serial_number",
        "case_type",
        "closed",
        "email",
        "phone",
        "country",
    ),
    "apple_ams_activity": (
        "time",
        "application_name",
        "client_name",
        "device_guid",
        "device_model",
        "ip",
        "purchase_id",
        "asset_description",
    ),
    "apple_signons": ("time", "service", "result", "account", "ip", "device_guid"),
    "apple_billing": (
        "time",
        "record_type",
        "name",
        "payment_method",
        "last_four",
        "expiration",
        "bank",
        "issuer_country",
        "amount",
        "currency",
        "subscription",
        "content_group",
        "gift_card",
        "order_id",
        "purchase_id",
        "store_front",
        "platform",
        "os_version",
        "client_version",
        "device_guid",
        "ip",
        "address",
    ),
    "apple_notes": (
        "modified",
        "created",
        "title",
        "text",
        "snippet",
        "folder",
        "pinned",
        "attachments",
        "deleted",
        "expunged",
        "device_id",
        "record_id",
    ),
    "apple_reminders": (
        "created",
        "modified",
        "title",
        "list",
        "completed",
        "flagged",
        "priority",
        "place",
        "proximity",
        "latitude",
        "longitude",
        "radius_metres",
        "deleted",
    ),
    "apple_drive": (
        "modified",
        "created",
        "last_opened",
        "name",
        "record_type",
        "size",
        "deleted",
        "zone",
        "device_id",
        "record_id",
    ),
    "apple_photo_albums": ("name", "created", "modified", "deleted"),
    "apple_backup_devices": (
        "device_name",
        "model",
        "serial_number",
        "product_type",
        "last_backup",
        "backups",
        "backup_enabled",
    ),
    "apple_backup_snapshots": (
        "device_name",
        "ios_version",
        "build",
        "reason",
        "backup_type",
        "bytes",
        "created",
        "modified",
    ),
    "apple_backup_apps": ("app", "kind", "domain"),
    "apple_interactions": (
        "time",
        "direction",
        "contact",
        "contact_identifier",
        "app",
        "mechanism",
        "group_name",
        "recipient_count",
        "source_db",
    ),
    "apple_calendar_events": (
        "start",
        "end",
        "all_day",
        "summary",
        "calendar",
        "location",
        "address",
        "latitude",
        "longitude",
        "attendees",
        "repeats",
        "description",
        "source_db",
    ),
    "apple_backup_notes": ("modified", "created", "kind", "title", "snippet", "deleted", "source_db"),
    "apple_device_accounts": (
        "account",
        "service",
        "description",
        "added",
        "active",
        "authenticated",
        "properties",
        "source_db",
    ),
    "apple_browsing_domains": ("last_seen", "domain", "user_interacted", "last_interaction", "prevalent", "source_db"),
    "apple_bookmarks": ("title", "url", "folder", "created", "last_modified", "deleted", "source_db"),
    "apple_geofences": ("registered", "name", "app", "radius_metres", "on_behalf_of", "source_db"),
    "apple_indexed_databases": ("database", "object_stores", "origin", "source_db"),
    "apple_web_storage": ("looks_like", "key", "value", "origin", "source_db"),
    "apple_backup_scan": ("kind", "count", "status", "source"),
    "apple_backup_email": ("received", "message_id", "mailbox", "conversation_id", "content_synced", "record_type"),
}

# Groups whose rows keep every column the production gave (their layout is
# the production's own), under the column's name in snake case.
OPEN_GROUPS = frozenset({"apple_photos", "apple_message_export_metadata"})

# Members a row of any group may carry beside its columns, for its source.
_PROVENANCE = (
    "source",
    "evidence_sources",
    "source_timezone",
    "timestamp_issues",
    "source_db",
    "media_id",
    "media_ids",
    "file_missing",
    "file",
    "raw_fields",
)


class AppleAccount(ProfileWriter):
    def __init__(self, store_root: Path, dsid: str):
        self.dsid = dsid
        key = dsid or "unknown"
        super().__init__(store_root, "apple", f"apple-{snake(key)[:24]}", f"apple:{key}")
        self.apple_ids: list[str] = []
        self.email_roles: list[dict[str, str]] = []
        self.game_center: list[str] = []
        self.addresses: list[str] = []
        self.facts: dict[str, str] = {}
        self.billing: list[dict[str, Any]] = []
        self.dates: dict[str, list[str]] = {}
        self.markers: list[str] = []
        self.relays: list[str] = []
        self.device_index: dict[str, dict[str, Any]] = {}
        self.data_guide: dict[str, Any] | None = None

    # -- values -------------------------------------------------------------------------
    def add_apple_id(self, value: str, role: str, source: str) -> None:
        value = value.strip()
        if not meaningful(value):
            return
        if value.lower() not in {held.lower() for held in self.apple_ids}:
            self.apple_ids.append(value)
        self.add_email_role(value, role or "Apple ID", source)

    def add_email_role(self, email: str, role: str, source: str) -> None:
        email = email.strip()
        if not meaningful(email) or "@" not in email:
            return
        entry = {"email": email, "role": role.strip()}
        if all(
            (held["email"].lower(), held["role"].lower()) != (email.lower(), entry["role"].lower())
            for held in self.email_roles
        ):
            self.email_roles.append(entry)
        self.add_value("emails", email, source, role.strip().lower())

    def add_relay(self, address: str) -> None:
        address = address.strip()
        if meaningful(address) and address.lower() not in {held.lower() for held in self.relays}:
            self.relays.append(address)

    def add_address(self, text: str) -> None:
        text = " ".join(text.split())
        if meaningful(text) and text.lower() not in {held.lower() for held in self.addresses}:
            self.addresses.append(text)

    def add_nickname(self, text: str) -> None:
        text = text.strip()
        if meaningful(text) and text not in self.game_center:
            self.game_center.append(text)

    def add_fact(self, key: str, value: str) -> None:
        if value and meaningful(value):
            self.facts.setdefault(key, value.strip())

    def add_date(self, key: str, text: str) -> None:
        if text and meaningful(text):
            held = self.dates.setdefault(key, [])
            if text not in held:
                held.append(text)

    def add_marker(self, text: str) -> None:
        if text not in self.markers:
            self.markers.append(text)

    def add_billing(self, row: dict[str, Any]) -> None:
        row = {key: value for key, value in row.items() if value not in ("", None, [])}
        if len(row) > 1 and row not in self.billing:
            self.billing.append(row)

    def note_device(self, fields: dict[str, Any]) -> None:
        """A device of the account, joined with the one of the same serial number,
        UDID, IMEI or MEID seen before: the earliest first and the latest last time
        of every row win."""
        fields = {key: value for key, value in fields.items() if value not in ("", None)}
        keys = [
            f"{name}:{str(fields[name]).lower()}"
            for name in ("serial_number", "udid", "imei", "meid")
            if fields.get(name)
        ]
        device = next((self.device_index[key] for key in keys if key in self.device_index), None)
        if device is None:
            device = {}
            self.devices.append(device)
        for name, value in fields.items():
            held = device.get(name)
            if not held:
                device[name] = value
            elif name.endswith(("first_seen", "registration_date")) and str(value) < str(held):
                device[name] = value
            elif name.endswith("last_seen") and str(value) > str(held):
                device[name] = value
        for key in keys:
            self.device_index[key] = device

    # -- groups ---------------------------------------------------------------------------
    def add_record(self, field: str, row: dict[str, Any], *, moment=None, identity: str = "") -> None:
        """A row of an Apple record group, with that group's columns (or, for the
        groups of the production's own layout, every column given)."""
        if field in OPEN_GROUPS or field == "location_records":
            payload = {key: value for key, value in row.items() if value not in (None, "", [])}
        else:
            payload = {key: row.get(key, "") for key in GROUP_COLUMNS[field]}
            payload.update({key: row[key] for key in _PROVENANCE if row.get(key) not in (None, "", [], {})})
        self.list_field(field).add(
            payload,
            identity=identity or digest(field, stores.to_json(payload)),
            sort_key=timeutil.sort_key(moment) if moment else "",
        )

    # -- completion -----------------------------------------------------------------------
    def finish(self) -> dict[str, Any]:
        dsid = self.dsid or "unknown"
        entry: dict[str, Any] = {"provider": "apple", "profile_id": dsid, "key": f"apple:{dsid}"}
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        # A private-relay address is an association of the account's name (or,
        # without one, of its Apple ID), as the front end reads them.
        if self.relays:
            owner = (self.values["names"] or self.apple_ids or [dsid])[0].lower()
            detail = entry["name_details"].setdefault(owner, {"associations": [], "sources": []})
            detail["associations"] += [
                f"email:{relay}" for relay in self.relays if f"email:{relay}" not in detail["associations"]
            ]
        devices = entry["devices"]
        for number, device in enumerate(devices, 1):
            device.setdefault(
                "primary_identifier",
                device.get("serial_number") or device.get("udid") or device.get("imei") or f"apple-device-{number}",
            )
        entry["dsids"] = [self.dsid] if self.dsid else []
        entry["apple_ids"] = self.apple_ids
        entry["email_roles"] = self.email_roles
        entry["game_center_nicknames"] = self.game_center
        entry["names"] = self.values["names"]
        entry["emails"] = self.values["emails"]
        entry["phones"] = self.values["phones"]
        entry["addresses"] = self.addresses
        for key in ("date_of_birth", "registration_date", "status"):
            if key in self.facts:
                entry[key] = self.facts[key]
        entry["billing_summaries"] = self.billing
        entry["apple_deleted_account_markers"] = self.markers
        entry["dates"] = self.dates
        if self.data_guide is not None:
            entry["data_guide"] = self.data_guide
        entry["display_name"] = (self.values["names"] or self.apple_ids or [dsid])[0]
        return entry
