"""The X account of one return: its identity, its record lists (tweets,
following, likes), its devices and the stores its posts, messages, media and
addresses go to."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from ... import stores, timeutil
from ...profile import ProfileWriter, digest, meaningful, snake

RECORD_LISTS = ("x_following", "x_likes", "x_tweets")


class XAccount(ProfileWriter):
    def __init__(self, store_root: Path, key: str):
        super().__init__(store_root, "x", f"x-{snake(key)[:24]}", f"x:{key}")
        self.account_id = ""
        self.current_username = ""
        self.created_via = ""
        self.age = ""
        self.registration_date = ""
        self.registration_ip = ""

    def set_account_id(self, account_id: str) -> None:
        if meaningful(account_id) and not self.account_id:
            self.account_id = account_id.strip()

    def own(self, account_id: str) -> bool:
        return bool(account_id) and account_id == self.account_id

    def set_username(self, username: str, source: str, association: str) -> None:
        if meaningful(username.strip()) and not self.current_username:
            self.current_username = username.strip()
        self.add_value("usernames", username, source, association)

    @property
    def own_name(self) -> str:
        return self.current_username or self.account_id

    def add_record(self, field: str, row: dict[str, Any], identity: str, moment) -> None:
        self.list_field(field).add(
            row,
            identity=digest(field, identity or stores.to_json(row)),
            sort_key=timeutil.sort_key(moment) if moment else "",
        )

    def finish(self) -> dict[str, Any]:
        profile_id = self.account_id or "unknown"
        entry: dict[str, Any] = {"provider": "x", "services": ["X"], "profile_id": profile_id, "key": f"x:{profile_id}"}
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        entry["x_account_ids"] = [self.account_id] if self.account_id else []
        entry["x_usernames"] = self.values["usernames"]
        entry["x_username_details"] = self.details["usernames"]
        entry["x_account"] = {"created_via": self.created_via, "age": self.age}
        if self.current_username:
            entry["current_username"] = self.current_username
        if self.registration_date:
            entry["registration_date"] = self.registration_date
        if self.registration_ip:
            entry["registration_ip"] = self.registration_ip
        entry["names"] = self.values["names"]
        entry["emails"] = self.values["emails"]
        entry["phones"] = self.values["phones"]
        for field in RECORD_LISTS:
            entry.setdefault(field, [])
        entry["display_name"] = self.current_username or profile_id
        return entry
