"""Conversations of a Google production: Google Chat spaces and direct
messages, Hangouts conversations, and Voice texts and calls, all into the
account's communication message store."""

from __future__ import annotations

import posixpath
from typing import Any, BinaryIO, Iterable

import ijson

from ...profile import digest
from ...readers.tables import TableRow
from ...readers.text import load_json, utf8_bytes
from . import times
from .facts import pick, split_values
from .lines import Line, blocks
from .records import media_item


def _person(value: Any) -> tuple[str, str]:
    """(name, e-mail) of a creator or member object."""
    if isinstance(value, dict):
        return str(value.get("name") or value.get("display_name") or ""), str(value.get("email") or "")
    return str(value or ""), ""


def _message(
    ctx,
    *,
    platform: str,
    thread_id: str,
    thread_name: str,
    author: str,
    author_email: str,
    sent_raw,
    body: str,
    explicit_id: str,
    participants: list[str],
    artifact_type: str = "message",
    extra: dict[str, Any] | None = None,
) -> str:
    """Adds one message; its id."""
    account = ctx.account
    sent, _moment = times.kept(sent_raw)
    identity = explicit_id or digest(thread_id, author, author_email, sent, body)
    message_id = f"google:{platform.lower().replace(' ', '-')}:{identity}"
    payload: dict[str, Any] = {
        "id": message_id,
        "message_id": message_id,
        "platform": platform,
        "thread_id": thread_id,
        "thread_name": thread_name,
        "author": author or author_email,
        "sent": sent,
        "body": body,
        "artifact_type": artifact_type,
        "source_section": ctx.section,
        "participants": participants,
        "direction": account.direction_of(author_email, author),
        "content_missing": not body and artifact_type == "message",
        **ctx.evidence(),
        **(extra or {}),
    }
    if author_email:
        payload["author_email"] = author_email
    if sent_raw and str(sent_raw) != sent:
        payload["sent_raw"] = str(sent_raw)
    account.add_message(payload)
    return message_id


# -- Google Chat -----------------------------------------------------------------------------


def space_of(ctx) -> tuple[str, str]:
    """(space id, kind) from the folder that holds a space's files ("DM ...",
    "Space ..." or "Group ...")."""
    folder = posixpath.basename(posixpath.dirname(ctx.entry.name.replace("\\", "/"))) or ctx.entry.base_name
    kind = "Direct Message" if folder.lower().startswith("dm") else "Space"
    return folder, kind


def read_chat_messages(ctx, stream: BinaryIO) -> None:
    space, _kind = space_of(ctx)
    folder = posixpath.dirname(ctx.entry.name.replace("\\", "/"))
    thread_id = f"google-chat:{space}"
    for item in ijson.items(utf8_bytes(stream), "messages.item"):
        if not isinstance(item, dict):
            continue
        name, address = _person(item.get("creator"))
        attachments = [
            a.get("export_name") or a.get("original_name") or ""
            for a in item.get("attached_files") or []
            if isinstance(a, dict)
        ]
        extra: dict[str, Any] = {"topic_id": str(item.get("topic_id") or "")}
        if attachments:
            extra["attachment_names"] = attachments
        message_id = _message(
            ctx,
            platform="Google Chat",
            thread_id=thread_id,
            thread_name=space,
            author=name,
            author_email=address,
            sent_raw=item.get("created_date") or item.get("created") or "",
            body=str(item.get("text") or ""),
            explicit_id=str(item.get("message_id") or ""),
            participants=[],
            extra=extra,
        )
        for attachment in attachments:
            _attach(ctx, folder, attachment, message_id, thread_id, space, name or address)


def _attach(ctx, folder: str, name: str, message_id: str, thread_id: str, thread_name: str, author: str) -> None:
    """A file a message names that lies beside the space's messages: a media
    item of the account, linked to the message."""
    entry = ctx.resource.entry_named(posixpath.join(folder, name).lower()) if name else None
    if entry is None:
        return
    item = media_item(ctx, entry, "Google Chat")
    ctx.account.add_media(item, None)
    ctx.account.add_media_association(
        {
            "id": f"{item['media_id']}|{message_id}",
            "media_id": item["media_id"],
            "association_type": "message",
            "confidence": "linked",
            "message_id": message_id,
            "thread_id": thread_id,
            "thread_name": thread_name,
            "author": author,
            "source": ctx.label(),
        },
        None,
    )


def read_chat_space(ctx, stream: BinaryIO) -> None:
    info = load_json(stream)
    if not isinstance(info, dict):
        return
    space, kind = space_of(ctx)
    members = [_person(member) for member in info.get("members") or []]
    labels = [f"{name} <{address}>" if name and address else (name or address) for name, address in members]
    ctx.account.add_thread(
        f"google-chat:{space}",
        str(info.get("name") or space),
        [{"label": name or address, "identifier": address} for name, address in members],
    )
    for name, address in members:
        if address and not ctx.account.own_address(address):
            ctx.account.add_value("emails", address, ctx.label(), "chat member")
    ctx.account.add_record(
        "google_chat_spaces",
        {
            "created": times.kept(info.get("created_date") or info.get("create_time") or "")[0],
            "kind": kind,
            "name": str(info.get("name") or ""),
            "members": "\n".join(labels),
            "id": space,
            "membership": str(info.get("membership_state") or ""),
            "source": ctx.label(),
        },
        identity=digest("space", space),
    )


# -- Hangouts --------------------------------------------------------------------------------


def _hangouts_text(event: dict) -> str:
    content = (event.get("chat_message") or {}).get("message_content") or {}
    return "".join(
        str(segment.get("text") or "") for segment in content.get("segment") or [] if isinstance(segment, dict)
    )


def read_hangouts(ctx, stream: BinaryIO) -> None:
    for conversation in ijson.items(utf8_bytes(stream), "conversations.item"):
        if not isinstance(conversation, dict):
            continue
        outer = conversation.get("conversation") or {}
        inner = outer.get("conversation") or {}
        conversation_id = str((outer.get("conversation_id") or inner.get("id") or {}).get("id") or "")
        people = {}
        for participant in inner.get("participant_data") or []:
            gaia = str((participant.get("id") or {}).get("gaia_id") or "")
            people[gaia] = str(participant.get("fallback_name") or gaia)
        thread_id = f"hangouts:{conversation_id}"
        name = str(inner.get("name") or ", ".join(people.values()))
        ctx.account.add_thread(
            thread_id, name, [{"label": label, "identifier": gaia} for gaia, label in people.items()]
        )
        for event in conversation.get("events") or []:
            if not isinstance(event, dict):
                continue
            sender = str((event.get("sender_id") or {}).get("gaia_id") or "")
            body = _hangouts_text(event)
            own = bool(sender) and sender == ctx.account.gaia
            _message(
                ctx,
                platform="Hangouts",
                thread_id=thread_id,
                thread_name=name,
                author=people.get(sender, sender),
                author_email="",
                sent_raw=event.get("timestamp") or "",
                body=body,
                explicit_id=str(event.get("event_id") or ""),
                participants=list(people.values()),
                extra={"direction": "outgoing" if own else "incoming", "sender_gaia_id": sender},
            )


def _digits(number: str) -> str:
    """A phone number's digits, the North American country code left off."""
    digits = "".join(ch for ch in number if ch.isdigit())
    return digits[1:] if len(digits) == 11 and digits.startswith("1") else digits


# -- Voice -------------------------------------------------------------------------------


def read_voice_table(ctx, items: Iterable[Line | TableRow]) -> list[dict[str, str]]:
    """Texts and calls of a Voice record table; the rows that are neither (the
    subscriber's own facts) are handed back."""
    account = ctx.account
    own_number = next((_digits(line["voice_number"]) for line in account.voice if line.get("voice_number")), "")
    others: list[dict[str, str]] = []
    for record in blocks(items):
        sender = pick(record, "from", "sender", "caller", "originator")
        receiver = pick(record, "to", "recipient", "recipients", "callee", "destination")
        when = pick(record, "timestamp", "time", "date", "start time", "date time")
        text = pick(record, "text", "message", "body", "sms text", "message text")
        duration = pick(record, "duration", "call duration", "duration (seconds)")
        kind = pick(record, "type", "call type", "event type", "direction").lower()
        if not (sender or receiver) or not when:
            others.append(record)
            continue
        people = [p for p in (sender, *split_values(receiver)) if p]
        pair = sorted({p for p in people if _digits(p) != own_number}) or people
        thread_id = f"google-voice:{'|'.join(pair)}"
        outgoing = (own_number and _digits(sender) == own_number) or "outgoing" in kind or "placed" in kind
        extra: dict[str, Any] = {"direction": "outgoing" if outgoing else "incoming", "raw_fields": record}
        if text or ("call" not in kind and not duration):
            artifact = "message"
        else:
            artifact = "call"
            extra.update(
                {
                    "category": "Calls",
                    "duration": duration or "0",
                    "missed": "true" if "missed" in kind else "false",
                    "call_type": "audio",
                }
            )
            text = text or "Call Record"
        _message(
            ctx,
            platform="Google Voice",
            thread_id=thread_id,
            thread_name=", ".join(pair),
            author=sender,
            author_email="",
            sent_raw=when,
            body=text,
            explicit_id=pick(record, "message id", "call id", "id"),
            participants=people,
            artifact_type=artifact,
            extra=extra,
        )
    return others
