"""The TikTok account of one production: its identity and sign-up binding,
its registration, and the stores its sessions, videos and messages go to."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from ...profile import ProfileWriter, meaningful, phone_form, snake

BINDING = ("signup_method", "signup_via_id", "binding_id")


class TikTokAccount(ProfileWriter):
    def __init__(self, store_root: Path, key: str):
        super().__init__(store_root, "tiktok", f"tiktok-{snake(key)[:24]}", f"tiktok:{key}")
        self.user_ids: list[str] = []
        self.facts: dict[str, str] = {}  # the first value of each subscriber fact

    def add_fact(self, fact: str, value: str, source: str) -> None:
        value = value.strip()
        if not meaningful(value):
            return
        if fact == "username":
            self.add_value("usernames", value.lstrip("@"), source)
        elif fact == "user_id":
            if value not in self.user_ids:
                self.user_ids.append(value)
        elif fact == "nickname":
            self.add_value("names", value, source)
        elif fact == "email":
            self.add_value("emails", value, source)
        elif fact == "phone":
            self.add_value("phones", phone_form(value) or value, source)
        self.facts.setdefault(fact, value)

    def own(self, *people: str) -> bool:
        """Whether a username or user id is the account's own."""
        own = {name.lower() for name in self.values["usernames"]} | set(self.user_ids)
        return any(person and person.strip().lstrip("@").lower() in own for person in people)

    @property
    def own_name(self) -> str:
        return next(iter(self.values["usernames"]), "") or next(iter(self.user_ids), "")

    def finish(self) -> dict[str, Any]:
        profile_id = self.own_name or "unknown"
        entry: dict[str, Any] = {
            "provider": "tiktok",
            "services": ["TikTok"],
            "profile_id": profile_id,
            "key": f"tiktok:{profile_id}",
        }
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        entry["tiktok_usernames"] = self.values["usernames"]
        entry["tiktok_user_ids"] = self.user_ids
        binding = {key: self.facts.get(key, "") for key in BINDING}
        entry["tiktok_account"] = binding
        entry.update({key: value for key, value in binding.items() if value})
        for key in ("registration_date", "registration_ip"):
            if self.facts.get(key):
                entry[key] = self.facts[key]
        entry["names"] = self.values["names"]
        entry["emails"] = self.values["emails"]
        entry["phones"] = self.values["phones"]
        entry["display_name"] = profile_id
        return entry
