"""The user's own "My Data" download: account.json, chat_history.json,
friends.json, memories_history.json and location_history.json."""

from __future__ import annotations

import re
from typing import Any

from ...profile import digest
from ...readers.jsonstream import json_arrays
from ...readers.text import load_json
from . import times
from .production import PLATFORM, FileReader

NAMES = {"account.json", "chat_history.json", "friends.json", "memories_history.json", "location_history.json"}
# Members only these files carry.
MARKS = (
    b'"Basic Information"',
    b'"Received Saved Chat History"',
    b'"Sent Saved Chat History"',
    b'"Media Type"',
    b'"Saved Media"',
    b'"Friends"',
    b'"Location History"',
    b'"Friend Requests Sent"',
    b'"IsSender"',
)

_PAIR = re.compile(r"(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)")
# "40.71 ± 14.78 meters, -74.00 ± 14.78 meters": the accuracy after each coordinate.
_ACCURACY = re.compile(r"\s*±\s*\d+(?:\.\d+)?\s*(?:meters|m)?", re.IGNORECASE)


def looks_like_my_data(base_name: str, head: bytes) -> bool:
    return base_name.lower() in NAMES and any(mark in head for mark in MARKS)


def _text(item: dict, *keys: str) -> str:
    for key in keys:
        value = item.get(key)
        if value not in (None, ""):
            return str(value).strip()
    return ""


def _position(text: str) -> tuple[float, float] | None:
    match = _PAIR.search(_ACCURACY.sub("", text or ""))
    if not match:
        return None
    latitude, longitude = float(match.group(1)), float(match.group(2))
    return (latitude, longitude) if abs(latitude) <= 90 and abs(longitude) <= 180 else None


def read_account(ctx: FileReader) -> None:
    with ctx.entry.open() as stream:
        document = load_json(stream)
    if not isinstance(document, dict):
        return
    account, label = ctx.account, ctx.label()
    basic = document.get("Basic Information") or {}
    if isinstance(basic, dict):
        username = _text(basic, "Username")
        if username:
            account.add_value("usernames", username, label, "current username")
        name = _text(basic, "Name", "Display Name")
        if name:
            account.add_value("names", name, label, "display name")
            account.add_fact("display_name", name)
        account.add_fact("created", times.kept(_text(basic, "Creation Date", "Created"))[0])
        account.add_fact("created_ip", _text(basic, "Registration IP"))
    places = [part for part in (basic, document.get("Account Information")) if isinstance(part, dict)]
    for key, kind in (("Email", "emails"), ("Phone Number", "phones")):
        for place in places:
            account.add_contact_value(kind, _text(place, key), "", "", label)
    for login in document.get("Login History") or []:
        if isinstance(login, dict) and _text(login, "IP"):
            when, moment = times.kept(_text(login, "Created", "Date"))
            row = {
                "ip": _text(login, "IP"),
                "time": when,
                "type": ctx.section,
                "source": ctx.section,
                "source_detail": ctx.file,
                "action": _text(login, "Status") or "Login",
                "platform": PLATFORM,
                "device": _text(login, "Device"),
                "country": _text(login, "Country"),
                **ctx.evidence(),
            }
            account.add_ip_log(row, kind="login", source=ctx.section, source_detail=ctx.file, moment=moment)


def read_chat_history(ctx: FileReader) -> None:
    account = ctx.account
    with ctx.entry.open() as stream:
        for group, item in json_arrays(stream):
            if not isinstance(item, dict):
                continue
            sent, _moment = times.kept(_text(item, "Created", "Date"))
            sender = _text(item, "From")
            receiver = _text(item, "To")
            own = _text(item, "IsSender").lower() == "true" or bool(receiver and not sender)
            if group in ("Received Saved Chat History", "Sent Saved Chat History"):
                partner = sender or receiver
            else:
                partner = group  # newer files group the chats by the other party
            thread = _text(item, "Conversation Title") or partner
            body = _text(item, "Text", "Content")
            message_id = "snapchat:my-data:" + digest(
                thread, sender, receiver, sent, body, _text(item, "Created(microseconds)")
            )
            author = (account.values["usernames"] or [""])[0] if own and not sender else sender
            payload: dict[str, Any] = {
                "id": message_id,
                "message_id": message_id,
                "platform": PLATFORM,
                "thread_id": thread,
                "thread_name": thread,
                "author": author,
                "sent": sent,
                "body": body,
                "artifact_type": "message",
                "category": "Messages",
                "source_section": ctx.section,
                "participants": [p for p in (sender, receiver, partner) if p],
                "content_type": _text(item, "Media Type"),
                "content_missing": not body,
                "raw_fields": item,
                "direction": "outgoing" if own else "incoming",
                **ctx.evidence(),
            }
            account.add_message(payload)
            account.messaged.add(thread)
            if partner and not account.own(partner):
                account.note_contact(partner, "", conversation=thread, sent=sent)


def read_friends(ctx: FileReader) -> None:
    with ctx.entry.open() as stream:
        for group, item in json_arrays(stream):
            if isinstance(item, dict) and _text(item, "Username"):
                added = times.kept(_text(item, "Creation Timestamp", "Created"))[0]
                ctx.account.note_contact(_text(item, "Username"), "", sent=added, way=group, counts=False)


def read_memories(ctx: FileReader) -> None:
    with ctx.entry.open() as stream:
        for _group, item in json_arrays(stream):
            if not isinstance(item, dict):
                continue
            saved, moment = times.kept(_text(item, "Date", "Created"))
            position = _position(_text(item, "Location"))
            ctx.account.add_record(
                "snapchat_memories",
                {
                    "time": saved,
                    "source": _text(item, "Media Type"),
                    "latitude": position[0] if position else "",
                    "longitude": position[1] if position else "",
                    "raw_fields": item,
                },
                moment=moment,
                source=ctx.label(),
            )
            if position and position != (0.0, 0.0):
                ctx.account.add_location(
                    {
                        "label": "Memory",
                        "source_type": "Memories",
                        "latitude": position[0],
                        "longitude": position[1],
                        "date_time": saved,
                        "source_label": ctx.label(),
                        "source_path": ctx.file,
                    },
                    moment,
                )


def read_location_history(ctx: FileReader) -> None:
    with ctx.entry.open() as stream:
        for group, item in json_arrays(stream):
            if isinstance(item, dict):
                when = _text(item, "Time", "Date", "Created")
                position = _position(_text(item, "Latitude, Longitude", "Location"))
            elif isinstance(item, list) and len(item) >= 2:
                when, position = str(item[0]), _position(str(item[1]))
            else:
                continue
            if position is None:
                continue
            when, moment = times.kept(when)
            ctx.account.add_location(
                {
                    "label": group,
                    "source_type": "Location History",
                    "latitude": position[0],
                    "longitude": position[1],
                    "date_time": when,
                    "source_label": ctx.label(),
                    "source_path": ctx.file,
                },
                moment,
            )


READERS = {
    "account.json": read_account,
    "chat_history.json": read_chat_history,
    "friends.json": read_friends,
    "memories_history.json": read_memories,
    "location_history.json": read_location_history,
}
