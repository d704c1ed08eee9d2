"""The program's description of one exhibit, read into plain records.

The structure must be what the program sends (an object, its message lists
lists of objects); the values inside are taken leniently, since they come
from returns: a missing or odd value is empty text, a number is written out,
and characters that no document format can hold become U+FFFD.
"""

from __future__ import annotations

import json
import math
import re
from dataclasses import dataclass, field
from typing import Any


class DescriptionError(Exception):
    """The description cannot be used; the text says why."""


# Characters outside XML 1.0 (which the Word and Excel formats are made of)
# and lone surrogates, which a JSON text may hold but UTF-8 cannot.
_UNWRITABLE = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]")


def clean_text(text: str) -> str:
    return _UNWRITABLE.sub("\ufffd", text)


def as_text(value: Any) -> str:
    if value is None:
        return ""
    if isinstance(value, bool):
        return "Yes" if value else "No"
    if isinstance(value, str):
        return clean_text(value)
    if isinstance(value, (int, float)):
        return str(value)
    return clean_text(json.dumps(value, ensure_ascii=False))


def as_flag(value: Any) -> bool:
    return value is True


def as_millis(value: Any) -> float | None:
    """A finite number of milliseconds; anything else is no time."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    return float(value) if math.isfinite(value) else None


@dataclass
class Media:
    label: str
    status: str
    thumbnail_path: str = ""


@dataclass
class Message:
    direction: str = ""
    author: str = ""
    thread: str = ""
    sent: str = ""
    sent_utc: str = ""
    sent_raw: str = ""
    # The instant, and the wall time of the exhibit's zone read as UTC, in milliseconds: the workbook's date cells.
    sent_ms: float | None = None
    sent_wall_ms: float | None = None
    parties: str = ""
    from_account: str = ""
    to_account: str = ""
    body: str = ""
    share: str = ""
    share_text: str = ""
    evidence_note: str = ""
    flags: list[str] = field(default_factory=list)
    content_missing: bool = False
    hide_parties: bool = False
    media: list[Media] = field(default_factory=list)

    @property
    def outgoing(self) -> bool:
        return self.direction.strip().lower() == "outgoing"

    @property
    def time(self) -> str:
        return self.sent or self.sent_raw or "Unknown time"


@dataclass
class Worksheet:
    name: str
    messages: list[Message]


@dataclass
class Exhibit:
    title: str = ""
    subtitle: str = ""
    profile_label: str = ""
    profile_id: str = ""
    first_time: str = ""
    last_time: str = ""
    zone_label: str = ""
    zone_value: str = ""
    hide_recipients: bool = False
    messages: list[Message] = field(default_factory=list)
    worksheets: list[Worksheet] = field(default_factory=list)

    @property
    def profile(self) -> str:
        if self.profile_label and self.profile_id and self.profile_id != self.profile_label:
            return f"{self.profile_label} ({self.profile_id})"
        return self.profile_label or self.profile_id

    def summary(self) -> list[tuple[str, str]]:
        """The header's rows, as every format shows them."""
        zone = f" ({self.zone_label})" if self.zone_label else ""
        rows = [
            ("Profile:", self.profile),
            ("Start Time:", (self.first_time or "Unavailable") + zone),
            ("End Time:", (self.last_time or "Unavailable") + zone),
            ("Timezone:", self.zone_label),
            ("Evidence Items:", f"{len(self.messages):,}"),
        ]
        return [(label, value) for label, value in rows if value]

    @property
    def in_utc(self) -> bool:
        return self.zone_value.strip() in ("", "UTC")

    def hides_parties_of(self, message: Message) -> bool:
        return self.hide_recipients or message.hide_parties


def objects(value: Any, what: str) -> list[dict]:
    if value is None:
        return []
    if not isinstance(value, list) or not all(isinstance(item, dict) for item in value):
        raise DescriptionError(f"{what} must be a list of objects")
    return value


def _media(value: Any) -> list[Media]:
    return [
        Media(
            label=as_text(item.get("label")) or "Media",
            status=as_text(item.get("status")),
            thumbnail_path=as_text(item.get("thumbnailPath")),
        )
        for item in objects(value, "a message's media")
    ]


def _message(item: dict) -> Message:
    flags = item.get("flags")
    return Message(
        direction=as_text(item.get("direction")),
        author=as_text(item.get("author")),
        thread=as_text(item.get("thread")),
        sent=as_text(item.get("sent")),
        sent_utc=as_text(item.get("sentUtc")),
        sent_raw=as_text(item.get("sentRaw")),
        sent_ms=as_millis(item.get("sentMs")),
        sent_wall_ms=as_millis(item.get("sentWallMs")),
        parties=as_text(item.get("parties")),
        from_account=as_text(item.get("fromAccount")),
        to_account=as_text(item.get("toAccount")),
        body=as_text(item.get("body")),
        share=as_text(item.get("share")),
        share_text=as_text(item.get("share_text")),
        evidence_note=as_text(item.get("evidence_note")),
        flags=[as_text(flag) for flag in flags if as_text(flag)] if isinstance(flags, list) else [],
        content_missing=as_flag(item.get("content_missing")),
        hide_parties=as_flag(item.get("hideParties")),
        media=_media(item.get("media")),
    )


def _messages(value: Any, what: str) -> list[Message]:
    return [_message(item) for item in objects(value, what)]


def parse_document(text: str, what: str) -> dict:
    """The JSON object a document holds; `what` names the document in the errors."""
    if not text.strip():
        raise DescriptionError(f"the {what} is empty")
    try:
        value = json.loads(text)
    except ValueError as error:
        raise DescriptionError(f"the {what} is not JSON: {error}") from None
    except RecursionError:
        raise DescriptionError(f"the {what} nests too deeply") from None
    if not isinstance(value, dict):
        raise DescriptionError(f"the {what} must be a JSON object")
    return value


def read_document(path: str, what: str) -> dict:
    try:
        with open(path, "rb") as stream:
            raw = stream.read()
    except OSError as error:
        raise DescriptionError(f"cannot read the {what} {path}: {error.strerror}") from None
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError:
        raise DescriptionError(f"the {what} is not UTF-8 text") from None
    return parse_document(text, what)


def read_description(path: str) -> Exhibit:
    return _exhibit(read_document(path, "export description"))


def _exhibit(value: dict) -> Exhibit:
    return Exhibit(
        title=as_text(value.get("title")) or "Exhibit",
        subtitle=as_text(value.get("subtitle")),
        profile_label=as_text(value.get("profileLabel")),
        profile_id=as_text(value.get("profileId")),
        first_time=as_text(value.get("firstMessageTimeLabel") or value.get("fromDateTimeLabel")),
        last_time=as_text(value.get("lastMessageTimeLabel") or value.get("toDateTimeLabel")),
        zone_label=as_text(value.get("timeZoneLabel")),
        zone_value=as_text(value.get("timeZoneValue")),
        hide_recipients=as_flag(value.get("hideRecipients")),
        messages=_messages(value.get("messages"), "messages"),
        worksheets=[
            Worksheet(
                name=as_text(sheet.get("name")), messages=_messages(sheet.get("messages"), "a worksheet's messages")
            )
            for sheet in objects(value.get("worksheets"), "worksheets")
        ],
    )
