"""iCloud content of an Apple production: Messages in iCloud, the photo
library (its files with their Metadata.txt) and Notes (Metadata.txt and the
notes' folders).

A Metadata.txt row that names a file the production lacks is kept, marked
`file_missing`; a photo no row names is still a media item, marked
`unlinked`."""

from __future__ import annotations

import posixpath
from typing import Any

from ... import timeutil
from ...htmlrecords import clean_text, plain_text
from ...profile import digest, meaningful, snake
from ...readers.csvtable import csv_rows
from ...readers.exif import exif_facts
from ...readers.text import decode
from ..meta.parser import MEDIA_EXTENSIONS
from ..reading import file_media_fields
from .layout import messages_folder, parts_of, squash
from .reports import rows_of

NOTE_TEXT_BYTES = 1 << 20
_NOTE_TEXTS = ("txt", "html", "htm")


def _get(values: dict[str, str], *names: str) -> str:
    for name in names:
        value = values.get(name, "")
        if value and meaningful(value):
            return value.strip()
    return ""


# -- Messages in iCloud --------------------------------------------------------------------


def _is_message_header(cells: list[str]) -> bool:
    names = {squash(cell) for cell in cells}
    return bool(names & {"text", "message", "body", "messagetext"}) and bool(
        names & {"date", "sent", "timestamp", "datesent", "time", "messagedate"}
    )


def _attachment_names(text: str) -> list[str]:
    return [part.strip() for part in text.replace("\n", ";").split(";") if part.strip()]


def _attach(ctx, folder: "_Folder", names: list[str], payload: dict[str, Any], moment, linked: set[int]) -> None:
    """Each attachment to the file of its name in the export's folder: its path
    there, or a base name only one file has, is a link; a base name several
    files share makes each of them a possible match (the message lists them
    under `possible_matches`); no file leaves the message marked as missing it."""
    media, missing, possible = [], [], []
    for name in names:
        found = folder.matching(name)
        if not found:
            missing.append(name)
            continue
        confidence = "linked" if len(found) == 1 else "possible match"
        if len(found) > 1:
            possible.append({"name": name, "media_ids": []})
        for entry in found:
            item = photo_item(ctx, entry, "Messages in iCloud")
            item.update(
                {
                    "sent": payload["sent"],
                    "thread_id": payload["thread_id"],
                    "thread_name": payload["thread_name"],
                    "author": payload["author"],
                }
            )
            ctx.account.add_media(item, moment)
            ctx.account.add_media_association(
                {
                    "id": f"{item['media_id']}|{payload['message_id']}",
                    "media_id": item["media_id"],
                    "association_type": "message",
                    "confidence": confidence,
                    "message_id": payload["message_id"],
                    "thread_id": payload["thread_id"],
                    "thread_name": payload["thread_name"],
                    "sent": payload["sent"],
                    "author": payload["author"],
                    "source": ctx.label(),
                },
                moment,
            )
            linked.add(id(entry))
            if len(found) > 1:
                possible[-1]["media_ids"].append(item["media_id"])
            media.append(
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
                    if item.get(key)
                }
            )
    if media:
        payload["media"] = media
    if missing:
        payload["missing_attachments"] = missing
        payload["file_missing"] = True
    if possible:
        payload["possible_matches"] = possible


def read_messages(ctx, _kind: str) -> None:
    """One message per row; the rows of one chat are one thread. A message's
    attachments are linked to the files of a messages folder the export sits
    in; the folder's other pictures, videos and recordings stay unlinked media."""
    account = ctx.account
    titles: set[str] = set()
    folder = _Folder(ctx) if messages_folder(ctx.entry) else None
    linked: set[int] = set()
    for sheet, item in rows_of(ctx, _is_message_header):
        if item.title and item.title not in titles:
            titles.add(item.title)
            for number, line in enumerate(item.title.split(" / "), 1):
                field, _, value = line.partition(": ")
                account.add_record(
                    "apple_message_export_metadata",
                    {
                        "sheet": sheet,
                        "field": field if value else "",
                        "value": value or field,
                        "line": number,
                        "source": ctx.label(),
                    },
                )
        values = {squash(cell): value for cell, value in item.values.items()}
        body = _get(values, "text", "message", "body", "messagetext")
        sent_text = _get(values, "date", "sent", "timestamp", "datesent", "time", "messagedate")
        sender = _get(values, "sender", "from", "handle", "senderhandle", "author")
        recipients = [
            part.strip()
            for part in _get(values, "recipient", "recipients", "to").replace(";", ",").split(",")
            if part.strip()
        ]
        chat = _get(values, "chatid", "chatidentifier", "conversationid", "chat", "conversation", "threadid")
        service = _get(values, "service", "messagetype", "type") or "iMessage"
        own = _get(values, "isfromme", "fromme", "direction").lower()
        attachment = _get(values, "attachment", "attachments", "attachmentname", "filename")
        if not (body or attachment) and not sender:
            continue
        members, moment = timeutil.row_time(sent_text)
        people = [person for person in (sender, *recipients) if person]
        thread_id = f"apple-messages:{chat or '|'.join(sorted(set(people)))}"
        identity = _get(values, "messageid", "guid", "recordid") or digest(ctx.file, sheet, str(item.line))
        message_id = f"apple:messages:{identity}"
        outgoing = own in ("1", "yes", "true", "outgoing", "sent") or sender.lower() in {
            value.lower() for value in (*account.apple_ids, *account.values["phones"], *account.values["emails"])
        }
        payload: dict[str, Any] = {
            "id": message_id,
            "message_id": message_id,
            "platform": service,
            "thread_id": thread_id,
            "thread_name": chat or ", ".join(people),
            "author": sender,
            "sent": members["time"],
            "body": body,
            "artifact_type": "message",
            "source_section": "Messages in iCloud",
            "participants": people,
            "direction": "outgoing" if outgoing else "incoming",
            "content_missing": not body and not attachment,
            **ctx.evidence(),
        }
        for key in ("source_timezone", "timestamp_issues"):
            if key in members:
                payload[key] = members[key]
        if attachment:
            payload["attachment_names"] = _attachment_names(attachment) or [attachment]
            if folder is not None:
                _attach(ctx, folder, payload["attachment_names"], payload, moment, linked)
        account.add_message(payload)
        ctx.count(moment)
    if folder is not None:
        _keep_unlinked(ctx, folder, linked, "Messages in iCloud")


# -- Notes and the photo library: Metadata.txt and the files beside it ------------------


class _Folder:
    """The files below a Metadata.txt, by their path under its folder, with
    indexes by base name and by the folders they lie in."""

    def __init__(self, ctx):
        self.root = "/".join(parts_of(ctx.entry)[:-1])
        self.files: dict[str, Any] = {}
        self._by_base: dict[str, list] = {}
        self._by_folder: dict[str, list] = {}  # a folder -> the files below it
        for entry in ctx.parser.entries_below(ctx.entry):
            relative = "/".join(parts_of(entry))[len(self.root) :].lstrip("/").lower()
            self.files[relative] = entry
            self._by_base.setdefault(posixpath.basename(relative), []).append(entry)
            folder = posixpath.dirname(relative)
            while folder:
                self._by_folder.setdefault(folder, []).append(entry)
                folder = posixpath.dirname(folder)

    def named(self, name: str):
        """The file a row names (by its path under the folder, by its base name
        anywhere below it, or as the folder it lies in), or None."""
        key = name.replace("\\", "/").strip("/").lower()
        found = self.files.get(key)
        if found is None:
            found = (self._by_base.get(key) or self._by_folder.get(key) or [None])[0]
        return found

    def below(self, name: str) -> list:
        """The files in the folder a name names, and below it."""
        return list(self._by_folder.get(name.replace("\\", "/").strip("/").lower(), []))

    def matching(self, name: str) -> list:
        """The file at a name's path under the folder, else every file below it of that base name."""
        key = name.replace("\\", "/").strip("/").lower()
        if key in self.files:
            return [self.files[key]]
        return list(self._by_base.get(posixpath.basename(key), []))


def _keep_unlinked(ctx, folder: _Folder, linked: set[int], collection: str) -> None:
    """The folder's pictures, videos and recordings that no row named, as unlinked media."""
    for entry in folder.files.values():
        if id(entry) not in linked and id(entry) not in ctx.parser.used and entry.extension in MEDIA_EXTENSIONS:
            media = photo_item(ctx, entry, collection)
            media["unlinked"] = True
            ctx.account.add_media(media, None)


def _metadata_rows(ctx):
    with ctx.open() as stream:
        yield from csv_rows(stream)


def _note_text(entry) -> str:
    with entry.open() as stream:
        data = stream.read(NOTE_TEXT_BYTES)
    text = decode(data)
    return clean_text([plain_text(text)]) if entry.extension in ("html", "htm") else text.strip()


def read_notes(ctx, _kind: str) -> None:
    """One note per Metadata.txt row; its text from the note's folder, and the
    pictures, videos and recordings there as its media. The folder's media no
    row names stay unlinked media."""
    account = ctx.account
    folder = _Folder(ctx)
    linked: set[int] = set()
    for item in _metadata_rows(ctx):
        values = {squash(cell): value for cell, value in item.values.items()}
        row: dict[str, Any] = {
            "title": _get(values, "title", "notetitle", "subject"),
            "folder": _get(values, "folder", "foldername"),
            "snippet": _get(values, "snippet", "summary"),
            "pinned": _get(values, "pinned", "ispinned"),
            "attachments": _get(values, "attachments", "attachment", "attachmentcount"),
            "deleted": _get(values, "deleted", "isdeleted"),
            "expunged": _get(values, "expunged"),
            "device_id": _get(values, "deviceid", "lastmodifieddevice"),
            "record_id": _get(values, "recordid", "noteid", "recordname", "id"),
            "source": ctx.label(),
            **ctx.evidence(),
        }
        moment = None
        for column, names in (
            ("created", ("created", "creationdate", "datecreated")),
            ("modified", ("modified", "modificationdate", "lastmodified", "datemodified")),
        ):
            members, found = timeutil.row_time(_get(values, *names))
            row[column] = members["time"]
            moment = found or moment
        named = [value for cell, value in values.items() if value and ("file" in cell or "path" in cell)]
        wanted = named or ([row["record_id"]] if row["record_id"] else [])
        entries = [folder.named(name) for name in wanted]
        found_entries = [entry for entry in entries if entry is not None]
        texts = [entry for entry in found_entries if entry.extension in _NOTE_TEXTS]
        if not texts:  # a name of the note's folder: the note's text lies in it
            texts = [entry for name in wanted for entry in folder.below(name) if entry.extension in _NOTE_TEXTS]
        for entry in found_entries + texts:
            ctx.parser.used.add(id(entry))
        if texts:
            row["text"] = _note_text(texts[0])
            row["file"] = "/".join(parts_of(texts[0]))
        elif named:
            row["file_missing"] = True
            row["file"] = named[0]
        if not any(row[key] for key in ("title", "text", "snippet", "record_id")):
            continue
        media = [
            entry
            for name in wanted
            for entry in [folder.named(name), *folder.below(name)]
            if entry is not None and entry.extension in MEDIA_EXTENSIONS and id(entry) not in linked
        ]
        for entry in media:
            linked.add(id(entry))
            item = photo_item(ctx, entry, "iCloud Notes")
            item.update({"note_title": row["title"], "note_record_id": row["record_id"]})
            account.add_media(item, moment)
        if media:
            row["media_ids"] = [photo_item_id(ctx, entry) for entry in media]
        account.add_record("apple_notes", row, moment=moment)
        ctx.count(moment)
    _keep_unlinked(ctx, folder, linked, "iCloud Notes")


def photo_item_id(ctx, entry) -> str:
    return "apple-media-" + digest(ctx.account.dsid, entry.place_in_return(ctx.parser.root), str(entry.size))[:24]


def photo_item(ctx, entry, collection: str = "iCloud Photos") -> dict[str, Any]:
    ctx.parser.used.add(id(entry))
    media_id = photo_item_id(ctx, entry)
    item: dict[str, Any] = {**file_media_fields(entry, media_id, collection), "source": ctx.label()}
    if item["kind"] == "image":
        item.update(exif_facts(entry))
    return item


def read_photos(ctx, _kind: str) -> None:
    """The photo library's files into the media store, and its Metadata.txt
    rows as the account's photo records."""
    account = ctx.account
    folder = _Folder(ctx)
    linked: set[int] = set()
    for item in _metadata_rows(ctx):
        values = {cell: value for cell, value in item.values.items() if value}
        squashed = {squash(cell): value for cell, value in values.items()}
        name = _get(squashed, "filename", "name", "file", "asset", "imgname", "path")
        if not name:
            continue
        row: dict[str, Any] = {snake(cell): value for cell, value in values.items()}
        entry = folder.named(name)
        moment = None
        for key in ("created", "creationdate", "datecreated", "importdate", "date"):
            if squashed.get(key):
                members, moment = timeutil.row_time(squashed[key])
                break
        if entry is None:
            row["file_missing"] = True
        else:
            media = photo_item(ctx, entry)
            media["metadata"] = row
            if moment is not None:
                media["date_taken"] = timeutil.iso_utc(moment)
            account.add_media(media, moment)
            linked.add(id(entry))
            row["media_id"] = media["media_id"]
        row["source"] = ctx.label()
        account.add_record("apple_photos", row, moment=moment, identity=digest("apple_photos", ctx.file, name))
        ctx.count(moment)
    _keep_unlinked(ctx, folder, linked, "iCloud Photos")
