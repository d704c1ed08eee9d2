"""One account of a Meta return: its facts, its lists and the stores its records go to."""

from __future__ import annotations

import hashlib
import re
import secrets
from pathlib import Path
from typing import Any

from .. import stores, timeutil

SAMPLE_SIZE = 10

_EMPTY = {
    "no responsive records located", "no responsive records", "no responsive record",
    "no responsive record located", "n/a", "none", "null", "-",
}
_DIGIT_RUNS = re.compile(r"\d{6,}")


def meaningful(text: str) -> bool:
    return bool(text) and text.strip().lower().rstrip(".") not in _EMPTY


def snake(label: str) -> str:
    return re.sub(r"[^a-z0-9]+", "_", label.lower()).strip("_") or "value"


def digest(*parts: str) -> str:
    return hashlib.sha1("\x1f".join(parts).encode("utf-8")).hexdigest()


def identity_tokens(text: str) -> set[str]:
    """What names one person in author and participant texts: the whole text, the
    name before a trailing "(...)" note, and the long digit runs (account ids)."""
    value = text.strip().lower()
    if not value:
        return set()
    tokens = {value}
    if "(" in value:
        name = value[: value.rfind("(")].strip()
        if name:
            tokens.add(name)
    tokens.update(_DIGIT_RUNS.findall(value))
    return tokens


class ListField:
    """A record list of the profile kept in a record store, with its first
    records inline as the sample the result carries."""

    def __init__(self, account: "Account", field: str):
        self.account = account
        self.field = field
        self.writer: stores.RecordStoreWriter | None = None
        self.buckets: set[str] = set()

    def add(self, payload: dict[str, Any], *, bucket: str = "", identity: str, sort_key: str) -> None:
        if self.writer is None:
            self.writer = stores.RecordStoreWriter(
                self.account.store_root, f"{self.account.name_hint}-{self.field}",
                self.account.owner_key(self.field), self.field)
        self.writer.add_record(bucket, identity, sort_key, payload)
        if len(self.buckets) < 1000:
            self.buckets.add(bucket)

    def sample(self) -> list[dict[str, Any]] | dict[str, list[dict[str, Any]]]:
        """The first records, grouped by bucket when the list has buckets."""
        assert self.writer is not None
        if self.buckets == {""}:
            return self.writer.first_payloads(SAMPLE_SIZE)
        return {bucket: self.writer.first_payloads(SAMPLE_SIZE, "bucket = ?", (bucket,))
                for bucket in sorted(self.buckets)}


class Account:
    def __init__(self, store_root: Path, service: str, target: str, media_scope: str):
        self.store_root = store_root
        self.service = service or "Meta"
        self.target = target
        self.media_scope = media_scope
        self.provider = "whatsapp" if self.service.lower() == "whatsapp" else "meta"
        self.name_hint = f"{self.provider}-{snake(self.service)}-{snake(target)[:24]}"
        self._token = secrets.token_hex(6)
        self._directions: dict[tuple[str, int], str] = {}
        self._own: tuple[tuple[str, ...], set[str]] = ((), set())
        self.request: dict[str, str] = {}
        self.facts: dict[str, Any] = {}
        self.names: list[str] = []
        self.usernames: list[str] = []
        self.emails: list[str] = []
        self.phones: list[str] = []
        self.details: dict[str, dict[str, dict[str, list[str]]]] = {
            "names": {}, "usernames": {}, "emails": {}, "phones": {}}
        self.registration_ips: list[str] = []
        self.devices: list[dict[str, Any]] = []
        self.machines: list[dict[str, Any]] = []
        self.identity_changes: list[dict[str, Any]] = []
        self.account_actions: list[dict[str, Any]] = []
        self.notes: list[dict[str, Any]] = []
        self.linked_accounts: list[dict[str, Any]] = []
        self.last_location: dict[str, Any] | None = None
        self.connection: dict[str, str] = {}
        self.pages: list[str] = []
        self.sources: list[dict[str, Any]] = []
        self.messages: stores.MessageStoreWriter | None = None
        self.message_sources: set[str] = set()
        self.ip_logs: stores.IpLogStoreWriter | None = None
        self.media: stores.MediaStoreWriter | None = None
        self.lists: dict[str, ListField] = {}

    # -- identity ---------------------------------------------------------------
    def owner_key(self, field: str) -> str:
        return f"{self.provider}:{self.service.lower()}:{self.target}:{field}:{self._token}"

    def direction_of(self, author: str) -> str:
        """"outgoing" for the account's own messages, "incoming" for others', ""
        while the account's own names are not known yet."""
        own = self.own_tokens()
        if not own:
            return ""
        key = (author, len(own))
        cached = self._directions.get(key)
        if cached is None:
            cached = "outgoing" if identity_tokens(author) & own else "incoming"
            if len(self._directions) < 10_000:
                self._directions[key] = cached
        return cached

    def own_tokens(self) -> set[str]:
        texts = (self.target, *self.usernames, self.request.get("account_identifier", ""))
        if self._own[0] != texts:
            tokens: set[str] = set()
            for text in texts:
                if text:
                    tokens |= identity_tokens(text)
            self._own = (texts, tokens)
        return self._own[1]

    # -- facts ------------------------------------------------------------------
    @staticmethod
    def _add_unique(values: list[str], value: str) -> None:
        value = value.strip()
        if meaningful(value) and value.lower() not in {item.lower() for item in values}:
            values.append(value)

    def add_page(self, page: str, source: dict[str, Any]) -> None:
        if page not in self.pages:
            self.pages.append(page)
            self.sources.append(source)

    def add_fact(self, label: str, value: Any) -> None:
        key = snake(label)
        if isinstance(value, str) and not meaningful(value):
            return
        self.facts.setdefault(key, value)

    def add_value(self, kind: str, value: str, source: str) -> None:
        """A name, username, e-mail or phone of the account, with the section copy it was read in."""
        value = value.strip()
        if not meaningful(value):
            return
        self._add_unique(getattr(self, kind), value)
        sources = self.details[kind].setdefault(value.lower(), {"associations": [], "sources": []})["sources"]
        if source not in sources:
            sources.append(source)

    # -- stores -----------------------------------------------------------------
    def list_field(self, field: str) -> ListField:
        if field not in self.lists:
            self.lists[field] = ListField(self, field)
        return self.lists[field]

    def add_message(self, payload: dict[str, Any]) -> None:
        if self.messages is None:
            self.messages = stores.MessageStoreWriter(self.store_root, f"{self.name_hint}-messages",
                                                      self.owner_key("messages"))
        self.messages.add_message(payload)
        self.message_sources.update(payload.get("evidence_sources") or [])

    def add_thread(self, thread_id: str, label: str, members: list[dict[str, str]]) -> None:
        if self.messages is None:
            self.messages = stores.MessageStoreWriter(self.store_root, f"{self.name_hint}-messages",
                                                      self.owner_key("messages"))
        self.messages.add_thread(thread_id, label, members)

    def add_ip_log(self, row: dict[str, Any], *, kind: str, source: str, source_detail: str,
                   moment) -> None:
        if self.ip_logs is None:
            self.ip_logs = stores.IpLogStoreWriter(self.store_root, f"{self.name_hint}-ip-logs",
                                                   self.owner_key("ip_logs"))
        self.ip_logs.add_log(ip=row["ip"], port=row.get("port", ""), kind=kind, source=source,
                             source_detail=source_detail, time=row.get("time", ""),
                             time_sort=timeutil.sort_key(moment), payload=row)

    def add_media(self, item: dict[str, Any], moment) -> None:
        if self.media is None:
            self.media = stores.MediaStoreWriter(self.store_root, f"{self.name_hint}-media",
                                                 self.owner_key("media"))
        self.media.add_item(item, sort_date=timeutil.sort_key(moment))

    def add_media_association(self, association: dict[str, Any], moment) -> None:
        assert self.media is not None
        self.media.add_association(association, sent_sort=timeutil.sort_key(moment))

    # -- completion ------------------------------------------------------------
    def _finish_directions(self) -> None:
        assert self.messages is not None
        own = self.own_tokens()
        authors = [row[0] for row in self.messages.execute("SELECT DISTINCT author FROM messages WHERE direction = ''")]
        for author in authors:
            direction = "outgoing" if own and identity_tokens(author) & own else "incoming"
            self.messages.execute(
                "UPDATE messages SET direction = ?, payload = json_set(payload, '$.direction', ?)"
                " WHERE author = ? AND direction = ''", (direction, direction, author))

    def finish(self) -> dict[str, Any]:
        """Completes the stores and returns the profile entry of the parse result."""
        entry: dict[str, Any] = {
            "provider": self.provider,
            "services": [self.service],
            "profile_id": self.target,
            "key": f"{self.provider}:{self.target}",
            "sources": self.sources,
            "record_counts": {"messages": 0},
        }

        def keep(store_key: str, sample_key: str, writer: stores.StoreWriter, sample: list) -> None:
            descriptor = writer.finish()
            entry[store_key] = descriptor
            entry[sample_key] = sample
            if isinstance(sample, list) and descriptor["count"] > len(sample):
                entry[f"{sample_key}_omitted_count"] = descriptor["count"] - len(sample)

        if self.messages is not None:
            self._finish_directions()
            self.messages.mark_presence(sorted(self.message_sources))
            keep("meta_message_store", "meta_communications", self.messages,
                 self.messages.first_payloads(SAMPLE_SIZE))
            entry["record_counts"] = {"messages": entry["meta_message_store"]["count"]}
        if self.ip_logs is not None:
            keep("ip_log_store", "ip_logs", self.ip_logs, self.ip_logs.first_payloads(SAMPLE_SIZE))
        if self.media is not None:
            # The first items, and every profile picture: the profile's photo is
            # looked up among these.
            sample = self.media.first_payloads(SAMPLE_SIZE)
            held = {item["media_id"] for item in sample}
            sample += [item for item in self.media.first_payloads(1000, "collection = 'Profile Pictures'")
                       if item["media_id"] not in held]
            keep("media_store", "meta_media_index", self.media, sample)
        for field, values in self.lists.items():
            assert values.writer is not None
            keep(f"{field}_store", field, values.writer, values.sample())
        self._profile_facts(entry)
        return entry

    def abort(self) -> None:
        for writer in [self.messages, self.ip_logs, self.media, *(f.writer for f in self.lists.values())]:
            if writer is not None:
                writer.abort()

    def _profile_facts(self, entry: dict[str, Any]) -> None:
        request = dict(self.request)
        request.setdefault("target", self.target)
        request.setdefault("service", self.service)
        if "account_still_active" in self.facts:
            request.setdefault("account_active", str(self.facts["account_still_active"]))
        if "date_of_birth" in self.facts:
            request.setdefault("date_of_birth", str(self.facts["date_of_birth"]))
        if "threads_registration_date" in self.facts:
            request.setdefault("threads_registration_date", str(self.facts["threads_registration_date"]))
        facts = dict(self.facts)
        if self.usernames:
            facts.setdefault("vanity_name", self.usernames[0])
        if self.names:
            facts.setdefault("full_name", self.names[0])
        if self.linked_accounts:
            facts["linked_accounts"] = self.linked_accounts
        facts["source_locations"] = [source["file_name"] for source in self.sources]
        if self.provider == "whatsapp":
            entry["whatsapp_targets"] = [self.target]
            entry["whatsapp_ids"] = [request["account_identifier"]] if request.get("account_identifier") else []
            entry["whatsapp_request"] = {"logical_id": request.get("account_identifier", ""),
                                         "generated": request.get("generated", "")}
            if self.connection:
                entry["whatsapp_connection"] = self.connection
            entry["phones"] = [self.target, *[p for p in self.phones if p != self.target]]
        else:
            entry["meta_ids"] = [self.target] if self.target else []
            entry["meta_usernames"] = self.usernames
            entry["meta_request"] = request
            entry["meta_account_facts"] = facts
            account_type = request.get("account_type") or str(self.facts.get("account_type", ""))
            entry["meta_account_types"] = [account_type] if account_type else []
            entry["meta_machines"] = self.machines
            entry["meta_identity_changes"] = self.identity_changes
            entry["meta_account_actions"] = self.account_actions
            entry["meta_notes"] = self.notes
            if self.last_location:
                entry["meta_last_location"] = self.last_location
            entry["phones"] = self.phones
        entry["names"] = self.names
        entry["emails"] = self.emails
        entry["name_details"] = self.details["names"]
        entry["email_details"] = self.details["emails"]
        entry["phone_details"] = self.details["phones"]
        if self.provider == "meta":
            entry["meta_username_details"] = self.details["usernames"]
        entry["devices"] = self.devices
        if self.usernames:
            entry["display_name"] = self.usernames[0]
        elif self.names:
            entry["display_name"] = self.names[0]
        for key in ("registration_date", "date_of_birth"):
            if key in self.facts:
                entry[key] = self.facts[key]
        if self.registration_ips:
            entry["registration_ip"] = self.registration_ips
