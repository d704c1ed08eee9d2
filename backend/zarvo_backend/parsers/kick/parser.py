"""Reading a Kick production: the account tables first (they name its user
id and username, which tell its chat messages from others'), then its chat
messages, addresses and devices, from CSV, workbooks and JSON alike."""

from __future__ import annotations

import sqlite3
from pathlib import Path
from typing import Any, Iterator

import ijson

from ...events import Progress
from ...inputs import Entry, error_text
from ...profile import ProfileWriter, digest, meaningful, phone_form, snake
from ...readers.text import read_head, utf8_bytes
from ...stores import StoreError, source_label
from ..columns import Columns, table_rows_of
from ...profile import split_ip_port
from ..reading import ReturnReader
from . import layout

STAGE = "Reading Kick records"
SECTIONS = {"account": "Account", "chat": "Chat Messages", "ip": "IP Addresses", "devices": "Devices"}
ORDER = ("account", "chat", "ip", "devices")


class KickAccount(ProfileWriter):
    def __init__(self, store_root: Path, key: str):
        super().__init__(store_root, "kick", f"kick-{snake(key)[:24]}", f"kick:{key}")
        self.user_ids: list[str] = []
        self.google_ids: list[str] = []
        self.registration_date = ""
        self.chat_first: tuple[Any, str] | None = None  # (moment, time as kept)
        self.chat_last: tuple[Any, str] | None = None
        self.threads: dict[str, set[str]] = {}  # chatroom -> its authors

    @staticmethod
    def add_id(held: list[str], value: str) -> None:
        value = value.strip()
        if meaningful(value) and value not in held:
            held.append(value)

    def own(self, *people: str) -> bool:
        own = {name.lower() for name in self.values["usernames"]} | set(self.user_ids)
        return any(person and person.strip().lower() in own for person in people)

    def covers(self, sent: str, moment) -> None:
        """The first and last chat message the production covers."""
        if moment is None:
            return
        if self.chat_first is None or moment < self.chat_first[0]:
            self.chat_first = (moment, sent)
        if self.chat_last is None or moment > self.chat_last[0]:
            self.chat_last = (moment, sent)

    def finish(self) -> dict[str, Any]:
        for chatroom, authors in self.threads.items():
            self.add_thread(
                chatroom,
                f"Chatroom {chatroom}",
                [{"label": author, "identifier": author} for author in sorted(authors)],
            )
        profile_id = next(iter(self.values["usernames"]), "") or next(iter(self.user_ids), "") or "unknown"
        entry: dict[str, Any] = {
            "provider": "kick",
            "services": ["Kick"],
            "profile_id": profile_id,
            "key": f"kick:{profile_id}",
        }
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        entry["kick_usernames"] = self.values["usernames"]
        entry["kick_user_ids"] = self.user_ids
        entry["kick_google_ids"] = self.google_ids
        entry["kick_chat_coverage"] = {
            "from": self.chat_first[1] if self.chat_first else "",
            "to": self.chat_last[1] if self.chat_last else "",
        }
        if self.registration_date:
            entry["registration_date"] = self.registration_date
        entry["names"] = self.values["names"]
        entry["emails"] = self.values["emails"]
        entry["phones"] = self.values["phones"]
        entry["display_name"] = profile_id
        return entry


def _cell(value: Any) -> str:
    if value is None or isinstance(value, (dict, list)):
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value).strip()


def json_tables(entry: Entry) -> Iterator[tuple[list[str], dict[str, str], int]]:
    """(header, cells, record number) of each record of a JSON file, streamed
    one record at a time: the items of a top-level array, the items of each
    array member of a top-level object, and that object's own plain members
    as one record."""
    with entry.open() as stream:
        head = read_head(stream, 256).lstrip()
    paths = ["item"] if head.startswith(b"[") else []
    own: dict[str, str] = {}
    if not paths:
        # A first pass over the events finds the object's arrays and plain members.
        with entry.open() as stream:
            for prefix, event, value in ijson.parse(utf8_bytes(stream)):
                if not prefix or "." in prefix:
                    continue
                if event == "start_array":
                    paths.append(f"{prefix}.item")
                elif event in ("string", "number", "boolean"):
                    own[prefix] = _cell(value)
    number = 0
    for path in paths:
        with entry.open() as stream:
            for item in ijson.items(utf8_bytes(stream), path):
                if isinstance(item, dict):
                    number += 1
                    cells = {key: _cell(value) for key, value in item.items()}
                    yield list(cells), cells, number
    if own:
        yield list(own), own, number + 1


class KickReturnParser(ReturnReader):
    def __init__(self, entries: list[Entry], root: str, store_root: Path, progress: Progress, scope: str):
        super().__init__(entries, root, progress)
        self.account = KickAccount(store_root, scope)

    def run(self, kinds: dict[int, list[str]]) -> list[dict[str, Any]]:
        """`kinds` holds each file's table kinds as its first rows showed them."""
        order = {kind: index for index, kind in enumerate(ORDER)}
        files = sorted(
            self.entries, key=lambda e: (min((order[k] for k in kinds.get(id(e), [])), default=9), e.display)
        )
        try:
            for entry in files:
                self._read(entry)
            if not self.account.sources:
                self.account.abort()
                return []
            return [self.account.finish()]
        except BaseException:
            self.account.abort()
            raise

    def _rows(self, entry: Entry) -> Iterator[tuple[str, list[str], dict[str, str], dict[str, Any]]]:
        if entry.extension == "json":
            for header, cells, number in json_tables(entry):
                yield "", header, cells, {"source_record": number}
            return
        for sheet, item in table_rows_of(entry):
            place: dict[str, Any] = {"source_row": item.line}
            if sheet:
                place["source_sheet"] = sheet
            yield sheet, item.header, item.values, place

    def _read(self, entry: Entry) -> None:
        """Reads one file; whatever it holds wrong costs that file, never the production."""
        self.used.add(id(entry))
        file = entry.name_in_return(self.root)
        self.progress.report(
            stage=STAGE,
            current_path=entry.display,
            provider="kick",
            artifact=entry.base_name,
            current=0,
            total=entry.size,
        )
        known: dict[tuple[str, ...], tuple[str, Columns]] = {}
        rows = 0
        try:
            for sheet, header, values, place in self._rows(entry):
                held = known.get(tuple(header))
                if held is None:
                    kind = layout.kind_of_header(header)
                    held = known[tuple(header)] = (kind, Columns(header, layout.SPELLINGS.get(kind, {})))
                kind, mapping = held
                if not kind:
                    continue
                row, raw = mapping.split(values)
                if not row:
                    continue
                label = source_label(sheet or SECTIONS[kind], file)
                getattr(self, f"_{kind}")(
                    row, mapping, {**place, "source": label, "source_file": file, "raw_fields": raw}
                )
                rows += 1
        except (StoreError, sqlite3.Error):
            raise
        except Exception as error:  # one file that cannot be read costs that file, not the production
            if rows:
                # What was read before the fault is kept, and said to be a part.
                self.unread.append(
                    (entry, f"read only in part: {error_text(error)}; the {rows} row(s) before it were kept")
                )
                self.account.add_source(entry.display)
            else:
                self.unread.append((entry, f"cannot be read: {error_text(error)}"))
            return
        if not rows:
            self.unread.append((entry, "it holds no rows of Kick's account, chat, IP or device tables"))
            return
        self.account.add_source(entry.display)
        self.parsed_inputs.append(entry.display)

    # -- the tables -------------------------------------------------------------------
    def _account(self, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        account = self.account
        source = place["source"]
        account.add_value("usernames", row.get("username", ""), source, "account record")
        account.add_id(account.user_ids, row.get("user_id", ""))
        account.add_id(account.google_ids, row.get("google_id", ""))
        account.add_value("emails", row.get("email", ""), source)
        if row.get("phone"):
            account.add_value("phones", phone_form(row["phone"]) or row["phone"], source)
        account.add_value("names", row.get("name", ""), source)
        moment = None
        if row.get("created"):
            moment = mapping.placed(row, "created")
            account.registration_date = account.registration_date or row["created"]
        if meaningful(row.get("ip", "")):
            self._address(row, place, kind="registration", source="Account", time=row.get("created", ""), moment=moment)

    def _chat(self, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        account = self.account
        moment = mapping.placed(row, "time") if row.get("time") else None
        sent = row.get("time", "")
        chatroom = row.get("chatroom", "") or "kick-chat"
        sender = row.get("sender", "") or row.get("sender_id", "")
        body = row.get("body", "")
        message_id = row.get("message_id", "")
        message_id = (
            f"kick:{message_id}" if message_id else "kick:" + digest(place["source_file"], chatroom, sender, sent, body)
        )
        own = account.own(row.get("sender", ""), row.get("sender_id", ""))
        payload: dict[str, Any] = {
            "id": message_id,
            "message_id": message_id,
            "platform": "Kick",
            "thread_id": chatroom,
            "thread_name": f"Chatroom {chatroom}",
            "author": sender,
            "author_id": row.get("sender_id", ""),
            "sent": sent,
            "body": body,
            "artifact_type": "message",
            "category": "Chat Messages",
            "source_section": SECTIONS["chat"],
            "direction": "outgoing" if own else "incoming",
            "content_missing": not body,
            "evidence_sources": [place["source"]],
            **{key: value for key, value in place.items() if key != "source"},
        }
        if row.get("type"):
            payload["message_type"] = row["type"]
        if row.get("timestamp_issues"):
            payload["timestamp_issues"] = row["timestamp_issues"]
        account.add_message(payload)
        account.covers(sent, moment)
        if sender:
            account.threads.setdefault(chatroom, set()).add(sender)

    def _address(
        self, row: dict[str, Any], place: dict[str, Any], *, kind: str, source: str, time: str, moment
    ) -> None:
        ip, port = split_ip_port(row.get("ip", ""))
        payload: dict[str, Any] = {
            "ip": ip,
            "time": time,
            "type": source,
            "source": source,
            "source_detail": place["source_file"],
            "platform": "Kick",
            "evidence_sources": [place["source"]],
            **{key: value for key, value in place.items() if key != "source"},
        }
        if port:
            payload["port"] = port
        for key in ("user_agent", "device", "os", "os_version", "browser", "timestamp_issues"):
            if row.get(key):
                payload[key] = row[key]
        self.account.add_ip_log(payload, kind=kind, source=source, source_detail=place["source_file"], moment=moment)

    def _ip(self, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        if not meaningful(row.get("ip", "")):
            return
        moment = mapping.placed(row, "time") if row.get("time") else None
        self._address(row, place, kind="login", source="IP Addresses", time=row.get("time", ""), moment=moment)
        self.account.add_device_row(row, row.get("time", ""), place["source"])

    def _devices(self, row: dict[str, Any], mapping: Columns, place: dict[str, Any]) -> None:
        for column in ("first_seen", "last_seen"):
            if row.get(column):
                mapping.placed(row, column)
        self.account.add_device_row(row, row.get("first_seen", ""), place["source"])
        if row.get("last_seen"):
            self.account.add_device_row(row, row["last_seen"], place["source"])
