"""Gmail's part of a production: the message content as mbox, read message by
message into the account's e-mail store, and the server's record of each
message (MessageInformation) as the Gmail server records list."""

from __future__ import annotations

import email.policy
import re
from dataclasses import dataclass
from email.message import Message
from email.parser import BytesHeaderParser, BytesParser
from typing import BinaryIO, Iterator

from ... import timeutil
from ...mailheaders import header, header_facts
from ...htmlrecords import plain_text
from ...profile import digest
from ...readers.text import declared_codec
from ..reading import BuiltApart
from . import times
from .lines import byte_lines

# A message past this size keeps its headers and is marked cut short; its
# body is not read. Attachments are only listed, never written out.
MESSAGE_CAP = 32 << 20
CONTENT_TEXT_CAP = 4000
_QUOTED_FROM = re.compile(rb"^>+From ")
# The legacy policy leaves header values as written; only the few headers a
# row keeps are decoded, which is many times faster than the header registry.
_PARSER = BytesParser(policy=email.policy.compat32)
_HEADERS = BytesHeaderParser(policy=email.policy.compat32)


@dataclass(slots=True)
class RawMessage:
    number: int  # from 1, in file order
    offset: int  # byte offset of its "From " line
    data: bytes  # the message as kept (headers and body, or headers only when cut)
    size: int  # its whole size in the file
    truncated: bool


def mbox_messages(stream: BinaryIO, cap: int = MESSAGE_CAP) -> Iterator[RawMessage]:
    """The messages of an mbox one at a time. A message begins at a "From "
    line at the start of the file or after a blank line; quoted ">From "
    lines lose one ">". Lines may end in LF, CRLF or CR alone. A message larger than
    `cap` keeps its headers (up to `cap` of them) and is flagged."""
    number = 0
    offset = 0
    start = 0
    parts: list[bytes] = []
    kept = 0
    size = 0
    truncated = False
    previous_blank = True
    seen_any = False
    for line in byte_lines(stream):
        if previous_blank and line.startswith(b"From "):
            if seen_any:
                yield RawMessage(number, start, b"".join(parts), size, truncated)
            number += 1
            seen_any = True
            start, parts, kept, size, truncated = offset, [], 0, 0, False
            offset += len(line)
            previous_blank = False
            continue
        offset += len(line)
        previous_blank = line in (b"\n", b"\r\n", b"\r")
        if not seen_any:
            continue  # text before the first message belongs to none
        size += len(line)
        if truncated or kept + len(line) > cap:
            truncated = True
            continue
        if _QUOTED_FROM.match(line):
            line = line[1:]
        parts.append(line)
        kept += len(line)
    if seen_any:
        yield RawMessage(number, start, b"".join(parts), size, truncated)


def _header_only(data: bytes) -> bytes:
    for separator in (b"\r\n\r\n", b"\n\n", b"\r\r"):
        cut = data.find(separator)
        if cut >= 0:
            return data[: cut + len(separator)]
    return data


def _parts(message: Message) -> tuple[str, str | None, list[dict]]:
    """(plain text, HTML body, attachments listed) of a message."""
    text = ""
    html_body: str | None = None
    attachments: list[dict] = []
    for part in message.walk():
        if part.is_multipart():
            continue
        content_type = part.get_content_type()
        filename = part.get_filename()
        disposition = (part.get_content_disposition() or "").lower()
        if filename or disposition == "attachment":
            payload = part.get_payload(decode=True) or b""
            attachments.append({"name": filename or "", "content_type": content_type, "size": len(payload)})
            continue
        if content_type not in ("text/plain", "text/html"):
            continue
        payload = part.get_payload(decode=True) or b""
        try:
            content = payload.decode(*declared_codec(part.get_content_charset() or "utf-8"))
        except LookupError:  # a body in a charset Python does not know is read as UTF-8
            content = payload.decode(*declared_codec("utf-8"))
        if content_type == "text/html" and html_body is None:
            html_body = content
        elif content_type == "text/plain" and not text:
            text = content
    return text, html_body, attachments


def build_emails(context: tuple[str, str, str, str], raws: list[RawMessage]) -> list[tuple]:
    """Each message's e-mail row as `read_mbox` stores it ((payload, date
    sort key, HTML body)), or why it cannot be parsed ((reason,)), built apart
    from the file's reading (in a worker process, or in the parse's own). The
    context is the account's id and the file's label, name and display."""
    gaia, file, base_name, display = context
    built: list[tuple] = []
    for raw in raws:
        try:
            message = _HEADERS.parsebytes(_header_only(raw.data)) if raw.truncated else _PARSER.parsebytes(raw.data)
        except Exception as error:  # one message that cannot be parsed costs that message
            built.append((f"message {raw.number}: {error}",))
            continue
        text, html_body, attachments = ("", None, []) if raw.truncated else _parts(message)
        facts, moment = header_facts(message, times.moment)
        labels = header(message, "x-gmail-labels")
        details = "; ".join(
            part
            for part in (
                f"Cc: {header(message, 'cc')}" if header(message, "cc") else "",
                f"Labels: {labels}" if labels else "",
                f"Attachments: {', '.join(a['name'] or a['content_type'] for a in attachments)}" if attachments else "",
            )
            if part
        )
        content = text or (plain_text(html_body) if html_body else "")
        payload = {
            "id": f"google:{gaia}:{facts['message_id'] or digest(file, str(raw.number), str(raw.offset))}",
            "entry_type": "message",
            "source_name": base_name,
            "source_file": display,
            "source_row": raw.number,
            "google_account_ids": [gaia] if gaia else [],
            **facts,
            "details": details,
            "content_text": " ".join(content.split())[:CONTENT_TEXT_CAP],
            "labels": [label.strip() for label in labels.split(",") if label.strip()],
            "attachments": attachments,
            "size": raw.size,
            "has_html_body": html_body is not None,
            "truncated": raw.truncated,
        }
        built.append((payload, timeutil.sort_key(moment) if moment else "", html_body))
    return built


def read_mbox(ctx, stream: BinaryIO) -> int:
    """Every message of the mbox into the account's e-mail store; the number read."""

    def take(built: list[tuple], _tag: None) -> None:
        for row in built:
            if len(row) == 1:
                ctx.left_out(row[0])
            else:
                ctx.account.add_email(row[0], date_utc=row[1], html_body=row[2])

    count = 0
    with BuiltApart(
        build_emails,
        (ctx.account.gaia, ctx.file, ctx.entry.base_name, ctx.entry.display),
        take,
        size=ctx.entry.size,
        warn=ctx.warn,
    ) as emails:
        for raw in mbox_messages(stream, MESSAGE_CAP):
            count += 1
            emails.add(raw, None)
    return count


# -- MessageInformation ------------------------------------------------------------------

_MAIL_RECORD_KEYS = {
    "created": ("created", "arrivaltime", "arrival", "receivedtime", "timestamp", "internaldate", "date"),
    "folder": ("folder", "labels", "label"),
    "in_mailbox": ("inmailbox", "mailbox", "inbox"),
    "opened": ("opened", "readtime", "opentime", "lastopened"),
    "replied": ("replied", "repliedtime", "lastreplied"),
    "starred": ("starred", "starredtime"),
    "archived": ("archived", "archivedtime"),
    "spam": ("spam", "markedspam", "spamtime"),
    "deleted": ("deleted", "deletedtime", "deletiontime", "trashed"),
    "envelope_sender": ("envelopesender", "envelopefrom", "returnpath"),
    "delivered_from": ("deliveredfromip", "deliveredfrom", "senderip", "originatingip"),
    "delivered_by": ("deliveringserver", "deliveredby", "deliveringhost"),
    "account_ips": ("accountips", "userips", "accountip", "ips"),
    "bytes": ("bytes", "size", "sizebytes", "messagesize"),
    "id": ("messageid", "id", "rfc822messageid"),
    "thread": ("threadid", "thread", "conversationid"),
}
_MAIL_TIMES = ("created", "opened", "replied", "starred", "archived", "spam", "deleted")


def _flat(value) -> str:
    if isinstance(value, list):
        return ", ".join(_flat(item) for item in value if item not in (None, ""))
    if isinstance(value, dict):
        return ", ".join(f"{k}: {_flat(v)}" for k, v in value.items())
    return "" if value is None else str(value)


def mail_record(ctx, item: dict) -> None:
    if not isinstance(item, dict):
        return
    by_key = {re.sub(r"[^a-z0-9]", "", str(key).lower()): value for key, value in item.items()}
    row: dict[str, object] = {}
    for column, names in _MAIL_RECORD_KEYS.items():
        value = next((by_key[name] for name in names if by_key.get(name) not in (None, "", [])), "")
        row[column] = _flat(value)
    first_moment = None
    for column in _MAIL_TIMES:
        if row[column] and row[column].lower() not in ("true", "false", "yes", "no"):
            row[column], found = times.kept(row[column])
            if column == "created":
                first_moment = found
    row["source"] = ctx.label()
    ctx.account.add_record(
        "google_mail_records",
        row,
        moment=first_moment,
        identity=digest("mail", str(row["id"]), str(row["created"])) if row["id"] else "",
    )
