"""The profile entry every provider's parser writes: its stores, the samples
beside them, the details maps of its values, its devices and its IP rows.

A record list K is either store-backed (the kinds the front end merges store
by store, and the phone-record sections of device extractions): "K_store"
names its store beside its first rows in K and "K_omitted_count"; or inline:
the whole list in K, kept in a private temporary store while it grows (which
also joins repeated records) and spooled into the result line at the end, so
that memory stays flat however long it grows.
"""

from __future__ import annotations

import hashlib
import re
import secrets
import shutil
import tempfile
from collections import Counter
from pathlib import Path
from typing import Any, Callable

from . import stores, timeutil
from .events import SpooledList, dumps, utf8_line

SAMPLE_SIZE = 10
SPOOLED_AT_ONCE = 5000  # records of an inline list moved from its store to its spool together

# Record lists whose stores the front end merges with another return's.
STORE_BACKED = frozenset(
    {
        "meta_relationships",
        "activity_aggregates",
        "apple_photos",
        "apple_backup_email",
        "apple_backup_scan",
        "apple_interactions",
        "apple_calendar_events",
        "apple_backup_notes",
        "apple_device_accounts",
        "apple_browsing_domains",
        "apple_bookmarks",
        "apple_geofences",
        "apple_web_storage",
        "apple_indexed_databases",
        "apple_icloud_logs",
        "apple_ids_lookups",
        "apple_backup_apps",
        "cell_events",
        "carrier_cells",
        # the phone-record sections of a device extraction
        "ufdr_web_history",
        "ufdr_searches",
        "ufdr_social_activity",
        "ufdr_file_transfers",
        "ufdr_credentials",
        "ufdr_payments",
        "ufdr_calendar",
        "ufdr_notes",
        "ufdr_app_usage",
        "ufdr_sessions",
        "ufdr_device_events",
        "ufdr_connected_devices",
        "ufdr_notifications",
        "ufdr_log_entries",
        "ufdr_installed_apps",
        "ufdr_keyboard_words",
        "ufdr_health_activity",
        "ufdr_cell_towers",
        "ufdr_voice_memos",
        "ufdr_other_records",
    }
)

_EMPTY = {
    "no responsive records located",
    "no responsive records",
    "no responsive record",
    "no responsive record located",
    "n/a",
    "none",
    "null",
    "-",
}


def meaningful(text: str) -> bool:
    return bool(text) and text.strip().lower().rstrip(".") not in _EMPTY


def phone_form(text: str) -> str:
    """One number however it is written: "+1" before ten digits, "+" before
    any other count; "" for a text without digits."""
    digits = "".join(filter(str.isdigit, text))
    if not digits:
        return ""
    return f"+1{digits}" if len(digits) == 10 else f"+{digits}"


_IPV4_PORT = re.compile(r"^(\d{1,3}(?:\.\d{1,3}){3}):(\d{1,5})$")
_BRACKETED = re.compile(r"^\[([0-9a-fA-F:.]+)\]:(\d{1,5})$")


def split_ip_port(text: str) -> tuple[str, str]:
    """An address written with its port ("203.0.113.5:443", "[2001:db8::1]:443") as the address and the port;
    any other text as it is, with no port."""
    value = text.strip()
    for pattern in (_IPV4_PORT, _BRACKETED):
        match = pattern.match(value)
        if match:
            return match.group(1), match.group(2)
    return value, ""


def snake(label: str) -> str:
    return re.sub(r"[^a-z0-9]+", "_", label.lower()).strip("_") or "value"


def digest(*parts: str) -> str:
    return hashlib.sha1("\x1f".join(parts).encode("utf-8")).hexdigest()


def list_record_text(field: str, payload: dict[str, Any]) -> str:
    """A record of the list `field` as `ListField.add_text` takes it."""
    return stores.to_json(payload) if field in STORE_BACKED else utf8_line(dumps(payload))


class ListField:
    """One record list of the profile. Records with the same bucket and
    identity are one record, their evidence joined."""

    def __init__(self, profile: "ProfileWriter", field: str):
        self.profile = profile
        self.field = field
        self.stored = field in STORE_BACKED
        self.writer: stores.RecordStoreWriter | None = None
        self.buckets: set[str] = set()
        self._private = ""
        # What each record of an inline list is spooled as, from its bucket and
        # payload: the payload, unless the reader finishes its records there,
        # once all have come (with what only all of them tell).
        self.spooled_as: Callable[[str, str], str] | None = None

    def add(self, payload: dict[str, Any], *, bucket: str = "", identity: str, sort_key: str) -> None:
        if self.stored:
            self._writer().add_record(bucket, identity, sort_key, payload)
            self._bucket(bucket)
        else:
            self.add_text(list_record_text(self.field, payload), bucket=bucket, identity=identity, sort_key=sort_key)

    def add_text(self, text: str, *, bucket: str = "", identity: str, sort_key: str) -> None:
        """A record already written, wherever it was made (in a worker process,
        say): for an inline list as the result line writes it
        (`utf8_line(dumps(payload))`, which the spool copies), for a stored list
        as its store holds it (`stores.to_json(payload)`); it names no evidence
        source of its own."""
        self._writer().add_record_text(bucket, identity, sort_key, text)
        self._bucket(bucket)

    def add_texts(self, records: list[tuple[str, str, str, str]]) -> None:
        """`add_text` of many records at once, each (bucket, identity, sort key, text)."""
        self._writer().add_record_texts(records)
        new = {record[0] for record in records} - self.buckets
        if len(self.buckets) + len(new) <= 1000:
            self.buckets |= new
        else:
            for bucket, *_ in records:
                self._bucket(bucket)

    def _bucket(self, bucket: str) -> None:
        if len(self.buckets) < 1000:
            self.buckets.add(bucket)

    def _writer(self) -> stores.RecordStoreWriter:
        if self.writer is None:
            root = self.profile.store_root
            if not self.stored:
                self._private = tempfile.mkdtemp(prefix="zarvodesk-list-")
                root = Path(self._private)
            self.writer = stores.RecordStoreWriter(
                root, f"{self.profile.name_hint}-{self.field}", self.profile.owner_key(self.field), self.field
            )
        return self.writer

    def sample(self, writer: stores.RecordStoreWriter) -> list[dict[str, Any]] | dict[str, list[dict[str, Any]]]:
        """The first records, grouped by bucket when the list has buckets."""
        if self.buckets == {""}:
            return writer.first_payloads(SAMPLE_SIZE)
        return {bucket: writer.first_payloads(SAMPLE_SIZE, "bucket = ?", (bucket,)) for bucket in sorted(self.buckets)}

    def spooled(self, writer: stores.RecordStoreWriter) -> SpooledList:
        """An inline list's records, in the order they came, moved out of its
        private store."""
        rows = SpooledList()
        finish = self.spooled_as
        records = writer.execute("SELECT bucket, payload FROM records ORDER BY row_id")
        while batch := records.fetchmany(SPOOLED_AT_ONCE):
            rows.extend_texts(
                [payload for _bucket, payload in batch]
                if finish is None
                else [finish(bucket, payload) for bucket, payload in batch]
            )
        self.abort()
        return rows

    def abort(self) -> None:
        if self.writer is not None:
            self.writer.abort()
        if self._private:
            shutil.rmtree(self._private, ignore_errors=True)
            self._private = ""


class ProfileWriter:
    """The stores and lists of one profile, and its entry in the parse result."""

    def __init__(self, store_root: Path, provider: str, name_hint: str, owner_scope: str):
        self.store_root = store_root
        self.provider = provider
        self.name_hint = name_hint
        self._owner_scope = owner_scope
        self._token = secrets.token_hex(6)
        self.details: dict[str, dict[str, dict[str, list[str]]]] = {
            "names": {},
            "usernames": {},
            "emails": {},
            "phones": {},
        }
        self.values: dict[str, list[str]] = {"names": [], "usernames": [], "emails": [], "phones": []}
        self.devices: list[dict[str, Any]] = []
        self.sources: list[dict[str, Any]] = []
        self._source_files: set[str] = set()  # the files of `sources`
        self.messages: stores.MessageStoreWriter | None = None
        self.message_sources: set[str] = set()
        self.ip_logs: stores.IpLogStoreWriter | None = None
        self.media: stores.MediaStoreWriter | None = None
        self.email_store: stores.EmailStoreWriter | None = None
        self._email_domains: Counter[str] = Counter()
        self.lists: dict[str, ListField] = {}
        self._device_rows: dict[str, dict[str, Any]] = {}

    def owner_key(self, field: str) -> str:
        return f"{self._owner_scope}:{field}:{self._token}"

    # -- values -------------------------------------------------------------------
    def add_source(self, path: str, **extra: Any) -> None:
        """A file the profile was read from: `file` is its full path (with "!"
        before archive members), which tells which return it came from."""
        if path not in self._source_files:
            self._source_files.add(path)
            self.sources.append({"provider": self.provider, "file": path, "file_name": path, **extra})

    def add_value(self, kind: str, value: str, source: str, association: str = "") -> None:
        """A name, username, e-mail or phone, with where it was read and what it
        was read with."""
        value = value.strip()
        if not meaningful(value):
            return
        held = self.values[kind]
        if value.lower() not in {item.lower() for item in held}:
            held.append(value)
        detail = self.details[kind].setdefault(value.lower(), {"associations": [], "sources": []})
        if source and source not in detail["sources"]:
            detail["sources"].append(source)
        if association and association not in detail["associations"]:
            detail["associations"].append(association)

    def add_device(self, device: dict[str, Any]) -> None:
        if device and device not in self.devices:
            self.devices.append(device)

    def add_device_row(self, row: dict[str, str], seen: str, source: str) -> None:
        """One sighting of a device in a row of a provider's activity table:
        rows of one device name (else of one system and browser) are one device
        with every system, version and browser it showed, and the first and
        last time it was seen."""
        name = (row.get("device") or "").strip()
        facts = {key: (row.get(key) or "").strip() for key in ("os", "os_version", "browser")}
        if not name and not any(facts.values()):
            return
        key = name.lower() or f"{facts['os'].lower()}|{facts['browser'].lower()}"
        device = self._device_rows.get(key)
        if device is None:
            device = self._device_rows[key] = {
                "device_name": name,
                "os": [],
                "os_version": [],
                "browser": [],
                "first_seen": "",
                "last_seen": "",
                "source": source,
            }
            self.devices.append(device)
        for fact, value in facts.items():
            if value and value not in device[fact]:
                device[fact].append(value)
        moment = timeutil.parse_time(seen)
        if moment is not None:
            first = timeutil.parse_time(device["first_seen"])
            last = timeutil.parse_time(device["last_seen"])
            if first is None or moment < first:
                device["first_seen"] = seen
            if last is None or moment > last:
                device["last_seen"] = seen

    # -- stores -------------------------------------------------------------------
    def list_field(self, field: str) -> ListField:
        if field not in self.lists:
            self.lists[field] = ListField(self, field)
        return self.lists[field]

    def _message_writer(self) -> stores.MessageStoreWriter:
        if self.messages is None:
            self.messages = stores.MessageStoreWriter(
                self.store_root, f"{self.name_hint}-messages", self.owner_key("messages")
            )
        return self.messages

    def add_message(self, payload: dict[str, Any]) -> None:
        self.add_message_rows(
            (stores.message_row(payload),), stores.first_source(payload), payload.get("evidence_sources") or []
        )

    def add_message_rows(
        self, rows: tuple | list | stores.MessageRows, source: object, evidence_sources: list[str]
    ) -> None:
        """Messages' `stores.message_row`s whose payloads have the same `stores.first_source` and evidence sources."""
        self._message_writer().add_message_rows(rows, source)
        self.message_sources.update(evidence_sources)

    def add_thread(
        self, thread_id: str, label: str, members: list[dict[str, str]], member_count: int | None = None
    ) -> None:
        self._message_writer().add_thread(thread_id, label, members, member_count)

    def add_ip_log(self, row: dict[str, Any], *, kind: str, source: str, source_detail: str, moment) -> None:
        """An IP row; `time_sort` orders it in UTC ("!" when its time names no zone)."""
        if self.ip_logs is None:
            self.ip_logs = stores.IpLogStoreWriter(
                self.store_root, f"{self.name_hint}-ip-logs", self.owner_key("ip_logs")
            )
        self.ip_logs.add_log(
            ip=row["ip"],
            port=row.get("port", ""),
            kind=kind,
            source=source,
            source_detail=source_detail,
            time=row.get("time", ""),
            time_sort=timeutil.sort_key(moment),
            payload=row,
        )

    def _media_writer(self) -> stores.MediaStoreWriter:
        if self.media is None:
            self.media = stores.MediaStoreWriter(self.store_root, f"{self.name_hint}-media", self.owner_key("media"))
        return self.media

    def add_media(self, item: dict[str, Any], moment) -> None:
        self._media_writer().add_item(item, sort_date=timeutil.sort_key(moment))

    def add_media_association(self, association: dict[str, Any], moment) -> None:
        self._media_writer().add_association(association, sent_sort=timeutil.sort_key(moment))

    def add_media_rows(self, items: list[tuple], associations: list[tuple]) -> None:
        """Media items' rows and their links' (see `stores.MediaStoreWriter.add_rows`), built wherever they were."""
        self._media_writer().add_rows(items, associations)

    def add_email(self, payload: dict[str, Any], *, date_utc: str, html_body: str | None = None) -> None:
        """An e-mail record of the profile's e-mail store (`date_utc` its sortable UTC time, or "")."""
        if self.email_store is None:
            self.email_store = stores.EmailStoreWriter(
                self.store_root, f"{self.name_hint}-emails", self.owner_key("emails")
            )
        domains = payload.get("domains") or []
        self._email_domains.update(domains)
        self.email_store.add_email(
            payload, date_utc=date_utc, domains=domains, public_ips=payload.get("public_ips") or [], html_body=html_body
        )

    # -- completion ---------------------------------------------------------------
    def email_group(self, **descriptor: Any) -> dict[str, Any] | None:
        """The profile's e-mail evidence group of the parse result (its store
        completed, `descriptor` added to the store's descriptor), or None."""
        if self.email_store is None:
            return None
        sample = self.email_store.first_payloads(SAMPLE_SIZE)
        store = self.email_store.finish()
        store.update(
            {
                "schema_version": 1,
                "preview_count": len(sample),
                **descriptor,
                "top_domains": [
                    {"domain": domain, "count": count} for domain, count in self._email_domains.most_common(10)
                ],
            }
        )
        return {"provider": self.provider, "email_evidence": sample, "email_evidence_store": store}

    def finish_messages(self) -> None:
        """Work on the message store before it is completed (a provider's own)."""

    def finish_entry(
        self, entry: dict[str, Any], *, message_store: str, message_sample: str, media_sample: str
    ) -> dict[str, Any]:
        """Completes every store into the entry: descriptors, samples and the
        omitted counts; inline lists whole."""

        def keep(store_key: str, sample_key: str, writer: stores.StoreWriter, sample: Any) -> None:
            descriptor = writer.finish()
            entry[store_key] = descriptor
            entry[sample_key] = sample
            sampled = len(sample) if isinstance(sample, list) else sum(len(rows) for rows in sample.values())
            if descriptor["count"] > sampled:
                entry[f"{sample_key}_omitted_count"] = descriptor["count"] - sampled

        entry.setdefault("record_counts", {"messages": 0})
        if self.messages is not None:
            self.finish_messages()
            self.messages.mark_presence(sorted(self.message_sources))
            keep(message_store, message_sample, self.messages, self.messages.first_payloads(SAMPLE_SIZE))
            entry["record_counts"] = {"messages": entry[message_store]["count"]}
        if self.ip_logs is not None:
            keep("ip_log_store", "ip_logs", self.ip_logs, self.ip_logs.first_payloads(SAMPLE_SIZE))
        if self.media is not None:
            # The first items, and every profile picture: the profile's photo is
            # looked up among these.
            sample = self.media.first_payloads(SAMPLE_SIZE)
            held = {item["media_id"] for item in sample}
            sample += [
                item
                for item in self.media.first_payloads(1000, "collection = 'Profile Pictures'")
                if item["media_id"] not in held
            ]
            keep("media_store", media_sample, self.media, sample)
        for field, values in self.lists.items():
            # A list no record reached (a cell-site list of a header alone) has no store.
            if values.writer is None:
                if not values.stored:
                    entry[field] = []
                continue
            if values.stored:
                keep(f"{field}_store", field, values.writer, values.sample(values.writer))
            else:
                entry[field] = values.spooled(values.writer)
        entry["sources"] = self.sources
        entry["devices"] = self.devices
        entry["name_details"] = self.details["names"]
        entry["email_details"] = self.details["emails"]
        entry["phone_details"] = self.details["phones"]
        return entry

    def abort(self) -> None:
        """Removes every store of the profile (its unit failed)."""
        for writer in (self.messages, self.ip_logs, self.media, self.email_store):
            if writer is not None:
                writer.abort()
        for values in self.lists.values():
            values.abort()
