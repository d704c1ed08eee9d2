"""The Discord account of one return: its identity, its channels with their
members, its activity records and devices, and the stores they go to."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from ... import stores, timeutil
from ...profile import ProfileWriter, digest, meaningful, snake


class DiscordAccount(ProfileWriter):
    def __init__(self, store_root: Path, key: str):
        super().__init__(store_root, "discord", f"discord-{snake(key)[:24]}", f"discord:{key}")
        self.user_ids: list[str] = []
        self.current_username = ""
        self.avatar: dict[str, Any] | None = None
        # thread id -> (name, {member id or name: username}) in order of first appearance
        self.threads: dict[str, tuple[str, dict[str, str]]] = {}

    # -- identity ---------------------------------------------------------------
    def add_user_id(self, user_id: str) -> None:
        value = user_id.strip()
        if meaningful(value) and value not in self.user_ids:
            self.user_ids.append(value)

    def own(self, user_id: str) -> bool:
        return bool(user_id) and user_id.strip() in self.user_ids

    def set_current_username(self, username: str, source: str) -> None:
        if meaningful(username.strip()) and not self.current_username:
            self.current_username = username.strip()
            self.add_value("usernames", username, source, "username at production")

    @property
    def own_name(self) -> str:
        """How the account's own messages name their author."""
        return self.current_username or next(iter(self.values["usernames"]), "") or next(iter(self.user_ids), "")

    # -- channels ---------------------------------------------------------------
    def add_members(self, threads: dict[str, tuple[str, dict[str, str]]]) -> None:
        """The channels and members one file gives (see `add_member`), after those of the files before it."""
        for thread_id, (name, members) in threads.items():
            held = self.threads.setdefault(thread_id, (name, {}))[1]
            for key, username in members.items():
                held[key] = username or held.get(key, "")

    def fill_member_names(self, names: dict[str, str]) -> None:
        """Members known only by id (a package's recipients) get the username
        the return gives that id elsewhere."""
        for _name, members in self.threads.values():
            for key, username in members.items():
                if not username and key in names:
                    members[key] = names[key]

    def add_channel_messages(self, rows: stores.MessageRows, layout: str) -> None:
        """Messages' rows read from a channel file of `layout` ("production" or
        "package"). Each channel file is a channel of its own, never a second
        copy of another file's section: no message is missing from the others.
        So the files of one layout are one place to the store: a message one of
        them repeats from another is an accident, joined in one pass once all
        are in, while the package's copies of production messages are joined
        on their way in."""
        self._message_writer().add_message_rows(rows, layout)

    # -- records ----------------------------------------------------------------
    def add_record(self, field: str, row: dict[str, Any], moment) -> None:
        self.list_field(field).add(
            row, identity=digest(field, stores.to_json(row)), sort_key=timeutil.sort_key(moment) if moment else ""
        )

    # -- completion ------------------------------------------------------------
    def finish(self) -> dict[str, Any]:
        for thread_id, (name, members) in self.threads.items():
            self.add_thread(
                thread_id,
                name,
                [
                    {"label": username or key, "identifier": key if key != username else ""}
                    for key, username in members.items()
                ],
            )
        profile_id = next(iter(self.user_ids), "") or "unknown"
        entry: dict[str, Any] = {
            "provider": "discord",
            "services": ["Discord"],
            "profile_id": profile_id,
            "key": f"discord:{profile_id}",
        }
        self.finish_entry(
            entry,
            message_store="discord_message_store",
            message_sample="discord_messages",
            media_sample="discord_media",
        )
        entry["discord_user_ids"] = self.user_ids
        entry["discord_usernames"] = self.values["usernames"]
        entry["discord_username_details"] = self.details["usernames"]
        if self.current_username:
            entry["current_username"] = self.current_username
        entry["names"] = self.values["names"]
        entry["emails"] = self.values["emails"]
        entry["phones"] = self.values["phones"]
        if self.avatar is not None:
            entry["discord_avatar"] = self.avatar
        for field in (
            "discord_relationships",
            "discord_message_transactions",
            "discord_deleted_messages",
            "discord_voice_video",
        ):
            entry.setdefault(field, [])
        entry["display_name"] = self.current_username or (self.values["usernames"] or [profile_id])[0]
        return entry


def add_member(
    threads: dict[str, tuple[str, dict[str, str]]], thread_id: str, name: str, member_id: str, username: str
):
    """Notes a member of a channel in `threads` (as `DiscordAccount.threads`
    holds them): a channel and its members in order of first appearance, each
    member with the last username it was given."""
    thread = threads.get(thread_id)
    if thread is None:
        thread = threads[thread_id] = (name, {})
    key = member_id or username
    if key:
        thread[1][key] = username or thread[1].get(key, "")
