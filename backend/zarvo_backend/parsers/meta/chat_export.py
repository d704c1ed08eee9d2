"""WhatsApp chat exports: "WhatsApp Chat with {name}.txt" or "_chat.txt", with the
media files the export names lying beside it.

Each message opens a line with its date and time, either "[date, time] name: text"
or "date, time - name: text", in the exporting phone's locale; a line without that
prefix continues the message before it. The dates name no zone and, without a
four-digit year first, no order of day and month: the order is taken from the
whole file (a first part above 12 is a day, a second part above 12 is a day).
Each time is kept as written (`sent_raw`) and as a wall-clock time the reader can
order (`sent`), never placed in UTC, and marked `timestamp_issues`."""

from __future__ import annotations

import posixpath
import re
from typing import Any, Iterator

from ...inputs import Entry
from ...profile import digest, phone_form
from ...readers.csvtable import text_stream
from ...readers.text import decode
from ...timeutil import NO_ZONE

_DATE = r"(\d{1,4})[./-](\d{1,2})[./-](\d{1,4})"
_TIME = r"(\d{1,2})[:.](\d{2})(?:[:.](\d{2}))?(?:\s*([AaPp])\.?\s?[Mm]\.?)?"
_BRACKET = re.compile(r"^[\u200e\u200f]?\[" + _DATE + r",?\s+" + _TIME + r"\]\s*(.*)$")
_DASH = re.compile(r"^[\u200e\u200f]?" + _DATE + r",?\s+" + _TIME + r"\s+[-\u2013]\s+(.*)$")
_AUTHOR = re.compile(r"^([^:]{1,80}?):\s(.*)$|^([^:]{1,80}?):$")
_ATTACHED = re.compile(r"<attached:\s*([^>]+)>", re.IGNORECASE)
_FILE_ATTACHED = re.compile(r"^\u200e?(.+?\.[A-Za-z0-9]{1,5})\s+\(file attached\)", re.IGNORECASE)
_OMITTED = re.compile(r"^\u200e?<?(media omitted|\w+ omitted)>?$", re.IGNORECASE)
_NAMED = re.compile(r"^whatsapp chat (?:with|-)\s*(.+?)(?:\.txt)?$", re.IGNORECASE)

DAY_FIRST_GUESS = "the export does not tell day from month; day before month was taken"
MONTH_FIRST_GUESS = "the export does not tell day from month; month before day was taken"
SECTION = "Chat Export"


def _match(line: str):
    return _BRACKET.match(line) or _DASH.match(line)


def looks_like_chat_export(head: bytes) -> bool:
    """The first filled lines open with a chat export's date and time."""
    text = decode(head)
    lines = [line for line in text.splitlines()[:20] if line.strip()]
    hits = sum(1 for line in lines[:10] if _match(line))
    return bool(lines) and hits >= min(2, len(lines)) and _match(lines[0]) is not None


def is_chat_export_name(name: str) -> bool:
    lower = name.lower()
    return lower == "_chat.txt" or (lower.startswith("whatsapp chat") and lower.endswith(".txt"))


def _lines(entry: Entry) -> Iterator[str]:
    """The export's lines, decoded as the shared text reader decodes tables (its byte-order mark, else UTF-8)."""
    with entry.open() as stream:
        text, _sample = text_stream(stream)
        for line in text:
            yield line.rstrip("\r\n")


def date_order(entry: Entry) -> tuple[str, str]:
    """("ymd", "dmy" or "mdy", the issue when the file did not tell) for the whole export."""
    day_first = month_first = False
    dotted = False
    for line in _lines(entry):
        match = _match(line)
        if not match:
            continue
        first, second = int(match.group(1)), int(match.group(2))
        if len(match.group(1)) == 4:
            return "ymd", ""
        day_first |= first > 12
        month_first |= second > 12
        dotted |= "." in line[:12]
    if day_first and not month_first:
        return "dmy", ""
    if month_first and not day_first:
        return "mdy", ""
    return ("dmy", DAY_FIRST_GUESS) if dotted else ("mdy", MONTH_FIRST_GUESS)


def wall_time(match, order: str) -> str:
    """The message's date and time as "%Y-%m-%d %H:%M:%S" (no zone: the form the message reader
    orders as written), "" when it names no real day."""
    a, b, c, hour, minute, second, half = match.groups()[:7]
    if order == "ymd":
        year, month, day = a, b, c
    elif order == "dmy":
        day, month, year = a, b, c
    else:
        month, day, year = a, b, c
    year_number = int(year) + (2000 if len(year) <= 2 else 0)
    hour_number = int(hour)
    if half:
        hour_number = hour_number % 12 + (12 if half.lower() == "p" else 0)
    month_number, day_number = int(month), int(day)
    if not (1 <= month_number <= 12 and 1 <= day_number <= 31 and hour_number < 24 and int(minute) < 60):
        return ""
    return f"{year_number:04d}-{month_number:02d}-{day_number:02d} {hour_number:02d}:{minute}:{int(second or 0):02d}"


def chat_name(entry: Entry) -> str:
    """Whom the chat is with: from "WhatsApp Chat with {name}.txt", else the folder
    ("WhatsApp Chat - {name}") of a "_chat.txt", else the file name."""
    match = _NAMED.match(entry.base_name)
    if match:
        return match.group(1).strip()
    folder = posixpath.basename(posixpath.dirname(entry.name.replace("\\", "/")))
    match = _NAMED.match(folder)
    return match.group(1).strip() if match else (folder or entry.base_name)


def read_messages(entry: Entry) -> Iterator[dict[str, Any]]:
    """The export's messages in file order: author, body, sent (wall clock), sent_raw,
    the media names it attaches and the line it opens on."""
    order, guess = date_order(entry)
    issues = [NO_ZONE] + ([guess] if guess else [])
    current: dict[str, Any] | None = None
    for number, line in enumerate(_lines(entry), 1):
        match = _match(line)
        if match is None:
            if current is not None:
                current["lines"].append(line)
            continue
        if current is not None:
            yield _finished(current)
        rest = match.group(8)
        said = _AUTHOR.match(rest)
        author, text = ("", rest) if said is None else ((said.group(1) or said.group(3)).strip(), said.group(2) or "")
        raw = line[: match.start(8)].strip().lstrip("\u200e\u200f").rstrip(" -\u2013").strip("[] ")
        current = {
            "author": author.lstrip("\u200e~ ").strip(),
            "lines": [text],
            "sent": wall_time(match, order),
            "sent_raw": raw,
            "line": number,
            "timestamp_issues": issues,
        }
    if current is not None:
        yield _finished(current)


def _finished(message: dict[str, Any]) -> dict[str, Any]:
    lines = message.pop("lines")
    media: list[str] = []
    omitted = False
    kept: list[str] = []
    for line in lines:
        attached = _ATTACHED.findall(line)
        if attached:
            media.extend(name.strip() for name in attached)
            line = _ATTACHED.sub("", line).strip()
        else:
            found = _FILE_ATTACHED.match(line)
            if found:
                media.append(found.group(1).strip())
                line = line[found.end() :].strip()
            elif _OMITTED.match(line.strip()):
                omitted = True
                line = ""
        if line or kept:
            kept.append(line.lstrip("\u200e"))
    message["body"] = "\n".join(kept).strip()
    message["media"] = media
    message["omitted"] = omitted
    return message


def read_chat_export(parser, entry: Entry) -> None:
    """Files the export's messages with the WhatsApp account of its owner's number
    in this return, else with an account of the export's own (its id the file's
    name inside the return, as two exports may both be "_chat.txt")."""
    authors: set[str] = set()
    for message in read_messages(entry):
        if message["author"]:
            authors.add(message["author"])
    by_number = {
        phone_form(account.target): account
        for (service, _t), account in parser.accounts.items()
        if service == "whatsapp" and phone_form(account.target)
    }
    owner_name = next((author for author in sorted(authors) if phone_form(author) in by_number), "")
    file = parser.relative_name(entry)
    account = by_number[phone_form(owner_name)] if owner_name else parser.account("WhatsApp", file)
    account.add_page(file, entry.display)
    name = chat_name(entry)
    thread_id = f"WhatsApp:export:{name}"
    account.add_thread(
        thread_id, name, [{"label": author, "identifier": phone_form(author)} for author in sorted(authors)]
    )
    label = f"{SECTION} ({file})"
    evidence = {"evidence_sources": [label], "source_locations": [{"file": file, "section": SECTION}]}
    owner_form = phone_form(owner_name) if owner_name else ""
    for message in read_messages(entry):
        identity = digest(file, str(message["line"]))
        message_id = f"whatsapp:export:{identity}"
        payload: dict[str, Any] = {
            "platform": "WhatsApp",
            "thread_id": thread_id,
            "thread_name": name,
            "author": message["author"],
            "sent": message["sent"] or message["sent_raw"],
            "sent_raw": message["sent_raw"],
            "body": message["body"],
            "artifact_type": "message" if message["author"] else "system_notice",
            "source_section": SECTION,
            "participants": sorted(authors),
            "timestamp_issues": message["timestamp_issues"],
            "id": message_id,
            "message_id": message_id,
            **evidence,
        }
        if owner_form and message["author"]:
            payload["direction"] = "outgoing" if phone_form(message["author"]) == owner_form else "incoming"
        media_list, missing = [], []
        for reference in message["media"]:
            found = parser.resolve_media(entry, reference)
            if found is None:
                missing.append(reference)
                continue
            item = parser.media_item(account, found, "", "Messages")
            item.update(
                {"sent": payload["sent"], "thread_id": thread_id, "thread_name": name, "author": message["author"]}
            )
            account.add_media(item, None)
            account.add_media_association(
                {
                    "id": f"{item['media_id']}|{message_id}",
                    "media_id": item["media_id"],
                    "association_type": "message",
                    "confidence": "linked",
                    "message_id": message_id,
                    "thread_id": thread_id,
                    "thread_name": name,
                    "sent": payload["sent"],
                    "author": message["author"],
                    "source": label,
                },
                None,
            )
            media_list.append(
                {
                    key: item[key]
                    for key in (
                        "media_id",
                        "source_name",
                        "archive_source",
                        "archive_member",
                        "local_path",
                        "kind",
                        "extension",
                    )
                    if item.get(key) != ""
                }
            )
        if media_list:
            payload["media"] = media_list
        if missing:
            payload["missing_media"] = missing
        payload["content_missing"] = bool(missing) or message["omitted"] or (not message["body"] and not media_list)
        account.add_message(payload)
