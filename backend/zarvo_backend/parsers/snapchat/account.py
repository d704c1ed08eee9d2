"""The Snapchat account of one production: its facts, its lists, the
contacts counted from its conversations, and its profile entry."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from ... import timeutil
from ...profile import ProfileWriter, digest, meaningful, snake

# The record lists of the Snapchat sections, each with its columns.
RECORD_COLUMNS: dict[str, tuple[str, ...]] = {
    "snapchat_conversations": (
        "conversation_id",
        "creator",
        "type",
        "title",
        "created",
        "last_event",
        "streak_count",
        "retention_policy",
        "home_region",
        "feed_visibility",
        "members",
    ),
    "snapchat_unmessaged_conversations": (
        "last_event",
        "created",
        "type",
        "title",
        "members",
        "creator",
        "retention_policy",
        "home_region",
        "conversation_id",
    ),
    "snapchat_advertising_ids": (
        "time_recorded",
        "identifier_type",
        "device_id",
        "operating_system",
        "huawei_services",
    ),
    "snapchat_memories": ("time", "source", "memory_id", "media_id", "latitude", "longitude", "duration", "encrypted"),
    "snapchat_public_stories": (
        "time",
        "media_type",
        "story_id",
        "location",
        "upload_ip",
        "source_port",
        "approval_status",
    ),
    "snapchat_location_privacy": ("time", "ghost_mode", "ghost_mode_expiration", "audience", "allowed", "blocked"),
    "snapchat_device_associations": (
        "username",
        "user_id",
        "device_id",
        "device_model",
        "request_time",
        "associated_user_id",
    ),
    "snapchat_cloud_associations": ("username", "user_id", "device_id", "approximate_last_seen", "request_time"),
}

CONTACT_PLACE = "Conversations"


class _Contact:
    __slots__ = ("username", "user_id", "messages", "conversations", "first", "last", "ways")

    def __init__(self, username: str):
        self.username = username
        self.user_id = ""
        self.messages = 0
        self.conversations: set[str] = set()
        self.first = ""
        self.last = ""
        self.ways: list[str] = []


class Contacts:
    """The people an account dealt with, by their username (or user id) in
    lower case, in the order first seen: counted per message, with the
    conversations and the first and last time seen. A tally of some messages
    made apart (in a worker process) is added to an account's by `add_tally`."""

    def __init__(self):
        self.by_key: dict[str, _Contact] = {}
        self._of_pair: dict[tuple[str, str], _Contact] = {}  # the contact of each username and user id noted

    def note(
        self, username: str, user_id: str, conversation: str = "", sent: str = "", counts: bool = True
    ) -> _Contact | None:
        contact = self._of_pair.get((username, user_id))
        if contact is None:
            name = username.strip().lstrip("@")
            if not name and not user_id:
                return None
            key = (name or user_id).lower()
            contact = self.by_key.get(key)
            if contact is None:
                contact = self.by_key[key] = _Contact(name)
            # A contact's user id is the first noted with it (so noting a pair again changes none).
            contact.user_id = contact.user_id or user_id
            self._of_pair[username, user_id] = contact
        if counts:
            contact.messages += 1
        if conversation:
            contact.conversations.add(conversation)
        if sent and sent[:4].isdigit():
            contact.first = min(contact.first, sent) if contact.first else sent
            contact.last = max(contact.last, sent)
        return contact

    def tally(self) -> list[tuple]:
        """The contacts noted, as plain values (which pickle fast) for `add_tally`."""
        return [
            (
                key,
                contact.username,
                contact.user_id,
                contact.messages,
                contact.conversations,
                contact.first,
                contact.last,
            )
            for key, contact in self.by_key.items()
        ]

    def add_tally(self, tally: list[tuple], way: str) -> None:
        """The contacts of a `tally` noted here too, as if each message of it had been, in order."""
        by_key = self.by_key
        for key, username, user_id, messages, conversations, first, last in tally:
            contact = by_key.get(key)
            if contact is None:
                contact = by_key[key] = _Contact(username)
            contact.user_id = contact.user_id or user_id
            contact.messages += messages
            contact.conversations.update(conversations)
            if first:
                contact.first = min(contact.first, first) if contact.first else first
            contact.last = max(contact.last, last)
            if way not in contact.ways:
                contact.ways.append(way)


def owns(identity: tuple[str, frozenset[str] | set[str]], username: str = "", user_id: str = "") -> bool:
    """Whether a username or user id is the account's, who is (its user id, its usernames in lower case)."""
    own_id, usernames = identity
    if user_id and own_id and user_id == own_id:
        return True
    name = username.strip().lstrip("@").lower()
    return bool(name) and name in usernames


class SnapchatAccount(ProfileWriter):
    def __init__(self, store_root: Path, name_hint: str):
        super().__init__(store_root, "snapchat", f"snapchat-{snake(name_hint)[:24]}", f"snapchat:{name_hint}")
        self.user_id = ""
        self.user_ids: list[str] = []
        self.external_ids: list[str] = []
        self.facts: dict[str, Any] = {}
        self.contact_values: dict[str, list[dict[str, str]]] = {"emails": [], "phones": []}
        self.username_history: list[dict[str, str]] = []
        self.public_profile: dict[str, str] = {}
        self.user_device: dict[str, Any] = {}
        self.push_tokens: list[dict[str, Any]] = []
        self.conversations: dict[str, dict[str, Any]] = {}  # from the conversation list
        self.messaged: set[str] = set()
        self.contacts = Contacts()
        self.reports: dict[str, dict[str, Any]] = {}

    # -- identity ---------------------------------------------------------------
    def own(self, username: str = "", user_id: str = "") -> bool:
        return owns((self.user_id, {value.lower() for value in self.values["usernames"]}), username, user_id)

    def knows_self(self) -> bool:
        return bool(self.user_id or self.values["usernames"])

    def set_user_id(self, user_id: str) -> None:
        value = user_id.strip()
        if not meaningful(value):
            return
        self.user_id = self.user_id or value
        if value not in self.user_ids:
            self.user_ids.append(value)

    def add_external_id(self, value: str) -> None:
        value = value.strip()
        if meaningful(value) and value not in self.external_ids:
            self.external_ids.append(value)

    def add_fact(self, key: str, value: str) -> None:
        if meaningful(value or ""):
            self.facts.setdefault(key, value.strip())

    def add_contact_value(self, kind: str, value: str, status: str, verified: str, source: str) -> None:
        """An e-mail or phone of the account, with its status and when it was verified."""
        if not meaningful(value):
            return
        self.add_value(kind, value, source, status.lower() if status else "")
        held = self.contact_values[kind]
        if all(item["value"].lower() != value.lower() for item in held):
            held.append({"value": value, "status": status, "verified": verified})

    def add_username_history(self, username: str, updated_at: str, source: str) -> None:
        if not meaningful(username):
            return
        self.add_value("usernames", username, source, "username history")
        entry = {"username": username, "updated_at": updated_at}
        if entry not in self.username_history:
            self.username_history.append(entry)

    # -- lists ------------------------------------------------------------------
    def add_record(self, field: str, row: dict[str, Any], *, moment=None, source: str = "") -> None:
        columns = RECORD_COLUMNS[field]
        payload = {key: row.get(key, "") for key in columns}
        if source:
            payload["source"] = source
        if row.get("raw_fields"):
            payload["raw_fields"] = row["raw_fields"]
        self.list_field(field).add(
            payload,
            identity=digest(field, *(str(payload[key]) for key in columns)),
            sort_key=timeutil.sort_key(moment) if moment else "",
        )

    def add_location(self, row: dict[str, Any], moment) -> None:
        self.list_field("location_records").add(
            row,
            identity=digest(
                str(row.get("latitude")),
                str(row.get("longitude")),
                str(row.get("date_time")),
                str(row.get("country")),
                str(row.get("city")),
                str(row.get("source_type")),
            ),
            sort_key=timeutil.sort_key(moment) if moment else "",
        )

    def note_contact(
        self,
        username: str,
        user_id: str,
        *,
        conversation: str = "",
        sent: str = "",
        way: str = CONTACT_PLACE,
        counts: bool = True,
    ) -> None:
        """Someone the account dealt with (see `Contacts`), and the way it was seen."""
        contact = self.contacts.note(username, user_id, conversation, sent, counts)
        if contact is not None and way not in contact.ways:
            contact.ways.append(way)

    # -- completion ---------------------------------------------------------------
    def _contact_rows(self) -> list[dict[str, Any]]:
        rows = []
        for contact in self.contacts.by_key.values():
            if self.own(contact.username, contact.user_id):
                continue
            rows.append(
                {
                    "username": contact.username,
                    "user_id": contact.user_id,
                    "messages": contact.messages,
                    "conversations": len(contact.conversations),
                    "first_seen": contact.first,
                    "last_seen": contact.last,
                    "identified_from": ", ".join(contact.ways),
                }
            )
        rows.sort(key=lambda row: (-row["messages"], row["username"].lower()))
        return rows

    def finish(self, guide_source: str) -> dict[str, Any]:
        for conversation_id, row in self.conversations.items():
            if conversation_id not in self.messaged:
                self.add_record("snapchat_unmessaged_conversations", row, source=row.get("source", ""))
        profile_id = self.user_id or (self.values["usernames"] or ["unknown"])[0]
        entry: dict[str, Any] = {"provider": "snapchat", "profile_id": profile_id, "key": f"snapchat:{profile_id}"}
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        facts = self.facts
        account = {
            "user_id": self.user_id,
            "display_name": facts.get("display_name", ""),
            "username": (self.values["usernames"] or [""])[0],
            "dob": facts.get("dob", ""),
            "created": facts.get("created", ""),
            "created_ip": facts.get("created_ip", ""),
            "emails": self.contact_values["emails"],
            "phones": self.contact_values["phones"],
            **{
                key: facts.get(key, "")
                for key in ("two_factor_status", "ghost_mode", "ghost_mode_expiration", "last_active", "home", "work")
            },
        }
        entry.update(
            {
                "snapchat_user_id": self.user_id,
                "snapchat_usernames": self.values["usernames"],
                "snapchat_ids": self.user_ids,
                "snapchat_external_ids": self.external_ids,
                "names": self.values["names"],
                "emails": self.values["emails"],
                "phones": self.values["phones"],
                "snapchat_account": account,
                "snapchat_username_history": self.username_history,
                "snapchat_public_profile": self.public_profile,
                "snapchat_user_profile": {
                    key: value
                    for key, value in {
                        "public_profile": self.public_profile,
                        "display_name": account["display_name"],
                        "username": account["username"],
                        "birthdate": account["dob"],
                    }.items()
                    if value
                },
                "snapchat_conversations": list(self.conversations.values()),
                "snapchat_contacts": self._contact_rows(),
                "snapchat_push_tokens": self.push_tokens,
                "snapchat_user_device": self.user_device,
            }
        )
        for field in RECORD_COLUMNS:
            entry.setdefault(field, [])
        if account["created"]:
            entry["registration_date"] = account["created"]
        if account["dob"]:
            entry["date_of_birth"] = account["dob"]
        entry["display_name"] = (self.values["usernames"] or self.values["names"] or [profile_id])[0]
        if self.reports:
            entry["data_guide"] = {"source": guide_source, "reports": self.reports}
        return entry
