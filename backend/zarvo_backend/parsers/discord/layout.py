"""What each file of a Discord return is, told by its header row or its place.

Header cells are compared in one spelling: lower case, runs of other
characters as "_" ("Channel ID" and "channel_id" are the same column)."""

from __future__ import annotations

import csv
import re
from typing import BinaryIO, Callable, Iterator

from ...readers.csvtable import head_text, text_stream

# The two layouts of a channel's messages: a production's file per channel,
# and the user's own package ("messages/c{id}/messages.csv" beside its "channel.json").
PRODUCTION_MESSAGES = ("channel_id", "message_id", "author_id", "timestamp", "username", "contents", "attachments")
PACKAGE_MESSAGES = ("id", "timestamp", "contents", "attachments")
MESSAGE_LAYOUTS = {"production": frozenset(PRODUCTION_MESSAGES), "package": frozenset(PACKAGE_MESSAGES)}

# The account's activity records: (field, columns kept, columns that must be there).
RECORD_KINDS: tuple[tuple[str, tuple[str, ...], frozenset[str]], ...] = (
    (
        "discord_message_transactions",
        ("timestamp", "username", "user_id", "ip", "device", "word_count", "num_attachments"),
        frozenset({"timestamp", "user_id", "ip", "word_count", "num_attachments"}),
    ),
    (
        "discord_deleted_messages",
        ("timestamp", "message_id", "channel_id", "word_count", "num_attachments"),
        frozenset({"timestamp", "message_id", "channel_id", "word_count", "num_attachments"}),
    ),
    (
        "discord_voice_video",
        ("timestamp", "user_id", "channel_id", "event_type", "main_user"),
        frozenset({"timestamp", "user_id", "channel_id", "event_type"}),
    ),
    (
        "discord_relationships",
        ("username", "user_id", "relationship"),
        frozenset({"username", "user_id", "relationship"}),
    ),
)
# Rows of the addresses the account used (with the device, system and
# browser each came from, when given); the account's own rows hold its user
# id, username and e-mail or phone.
IP_REQUIRED = frozenset({"timestamp", "ip"})

MESSAGE_FOLDERS = ("dms", "servers", "unknown", "archived")
IMAGE_EXTENSIONS = {"png", "jpg", "jpeg", "gif", "webp"}
NOT_A_LAYOUT = "its header matches neither layout of Discord's message files"

_SEPARATORS = re.compile(r"[^a-z0-9]+")
# A production names its relationships file after the account: "relationships_{user id}.csv".
_RELATIONSHIPS_NAME = re.compile(r"^relationships_(\d+)\.csv$", re.IGNORECASE)


def column(cell: str) -> str:
    return _SEPARATORS.sub("_", cell.strip().lower()).strip("_")


def header_of(head: bytes) -> list[str]:
    """The header cells of a CSV from its first bytes, in the one spelling."""
    lines = head_text(head).splitlines()
    first = next(csv.reader(lines[:1]), [])
    return [column(cell) for cell in first]


def message_layout(header: list[str]) -> str | None:
    """ "production" or "package" when the header is exactly one layout's columns."""
    if len(set(header)) != len(header):
        return None
    return next((name for name, columns in MESSAGE_LAYOUTS.items() if set(header) == columns), None)


def record_kind(header: list[str]) -> str | None:
    """The activity record list whose columns the header holds, "ip" for the
    account's addresses, "user" for the account's own rows; None for any other."""
    present = set(header)
    for field, _columns, required in RECORD_KINDS:
        if required <= present:
            return field
    if IP_REQUIRED <= present:
        return "ip"
    if "username" in present and present & {"user_id", "id"} and present & {"email", "phone"}:
        return "user"
    return None


def account_named(name: str) -> str:
    """The user id a file's name gives as the account's, else ""."""
    match = _RELATIONSHIPS_NAME.match(parts(name)[-1] if parts(name) else "")
    return match.group(1) if match else ""


def columns_of(kind: str) -> tuple[str, ...]:
    return next(columns for field, columns, _required in RECORD_KINDS if field == kind)


def parts(name: str) -> list[str]:
    return [part for part in name.replace("\\", "/").split("/") if part]


def messages_place(name: str) -> tuple[str, str] | None:
    """(folder, server folder) of a production's channel file under "messages/":
    the folder is one of dms, servers, unknown and archived; the server folder
    is set for "messages/servers/{server}/...". None elsewhere."""
    segments = [part.lower() for part in parts(name)]
    for index, segment in enumerate(segments[:-1]):
        if segment == "messages" and index + 1 < len(segments) - 1 and segments[index + 1] in MESSAGE_FOLDERS:
            folder = segments[index + 1]
            server = parts(name)[index + 2] if folder == "servers" and index + 3 < len(segments) else ""
            return folder, server
    return None


def attachment_place(name: str) -> str | None:
    """The attachment id of "attachments/{id}/{file}", else None."""
    segments = parts(name)
    if len(segments) >= 3 and segments[-3].lower() == "attachments":
        return segments[-2]
    return None


def in_folder(name: str, folder: str) -> bool:
    return folder in (part.lower() for part in parts(name)[:-1])


def is_avatar(name: str) -> bool:
    segments = parts(name)
    base = segments[-1].lower() if segments else ""
    stem, _, extension = base.rpartition(".")
    return stem == "avatar" and extension in IMAGE_EXTENSIONS


def attachment_id(url: str) -> str:
    """The second-to-last part of an attachment address's path: the id its
    file lies under in "attachments/"."""
    path = url.split("?", 1)[0].split("#", 1)[0]
    path = path.split("://", 1)[-1]
    segments = [part for part in path.split("/")[1:] if part]
    return segments[-2] if len(segments) >= 2 else ""


def csv_cells(
    stream: BinaryIO, on_cut: Callable[[int, int], None], on_odd: Callable[[int], None]
) -> Iterator[list[str]]:
    """The header's cells in the one spelling, then the cells of each row
    after it, read as CSV: a cell may hold line breaks, commas and quotes.
    Blank lines before the header and rows of blank cells are passed over. A
    row that ends the file without all of its cells, or a text that stops
    being CSV, is a cut: `on_cut` gets the line it starts on and the rows
    given before it, and reading ends there. A row of another width before the end goes to `on_odd` (with the
    line it starts on) and is left out."""
    text, _sample = text_stream(stream)
    reader = csv.reader(text, strict=True)
    width = 0  # the header's, once it is read
    # Each row waits for the next one to be read: the last may be cut short.
    pending: list[str] | None = None
    pending_line = cut = given = 0
    line = 1  # where the next row starts
    try:
        for cells in reader:
            start, line = line, reader.line_num + 1
            if not width:
                width = len(cells)
                if width:
                    yield [column(cell) for cell in cells]
                continue
            # A row's first cell most often tells it is not blank.
            if not (cells and (cells[0].strip() or "".join(cells).strip())):
                continue
            if pending is not None:
                if len(pending) == width:
                    given += 1
                    yield pending
                else:
                    on_odd(pending_line)
            pending, pending_line = cells, start
    except csv.Error:
        cut = line
    if pending is not None:
        if not cut and len(pending) < width:
            cut = pending_line
        elif len(pending) == width:
            given += 1
            yield pending
        else:
            on_odd(pending_line)
    if cut:
        on_cut(cut, given)
