"""One account of a Meta return: its facts, its lists and the stores its records go to."""

from __future__ import annotations

import re
from pathlib import Path
from typing import Any

from ...profile import ProfileWriter, digest, meaningful, phone_form, snake

__all__ = ["Account", "digest", "direction_for", "identity_tokens", "meaningful", "snake"]

_DIGIT_RUNS = re.compile(r"\d{6,}")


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


def direction_for(author: str, own: set[str] | frozenset[str]) -> str:
    """ "outgoing" when the author is one of the account's own tokens, "incoming"
    when not, "" while the account's own tokens are not known."""
    if not own:
        return ""
    return "outgoing" if identity_tokens(author) & own else "incoming"


class Account(ProfileWriter):
    def __init__(self, store_root: Path, service: str, target: str, media_scope: str):
        self.service = service or "Meta"
        self.target = target
        self.media_scope = media_scope
        provider = "whatsapp" if self.service.lower() == "whatsapp" else "meta"
        super().__init__(
            store_root,
            provider,
            f"{provider}-{snake(self.service)}-{snake(target)[:24]}",
            f"{provider}:{self.service.lower()}:{target}",
        )
        self._directions: dict[tuple[str, int], str] = {}
        self._own: tuple[tuple[str, ...], set[str]] = ((), set())
        self.request: dict[str, str] = {}
        self.facts: dict[str, Any] = {}
        self.registration_ips: list[str] = []
        self.machines: list[dict[str, Any]] = []
        self.identity_changes: list[dict[str, Any]] = []
        self.account_actions: list[dict[str, Any]] = []
        self.notes: list[dict[str, Any]] = []
        self.linked_accounts: list[dict[str, Any]] = []
        self.last_location: dict[str, Any] | None = None
        self.connection: dict[str, str] = {}
        self.pages: list[str] = []
        self.address_book: dict[str, dict[str, Any]] = {}
        self.groups: list[dict[str, Any]] = []

    @property
    def names(self) -> list[str]:
        return self.values["names"]

    @property
    def usernames(self) -> list[str]:
        return self.values["usernames"]

    @property
    def emails(self) -> list[str]:
        return self.values["emails"]

    @property
    def phones(self) -> list[str]:
        return self.values["phones"]

    # -- identity ---------------------------------------------------------------
    @property
    def own_author(self) -> str:
        """The account written as the return writes it as the author of its
        messages, "vanity (Service: id)": a like of its own that names no liker
        is then filed under the same author as everything else it wrote."""
        username = self.usernames[0] if self.usernames else ""
        if username and self.target and self.target != username:
            return f"{username} ({self.service}: {self.target})"
        return username or self.target

    def direction_of(self, author: str) -> str:
        """ "outgoing" for the account's own messages, "incoming" for others', ""
        while the account's own names are not known yet."""
        own = self.own_tokens()
        if not own:
            return ""
        key = (author, len(own))
        cached = self._directions.get(key)
        if cached is None:
            cached = direction_for(author, own)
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
    def add_page(self, page: str, path: str) -> None:
        if page not in self.pages:
            self.pages.append(page)
            self.add_source(path)

    def add_fact(self, label: str, value: Any) -> None:
        key = snake(label)
        if isinstance(value, str) and not meaningful(value):
            return
        self.facts.setdefault(key, value)

    def add_contact(self, written: str, label: str, file: str, section: str) -> None:
        """A number of the address book; a number in both lists is one contact with both labels."""
        number = phone_form(written)
        if not number:
            return
        contact = self.address_book.get(number)
        if contact is None:
            contact = self.address_book[number] = {
                "id": number,
                "row_id": str(len(self.address_book) + 1),
                "display_name": number,
                "source_app": "WhatsApp",
                "phones": [],
                "notes": "",
                "source_db": file,
                "source_table": section,
                "raw_fields": {"as_written": []},
            }
        if all(phone["label"] != label for phone in contact["phones"]):
            contact["phones"].append({"label": label, "value": number, "source_db": file, "source_table": section})
            contact["notes"] = ", ".join(phone["label"] for phone in contact["phones"])
        if written not in contact["raw_fields"]["as_written"]:
            contact["raw_fields"]["as_written"].append(written)

    # -- completion ------------------------------------------------------------
    def finish_messages(self) -> None:
        if self.messages is None:
            return
        own = self.own_tokens()
        for author in self.messages.undirected_authors():
            direction = "outgoing" if own and identity_tokens(author) & own else "incoming"
            self.messages.execute(
                "UPDATE messages SET direction = ?, payload = json_set(payload, '$.direction', ?)"
                " WHERE author = ? AND direction = ''",
                (direction, direction, author),
            )

    def finish(self) -> dict[str, Any]:
        """Completes the stores and returns the profile entry of the parse result."""
        entry: dict[str, Any] = {
            "provider": self.provider,
            "services": [self.service],
            "profile_id": self.target,
            "key": f"{self.provider}:{self.target}",
        }
        # A WhatsApp entry's messages are read where every provider but Meta keeps them.
        if self.provider == "whatsapp":
            self.finish_entry(
                entry,
                message_store="communication_message_store",
                message_sample="communication_messages",
                media_sample="meta_media_index",
            )
        else:
            self.finish_entry(
                entry,
                message_store="meta_message_store",
                message_sample="meta_communications",
                media_sample="meta_media_index",
            )
        self._profile_facts(entry)
        return entry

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
            entry["whatsapp_request"] = {
                "logical_id": request.get("account_identifier", ""),
                "generated": request.get("generated", ""),
            }
            if self.connection:
                entry["whatsapp_connection"] = self.connection
            entry["phones"] = [self.target, *[p for p in self.phones if p != self.target]]
            entry["mobile_address_book"] = list(self.address_book.values())
            entry["whatsapp_groups"] = self.groups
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
        if self.provider == "meta":
            entry["meta_username_details"] = self.details["usernames"]
        entry["display_name"] = (self.usernames or self.names or [self.target])[0]
        for key in ("registration_date", "date_of_birth"):
            if key in self.facts:
                entry[key] = self.facts[key]
        if self.registration_ips:
            entry["registration_ip"] = self.registration_ips
