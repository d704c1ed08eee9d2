"""Reading one phone extraction report into a Mobile Device Extraction profile:
the device's identifiers, its chats, texts and calls in a message store, the
address book, locations with their ratings, the phone-record groups in record
stores, and what the report holds against what was read."""

from __future__ import annotations

import base64
import functools
import hashlib
import io
import re
import sqlite3
from pathlib import Path
from typing import Any

from lxml import etree

from ... import timeutil
from ...events import Progress
from ...htmlrecords import plain_text
from ...inputs import CountedStream, Entry, error_text
from ...profile import ProfileWriter, digest, meaningful, phone_form
from ...readers.exif import exif_facts
from ...stores import MessageRows, StoreError, message_row, source_label, to_json
from ..google.mail import CONTENT_TEXT_CAP
from ..meta.parser import media_kind
from ..reading import BuiltApart
from . import groups
from .report import Model, TaggedFile, read_report

STAGE = "Reading the phone extraction report"
REPORT_NAME = "report.xml"

MESSAGE_KINDS = {"InstantMessage", "Chat", "SMS", "MMS", "Call"}
# The category the phone's pictures, videos and recordings are asked for by.
MEDIA_CATEGORY = "Media"
UNKNOWN_PARTY = "unknown party"
# The longest side of a contact's thumbnail.
THUMBNAIL_PIXELS = 96

# Device Info items that name the phone, by words of their names.
_IDENTIFIER_WORDS = (
    ("imei", "imei"),
    ("imsi", "imsi"),
    ("iccid", "iccid"),
    ("msisdn", "phone"),
    ("phone number", "phone"),
    ("serial", "serial"),
    ("unique", "device_id"),
    ("udid", "device_id"),
    ("android id", "device_id"),
    ("androidid", "device_id"),
    ("mac", "mac"),
    ("wifi address", "mac"),
    ("bluetooth", "bluetooth"),
)
_DEVICE_NAME_WORDS = ("devicename", "device name", "selecteddevicename")
_MODEL_WORDS = ("model",)

RATINGS = {
    "Most Reliable": "A position fix with its accuracy and the time it was taken.",
    "Reasonable": "A position with the time it was recorded, without a stated accuracy.",
    "OK": "A place the phone kept for analytics or suggestions; its time may not be when the phone was there.",
    "Poor": "A searched, planned or predicted place, not one the phone was at.",
    "Terrible": "Reference or map data kept by an app; not evidence of where the phone was.",
}
_POOR_WORDS = ("search", "planned", "destination", "predict", "route", "favorite", "favourite", "saved")
_TERRIBLE_WORDS = ("reference", "map tile", "tile", "cache")
_OK_WORDS = ("frequent", "significant", "suggest", "visit", "analytic")


_HTML = re.compile(r"<(?:html|body|div|p|br|table|span)\b", re.IGNORECASE)
_EMAIL = re.compile(r"[A-Za-z0-9._%+'-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}")
_COLLECTIONS = {"image": "Pictures", "video": "Videos", "audio": "Recordings"}
# Words of an attachment's content type or kind that make it a share or embed, which has no file of its own.
_SHARED_WORDS = ("share", "embed", "vcard", "location", "contact")
# Kinds of the phone's other files, by extension.
_FILE_KINDS = {
    **dict.fromkeys(
        (
            "pdf",
            "doc",
            "docx",
            "txt",
            "rtf",
            "xls",
            "xlsx",
            "ppt",
            "pptx",
            "pages",
            "numbers",
            "key",
            "csv",
            "odt",
            "ods",
            "html",
            "htm",
        ),
        "Documents",
    ),
    **dict.fromkeys(("db", "sqlite", "sqlite3", "sqlitedb", "realm", "wal", "shm"), "Databases"),
    **dict.fromkeys(("zip", "gz", "tgz", "tar", "7z", "rar", "apk", "ipa"), "Archives"),
    **dict.fromkeys(("plist", "xml", "json", "ini", "conf", "cfg"), "Settings and data files"),
}
_APP_RESOURCE = (".app/", "/containers/bundle/", "/data/app/")
_PROGRAM_FOLDERS = ("/system/", "/usr/", "/vendor/", "/product/", "/bin/", "/sbin/", "/applications/")


def _left_out(path: str) -> str:
    """Why a picture, video or recording of the phone is not the user's media: artwork
    that came with an app, or a file of the system's or an app's program folders."""
    lowered = "/" + path.replace("\\", "/").lower().lstrip("/")
    if any(marker in lowered for marker in _APP_RESOURCE):
        return "app_resource"
    if lowered.startswith(_PROGRAM_FOLDERS):
        return "program_file"
    return ""


def _listed(phone_path: str, entry: Entry | None) -> dict[str, str]:
    """Where a file of the phone that no section shows lies, for opening it."""
    if entry is None:
        return {"phone_path": phone_path}
    return {
        "phone_path": phone_path,
        "archive_source": entry.archive_source,
        "archive_member": entry.name if entry.archive_source else "",
        "local_path": entry.local_path,
    }


def thumbnail_data_url(entry: Entry) -> str:
    """A small JPEG of a picture as a data URL; "" when it cannot be read as one."""
    try:
        from PIL import Image

        with entry.open() as stream, Image.open(stream) as image:
            image.thumbnail((THUMBNAIL_PIXELS, THUMBNAIL_PIXELS))
            out = io.BytesIO()
            image.convert("RGB").save(out, "JPEG", quality=85)
    except Exception:  # a picture that cannot be decoded gives the contact no thumbnail
        return ""
    return "data:image/jpeg;base64," + base64.b64encode(out.getvalue()).decode("ascii")


def time_of(text: str) -> tuple[str, Any]:
    """A report time as kept: RFC 3339 UTC when readable, else as written."""
    return timeutil.normalised(text or "")


def _deleted(model: Model) -> str:
    return "Deleted" if model.deleted_state.strip().lower() == "deleted" else (model.deleted_state or "Intact")


def _flat(value: Any) -> Any:
    """A field's value as a row keeps it: texts as they are, models as their fields."""
    if isinstance(value, Model):
        return {key: _flat(item) for key, item in value.fields.items()}
    if isinstance(value, list):
        return [_flat(item) for item in value]
    return value


def message_identity(model_id: str, kind: str, thread_id: str, raw_time: str, body: str) -> str:
    return f"mobile:{model_id}" if model_id else "mobile:" + digest(kind, thread_id, raw_time, body)


def build_messages(evidence: dict[str, Any], items: list[tuple]) -> MessageRows:
    """The message store rows of messages as `ExtractionParser._message` gives
    them, with the report's `evidence` (in a worker process, or in the parse's
    own)."""
    rows = []
    for (
        model_id,
        kind,
        app,
        thread_id,
        thread_name,
        author,
        author_id,
        recipients,
        direction,
        raw_time,
        body,
        deleted,
        confidence,
        source_index,
        call,
        attachments,
        linked,
    ) in items:
        sent, sent_sort = timeutil.sent_forms(raw_time)
        message_id = message_identity(model_id, kind, thread_id, raw_time, body)
        payload: dict[str, Any] = {
            "id": message_id,
            "message_id": message_id,
            "platform": app,
            "app": app,
            "thread_id": thread_id,
            "thread_name": thread_name,
            "author": author or author_id,
            "author_id": author_id,
            "recipients": [
                {"identifier": identifier, "name": name, "owner": own} for identifier, name, own in recipients
            ],
            "sent": sent,
            "body": body,
            "artifact_type": "call" if kind == "Call" else "message",
            "source_section": kind,
            "direction": direction,
            "content_missing": kind != "Call" and not body and not attachments,
            "deleted": deleted,
            "decoding_confidence": confidence,
            "source_index": source_index,
            "model_type": kind,
            **evidence,
        }
        if sent != raw_time:
            payload["sent_raw"] = raw_time
        if call is not None:
            payload["duration"], payload["call_type"], payload["video_call"] = call
        if attachments is not None:
            payload["attachments"] = [name for name in attachments if name]
            payload.update(linked)
        rows.append(message_row(payload, sent_sort=sent_sort))
    return MessageRows(rows)


class ExtractionProfile(ProfileWriter):
    def __init__(self, store_root: Path, scope: str):
        super().__init__(store_root, "mobile_device", f"mobile-{scope}", f"mobile_device:{scope}")
        self.identifiers: list[dict[str, str]] = []
        self.device_names: list[str] = []
        self.device_ids: list[str] = []
        self.owner_ids: set[str] = set()

    def add_identifier(self, label: str, value: str, kind: str, source: str) -> None:
        value = value.strip()
        if not meaningful(value) or any(row["value"] == value and row["type"] == kind for row in self.identifiers):
            return
        self.identifiers.append({"label": label, "value": value, "type": kind, "source": source})
        if kind == "phone":
            self.add_value("phones", value, source, label)
        if kind in ("phone", "imsi", "imei"):
            self.owner_ids.add(self.identity(value))

    @staticmethod
    @functools.lru_cache(maxsize=1 << 14)  # the phone's parties come again and again
    def identity(value: str) -> str:
        text = value.strip().lower()
        return phone_form(text) or text

    def add_record(self, field: str, row: dict[str, Any], identity: str, moment) -> None:
        self.list_field(field).add(
            row, identity=digest(field, identity), sort_key=timeutil.sort_key(moment) if moment else ""
        )


class ExtractionParser:
    def __init__(
        self,
        report: Entry,
        files: list[Entry],
        root: str,
        store_root: Path,
        progress: Progress,
        categories: list[str] | None,
    ):
        self.report = report
        self.files = files
        self.root = root
        self.progress = progress
        self.categories = set(categories) if categories is not None else None
        self.file_name = report.name_in_return(root)
        scope = hashlib.sha256(report.display.encode("utf-8", "surrogateescape")).hexdigest()[:16]
        self.profile = ExtractionProfile(store_root, scope)
        self.label = source_label("Extraction Report", self.file_name)
        self.evidence = {
            "evidence_sources": [self.label],
            "source_locations": [{"file": self.file_name, "section": "Extraction Report"}],
        }
        self.namespace = ""
        self.extraction: dict[str, str] = {}
        self.decoded: dict[str, int] = {}
        self.not_requested: dict[str, int] = {}
        self.other_types: dict[str, int] = {}
        self.tagged_files = 0
        self.media_collections: dict[str, int] = {}
        self.media_left_out: dict[str, int] = {}  # by why: app_resource, program_file, not_extracted
        self.files_not_shown: dict[str, int] = {}  # by kind
        self.locations_without_coordinates = 0
        self.threads: dict[str, tuple[str, dict[str, str]]] = {}
        self.cut = ""  # why the report ends early, when it does
        self.warnings: list[str] = []
        self._built: BuiltApart | None = None  # the messages' rows, built while the report is read
        self.email_group: dict[str, Any] | None = None  # the e-mails' evidence group, once finished
        self._media_names: dict[str, list[str]] = {}  # the tagged media's ids by their names, lower case
        self.possible_matches = 0
        self.found_by_id_and_name = 0
        self.shared_items = 0
        self.email_attachments_no_file = 0
        self.attachments_without_file: dict[str, int] = {}  # by app
        self.link_only: dict[str, int] = {}  # by app
        # tagged file id -> (its media id, or "" for a file no section shows; its path on the phone; its file)
        self._tagged: dict[str, tuple[str, str, Entry | None]] = {}
        self._media_paths: dict[str, str] = {}  # media id -> its path on the phone, lower case
        # the phone's files by their path inside the report's archive or folder
        self._files = {entry.name.replace("\\", "/").lower(): entry for entry in files}

    def wanted(self, kind: str) -> bool:
        if self.categories is None:
            return True
        if kind == "Chat":
            return "Chat" in self.categories or "InstantMessage" in self.categories
        return kind in self.categories

    def run(self) -> dict[str, Any]:
        profile = self.profile
        try:
            total = self.report.size
            with self.report.open() as raw:
                stream = CountedStream(
                    raw,
                    lambda done: self.progress.report(
                        stage=STAGE,
                        current_path=self.report.display,
                        provider="mobile_device",
                        artifact="Extraction Report",
                        current=done,
                        total=total,
                    ),
                )
                with BuiltApart(
                    build_messages,
                    self.evidence,
                    self._take_messages,
                    size=total,
                    messages=True,
                    warn=lambda words: self.warnings.append(f"Phone extraction messages: {words}"),
                ) as self._built:
                    try:
                        self._read(stream)
                    except etree.XMLSyntaxError as error:
                        if not self.decoded and not self.tagged_files:
                            raise ValueError(f"it is not a readable extraction report: {error}") from error
                        self.cut = str(error)
            profile.add_source(self.report.display)
            return self._finish()
        except BaseException:
            profile.abort()
            raise

    def _read(self, stream) -> None:
        for part, value in read_report(stream, self.wanted):
            if part == "namespace":
                self.namespace = value
            elif part == "metadata":
                self._metadata(*value)
            elif part == "file":
                self._tagged_file(value)
            elif part == "skipped":
                self.not_requested[value] = self.not_requested.get(value, 0) + 1
            else:
                self._model(value)

    # -- metadata -------------------------------------------------------------------
    def _metadata(self, section: str, items: list[tuple[str, str]]) -> None:
        profile = self.profile
        if section == "Extraction Data":
            self.extraction.update({name: text for name, text in items if name})
            return
        if section != "Device Info":
            return
        device: dict[str, Any] = {}
        source = f"Device Info ({self.file_name})"
        for name, text in items:
            lowered = name.lower()
            if not text or not lowered.strip():
                continue
            kind = next((kind for word, kind in _IDENTIFIER_WORDS if word in lowered), "")
            if kind:
                profile.add_identifier(name, text, kind, source)
                if kind in ("device_id", "imei", "serial") and text not in profile.device_ids:
                    profile.device_ids.append(text)
                device.setdefault(kind, text)
            if any(word in lowered for word in _DEVICE_NAME_WORDS):
                if text not in profile.device_names:
                    profile.device_names.append(text)
                device.setdefault("device_name", text)
            elif any(word in lowered for word in _MODEL_WORDS):
                device.setdefault("model", text)
            elif "os" == lowered.split()[-1] or "version" in lowered:
                device.setdefault("os_version", text)
        if device:
            device["source"] = source
            profile.add_device(device)

    # -- the phone's files ---------------------------------------------------------
    def _tagged_file(self, tagged: TaggedFile) -> None:
        """A picture, video or recording copied into the extraction is a media
        item naming its archive member; one that came with an app or the
        system, or was not copied, is counted by why it is not in Media; a
        file of any other kind is counted by its kind."""
        self.tagged_files += 1
        extension = tagged.path.rsplit(".", 1)[-1].lower() if "." in tagged.path.rsplit("/", 1)[-1] else ""
        kind = media_kind(extension)
        local_path = (tagged.details.get("Local Path") or "").replace("\\", "/")
        entry = self._files.get(local_path.lower())
        name = tagged.path.rsplit("/", 1)[-1]
        if kind == "file":
            label = _FILE_KINDS.get(extension, "Other files")
            self.files_not_shown[label] = self.files_not_shown.get(label, 0) + 1
            if entry is not None and tagged.id:
                self._tagged[tagged.id] = ("", tagged.path, entry)
            return
        if self.categories is not None and MEDIA_CATEGORY not in self.categories:
            if entry is not None and tagged.id:  # still a contact's picture or an attachment's file
                self._tagged[tagged.id] = ("", tagged.path, entry)
            return
        reason = _left_out(tagged.path) or ("" if entry is not None else "not_extracted")
        if reason:
            self.media_left_out[reason] = self.media_left_out.get(reason, 0) + 1
            return
        captured, moment = time_of(tagged.times.get("CreationTime") or tagged.times.get("ModifyTime") or "")
        media_id = "mobile-media-" + digest(self.file_name, tagged.id or tagged.path)[:24]
        item = {
            "media_id": media_id,
            "store_media_id": media_id,
            "source_name": name,
            "phone_path": tagged.path,
            "size": tagged.size,
            "kind": kind,
            "collection": _COLLECTIONS[kind],
            "extension": extension,
            "deleted": "Deleted" if tagged.deleted.lower() == "deleted" else (tagged.deleted or "Intact"),
            "created": captured,
            "archive_source": entry.archive_source,
            "archive_member": entry.name if entry.archive_source else "",
            "local_path": entry.local_path,
            "url": "",
            "from_url": False,
            "hashes": {
                name: value for name, value in tagged.details.items() if name.upper() in ("MD5", "SHA1", "SHA256")
            },
        }
        if kind == "image":
            item.update(exif_facts(entry))
        self.profile.add_media(item, moment)
        self.media_collections[item["collection"]] = self.media_collections.get(item["collection"], 0) + 1
        self._media_names.setdefault(name.lower(), []).append(media_id)
        if tagged.id:
            self._tagged[tagged.id] = (media_id, tagged.path, entry)
        self._media_paths[media_id] = tagged.path.lower()

    # -- models ----------------------------------------------------------------------
    def _model(self, model: Model) -> None:
        kind = model.kind
        self.decoded[kind] = self.decoded.get(kind, 0) + 1
        if kind == "Chat":
            self._chat(model)
        elif kind in MESSAGE_KINDS:
            self._message(model, None)
        elif kind == "Contact":
            self._contact(model)
        elif kind in ("Location", "Journey"):
            self._location(model)
        elif kind == "UserAccount":
            self._user_account(model)
        elif kind == "Email":
            self._email(model)
        else:
            self._record(model)

    def _party(self, party: Model) -> tuple[str, str, bool]:
        identifier = party.text("Identifier")
        name = party.text("Name")
        own = party.text("IsPhoneOwner").lower() == "true" or (
            bool(identifier) and self.profile.identity(identifier) in self.profile.owner_ids
        )
        return identifier, name, own

    def _chat(self, chat: Model) -> None:
        thread_id = chat.text("Id", "Identifier") or chat.id
        members = {}
        for party in chat.models("Participants"):
            identifier, name, _own = self._party(party)
            if identifier or name:
                members[identifier or name] = name
        self.threads.setdefault(
            thread_id,
            (chat.text("Name") or ", ".join(name or key for key, name in members.items()) or thread_id, members),
        )
        for message in chat.models("Messages"):
            self.decoded[message.kind] = self.decoded.get(message.kind, 0) + 1
            self._message(message, chat, thread_id)

    def _message(self, model: Model, chat: Model | None, thread_id: str = "") -> None:
        kind = model.kind
        app = (
            (chat.text("Source") if chat else "")
            or model.text("Source")
            or {"SMS": "SMS", "MMS": "MMS", "Call": "Phone"}.get(kind, "")
        )
        sender = model.models("From")
        parties = model.models("Parties") + model.models("To")
        author_id, author, own = self._party(sender[0]) if sender else ("", "", False)
        recipients = []
        for party in parties:
            identifier, name, party_own = self._party(party)
            role = party.text("Role").lower()
            if role == "from" and not sender:
                author_id, author, own = identifier, name, party_own
                continue
            recipients.append((identifier, name, party_own))
        direction_text = (
            model.text("Direction") or model.text("Type")
            if kind == "Call"
            else model.text("Folder") or model.text("Direction")
        ).lower()
        if direction_text.startswith(("out", "sent")):
            direction = "outgoing"
        elif direction_text.startswith(("in", "missed", "rejected")):
            direction = "incoming"
        else:
            direction = "outgoing" if own else ("incoming" if author_id or author else "")
        other = next((row for row in recipients if not row[2]), None) if direction == "outgoing" else None
        if not thread_id:
            counterpart = (other[0] if other else "") if direction == "outgoing" else author_id
            # Messages that name no other party share one thread of the app, not one thread each.
            thread_id = f"{app}:{counterpart or UNKNOWN_PARTY}"
            self.threads.setdefault(thread_id, (counterpart or f"{app} ({UNKNOWN_PARTY})", {}))
        members = self.threads[thread_id][1] if thread_id in self.threads else {}
        for key, name in [(author_id or author, author)] + [
            (identifier or name, name) for identifier, name, _own in recipients
        ]:
            if key:
                members[key] = name or members.get(key, "")
        raw_time = model.text("TimeStamp", "StartTime", "DateSent", "DateDelivered")
        body = model.text("Body", "Text", "Subject")
        call = (
            (model.text("Duration"), model.text("Type"), model.text("VideoCall").lower() == "true")
            if kind == "Call"
            else None
        )
        attachment_models = model.models("Attachments")
        attachments = linked = None
        if attachment_models:
            attachments = [item.text("Filename", "Name") for item in attachment_models]
            linked = self._link_attachments(
                model.id, kind, app, thread_id, author or author_id, raw_time, body, attachment_models
            )
        self._built.add(
            (
                model.id,
                kind,
                app,
                thread_id,
                self.threads.get(thread_id, (thread_id,))[0],
                author,
                author_id,
                recipients,
                direction,
                raw_time,
                body,
                _deleted(model),
                model.decoding_confidence,
                model.source_index,
                call,
                attachments,
                linked,
            ),
            None,
        )

    def _take_messages(self, rows: MessageRows, _tag: None) -> None:
        self.profile.add_message_rows(rows, self.label, [self.label])

    def _link_attachments(
        self,
        model_id: str,
        kind: str,
        app: str,
        thread_id: str,
        author: str,
        raw_time: str,
        body: str,
        attachments: list[Model],
    ) -> dict[str, Any]:
        """Each attachment to its file: the tagged file the report points it to;
        else the one picture of its name whose path holds its id; else the one
        of its name alone, which is only a possible match (listed on the message
        as `possible_matches`, by name and media ids). One with no file is
        counted by why: a share or embed never had one, a link has only its
        address, and the rest were not copied into the extraction. What the
        message's payload adds is returned."""
        app_name = app or "Unknown"
        sent, moment = time_of(raw_time)
        message_id = message_identity(model_id, kind, thread_id, raw_time, body)
        files, possible = [], []
        for attachment in attachments:
            name = attachment.text("Filename", "Name")
            found, match = self._file_of(attachment, name)
            if not found:
                self._without_file(attachment, name, app_name)
                continue
            for media_id, phone_path, entry in found:
                if not media_id:
                    files.append({"name": name or phone_path.rsplit("/", 1)[-1], **_listed(phone_path, entry)})
                    continue
                if match == "name":
                    self.possible_matches += 1
                    possible.append({"name": name, "media_ids": [media_id]})
                self.profile.add_media_association(
                    {
                        "id": f"{media_id}|{message_id}",
                        "media_id": media_id,
                        "association_type": "message",
                        "confidence": "possible match" if match == "name" else "linked",
                        "match": match,
                        "message_id": message_id,
                        "thread_id": thread_id,
                        "thread_name": self.threads.get(thread_id, (thread_id,))[0],
                        "sent": sent,
                        "author": author,
                        "source": self.label,
                    },
                    moment,
                )
        linked: dict[str, Any] = {}
        if files:
            linked["attachment_files"] = files
        if possible:
            linked["possible_matches"] = possible
        return linked

    def _file_of(self, attachment: Model, name: str) -> tuple[list[tuple[str, str, Entry | None]], str]:
        """The tagged files of an attachment and how they were found: "file id",
        "attachment id and name" or "name" (a possible match); none found is []."""
        found = [self._tagged[target] for target in attachment.file_targets if target in self._tagged]
        if found or not name:
            return found, "file id"
        named = self._media_names.get(name.lower(), [])
        key = attachment.text("Identifier", "AttachmentId", "Id") or attachment.id
        by_id = [media_id for media_id in named if len(key) >= 6 and key.lower() in self._media_paths[media_id]]
        if len(by_id) == 1:
            self.found_by_id_and_name += 1
            return [(by_id[0], "", None)], "attachment id and name"
        if len(named) == 1:
            return [(named[0], "", None)], "name"
        return [], ""

    def _without_file(self, attachment: Model, name: str, app: str) -> None:
        content = " ".join((attachment.text("ContentType", "MimeType"), attachment.text("Type", "Kind"))).lower()
        url = attachment.text("URL", "Url", "Link")
        if any(word in content for word in _SHARED_WORDS):
            self.shared_items += 1
        elif url and not name:
            self.link_only[app] = self.link_only.get(app, 0) + 1
        else:
            self.attachments_without_file[app] = self.attachments_without_file.get(app, 0) + 1

    def _email(self, model: Model) -> None:
        """An e-mail of the phone into the profile's e-mail store, with its
        attachments' files where the extraction holds them."""

        def address(party: Model) -> str:
            identifier, name, _own = self._party(party)
            return f"{name} <{identifier}>" if name and identifier and name != identifier else identifier or name

        senders = [address(party) for party in model.models("From")]
        to = [address(party) for party in model.models("To")]
        copies = [address(party) for party in model.models("Cc") + model.models("Bcc")]
        raw_time = model.text("TimeStamp", "DateSent", "DateReceived")
        date_utc, moment = time_of(raw_time)
        body = model.text("Body", "Content", "Snippet")
        html_body = body if _HTML.search(body) else None
        content = plain_text(body) if html_body is not None else body
        all_emails = []
        for text in senders + to + copies:
            for found in _EMAIL.findall(text):
                if found.lower() not in {held.lower() for held in all_emails}:
                    all_emails.append(found)
        domains = list(dict.fromkeys(found.rsplit("@", 1)[1].lower() for found in all_emails))
        attachments = []
        for attachment in model.models("Attachments"):
            name = attachment.text("Filename", "Name")
            files, match = self._file_of(attachment, name)
            item: dict[str, Any] = {
                "name": name,
                "content_type": attachment.text("ContentType", "MimeType"),
                "size": attachment.text("Size"),
            }
            if files:
                media_id, phone_path, entry = files[0]
                item.update({"media_id": media_id} if media_id else _listed(phone_path, entry))
                item["match"] = match
            else:
                self.email_attachments_no_file += 1
            attachments.append(item)
        folder = model.text("Folder")
        details = "; ".join(
            part
            for part in (
                f"Cc: {', '.join(copies)}" if copies else "",
                f"Folder: {folder}" if folder else "",
                f"Attachments: {', '.join(item['name'] or item['content_type'] for item in attachments)}"
                if attachments
                else "",
            )
            if part
        )
        email_id = f"mobile:{model.id}" if model.id else "mobile:" + digest("Email", raw_time, *senders, body[:200])
        payload = {
            "id": email_id,
            "entry_type": "message",
            "source_name": self.report.base_name,
            "source_file": self.report.display,
            "source_row": model.id,
            "date_raw": raw_time,
            "date_utc": date_utc if moment else "",
            "from": ", ".join(senders),
            "to": ", ".join(to),
            "subject": model.text("Subject"),
            "details": details,
            "content_text": " ".join(content.split())[:CONTENT_TEXT_CAP],
            "all_emails": all_emails,
            "domains": domains,
            "all_ips": [],
            "public_ips": [],
            "private_other_ips": [],
            "message_id": model.text("MessageId", "Identifier"),
            "labels": [folder] if folder else [],
            "attachments": attachments,
            "has_html_body": html_body is not None,
            "truncated": False,
            "app": model.text("Source", "Account"),
            "deleted": _deleted(model),
            "decoding_confidence": model.decoding_confidence,
            "source": self.label,
        }
        self.profile.add_email(payload, date_utc=timeutil.sort_key(moment) if moment else "", html_body=html_body)

    def _contact(self, model: Model) -> None:
        row: dict[str, Any] = {
            "display_name": model.text("Name"),
            "first_name": model.text("FirstName"),
            "last_name": model.text("LastName"),
            "organization": "",
            "phones": [],
            "emails": [],
            "addresses": [],
            "user_ids": [],
            "source_db": model.text("Source"),
            "thumbnail_data_url": "",
            "deleted": _deleted(model),
            "decoding_confidence": model.decoding_confidence,
            "source": self.label,
        }
        row["thumbnail_data_url"] = self._thumbnail(model)
        row["modified"] = time_of(model.text("TimeModified"))[0]
        row["created"] = time_of(model.text("TimeCreated"))[0]
        organizations = [item.text("Name") for item in model.models("Organizations")]
        row["organization"] = next((name for name in organizations if name), model.text("Organization", "Company"))
        for entry in model.models("Entries") + model.models("Addresses"):
            target = {
                "PhoneNumber": "phones",
                "EmailAddress": "emails",
                "UserID": "user_ids",
                "StreetAddress": "addresses",
            }.get(entry.kind)
            if target is None:
                continue
            value = entry.text("Value") or ", ".join(
                part
                for part in (
                    entry.text(name) for name in ("Street1", "Street2", "City", "State", "PostalCode", "Country")
                )
                if part
            )
            if value:
                row[target].append(
                    {
                        "label": entry.text("Category", "Domain"),
                        "value": value,
                        "source_db": row["source_db"],
                        "source_table": "Contact",
                        "source_column": "Entries",
                        "source_row_id": model.id,
                    }
                )
        self.profile.add_record("mobile_address_book", row, model.id or to_json(row), None)

    def _thumbnail(self, contact: Model) -> str:
        """The contact's picture: the first picture of the extraction the report
        points the contact, or one of its photos, to."""
        targets = contact.file_targets + [
            target for photo in contact.models("Photos") + contact.models("Photo") for target in photo.file_targets
        ]
        for target in targets:
            _media_id, phone_path, entry = self._tagged.get(target, ("", "", None))
            if entry is not None and media_kind(entry.extension) == "image":
                found = thumbnail_data_url(entry)
                if found:
                    return found
        return ""

    def _user_account(self, model: Model) -> None:
        source = f"User account ({self.file_name})"
        for key, kind in (("Username", "usernames"), ("Name", "names")):
            if model.text(key):
                self.profile.add_value(kind, model.text(key), source, model.text("ServiceType", "Source"))
        for entry in model.models("Entries"):
            value = entry.text("Value")
            if entry.kind == "EmailAddress":
                self.profile.add_value("emails", value, source, model.text("ServiceType", "Source"))
            elif entry.kind == "PhoneNumber":
                self.profile.add_value("phones", value, source, model.text("ServiceType", "Source"))
                if value:
                    self.profile.owner_ids.add(self.profile.identity(value))

    def _location(self, model: Model) -> None:
        points = (
            [model]
            if model.kind == "Location"
            else (model.models("FromPoint") + model.models("WayPoints") + model.models("ToPoint"))
        )
        for index, point in enumerate(points):
            position = (point.models("Position") or [None])[0]
            latitude = position.text("Latitude") if position else point.text("Latitude")
            longitude = position.text("Longitude") if position else point.text("Longitude")
            raw_time = point.text("TimeStamp") or model.text("StartTime", "TimeStamp")
            time_text, moment = time_of(raw_time)
            rating = self._rating(point, model, bool(latitude and longitude), bool(raw_time))
            if not (latitude and longitude):
                self.locations_without_coordinates += 1
            row = {
                "label": point.text("Name") or model.text("Name") or point.kind,
                "date_time": time_text,
                "latitude": latitude,
                "longitude": longitude,
                "radius_meters": point.text("Precision"),
                "source_type": point.text("Type", "Category") or model.kind,
                "app": model.text("Source"),
                "description": point.text("Description"),
                "address": point.text("Address"),
                "rating": rating,
                "rating_explanation": RATINGS[rating],
                "source_db": self.file_name,
                "source_table": model.kind,
                "source_row_id": model.id or point.id,
                "source_columns": {
                    "timestamp": "TimeStamp",
                    "latitude": "Position.Latitude",
                    "longitude": "Position.Longitude",
                    "radius": "Precision",
                },
                "deleted": _deleted(model),
                "decoding_confidence": model.decoding_confidence,
                "source": self.label,
            }
            if time_text != raw_time:
                row["time_raw"] = raw_time
            self.profile.add_record("location_records", row, f"{model.id}|{index}|{to_json(row)}", moment)

    @staticmethod
    def _rating(point: Model, model: Model, placed: bool, timed: bool) -> str:
        words = " ".join(
            (
                point.text("Type"),
                point.text("Category"),
                model.text("Type"),
                model.text("Category"),
                model.kind if model.kind == "Journey" else "",
            )
        ).lower()
        if any(word in words for word in _TERRIBLE_WORDS):
            return "Terrible"
        if model.kind == "Journey" or any(word in words for word in _POOR_WORDS):
            return "Poor"
        if any(word in words for word in _OK_WORDS) or not timed:
            return "OK"
        if placed and point.text("Precision"):
            return "Most Reliable"
        return "Reasonable"

    def _record(self, model: Model) -> None:
        group = groups.GROUP_OF_KIND.get(model.kind, "ufdr_other_records")
        row: dict[str, Any] = {}
        moment = None
        for column in groups.GROUP_COLUMNS[group]:
            value = ""
            for name in groups.fields_of(column):
                text = model.text(name)
                if text:
                    value = text
                    break
            if column in groups.TIME_COLUMNS and value:
                value, when = time_of(value)
                moment = moment or (when if column == "time" else None)
            row[column] = value
        if group == "ufdr_other_records":
            self.other_types[model.kind] = self.other_types.get(model.kind, 0) + 1
            row["record_type"] = model.kind
            row["details"] = {name: _flat(value) for name, value in model.fields.items() if value not in ("", [], None)}
        row.update(
            {
                "deleted": _deleted(model),
                "decoding_confidence": model.decoding_confidence,
                "model_type": model.kind,
                "model_id": model.id,
                "source": self.label,
            }
        )
        self.profile.add_record(group, row, model.id or to_json(row), moment)

    # -- completion ------------------------------------------------------------------
    def _finish(self) -> dict[str, Any]:
        profile = self.profile
        for thread_id, (name, members) in self.threads.items():
            profile.add_thread(
                thread_id, name, [{"label": label or key, "identifier": key} for key, label in members.items()]
            )
        profile_id = next(iter(profile.device_ids), "") or profile.name_hint.removeprefix("mobile-")
        entry: dict[str, Any] = {
            "provider": "mobile_device",
            "profile_id": profile_id,
            "key": f"mobile_device:{profile_id}",
        }
        self.email_group = profile.email_group(mobile_device_ids=profile.device_ids)
        profile.finish_entry(
            entry, message_store="communication_message_store", message_sample="messages", media_sample="media_index"
        )
        entry["mobile_device_ids"] = profile.device_ids
        entry["device_names"] = profile.device_names
        entry["identifiers"] = profile.identifiers
        entry["names"] = profile.values["names"]
        entry["usernames"] = profile.values["usernames"]
        entry["emails"] = profile.values["emails"]
        entry["phones"] = profile.values["phones"]
        entry["display_name"] = next(iter(profile.device_names), "") or profile_id
        entry.setdefault("mobile_address_book", [])
        entry.setdefault("location_records", [])
        entry["mobile_device_extraction"] = {
            "report": self.file_name,
            "namespace": self.namespace,
            "extraction": self.extraction,
            "coverage": {
                "records_decoded": sum(self.decoded.values()),
                "records_by_kind": dict(sorted(self.decoded.items())),
                "not_requested": dict(sorted(self.not_requested.items())),
                "other_record_types": dict(sorted(self.other_types.items())),
                "tagged_files": self.tagged_files,
                "media_requested": self.categories is None or MEDIA_CATEGORY in self.categories,
                "media_collections": dict(sorted(self.media_collections.items())),
                "media_left_out": dict(sorted(self.media_left_out.items())),
                "files_not_shown": dict(sorted(self.files_not_shown.items())),
                "locations_without_coordinates": self.locations_without_coordinates,
                "attachments_possible_matches": self.possible_matches,
                "attachments_found_by_id_and_name": self.found_by_id_and_name,
                "attachments_shared_items": self.shared_items,
                "email_attachments_no_file": self.email_attachments_no_file,
                "attachments_link_only": sum(self.link_only.values()),
                "attachments_link_only_by_app": dict(sorted(self.link_only.items())),
                "attachments_not_extracted": sum(self.attachments_without_file.values()),
                "attachments_not_extracted_by_app": dict(sorted(self.attachments_without_file.items())),
            },
        }
        return entry


def parse_extraction(
    report: Entry, files: list[Entry], root: str, store_root: Path, progress: Progress, categories: list[str] | None
) -> tuple[dict[str, Any] | None, dict[str, Any] | None, str, list[str]]:
    """The profile of one report, its e-mail evidence group (None without
    e-mails), why it was not read whole ("" when it was) and the reading's
    warnings."""
    parser = ExtractionParser(report, files, root, store_root, progress, categories)
    try:
        profile = parser.run()
    except (StoreError, sqlite3.Error):
        raise
    except Exception as error:  # a report that cannot be read costs that report, not the parse
        return None, None, f"cannot be read: {error_text(error)}", parser.warnings
    if parser.cut:
        return (
            profile,
            parser.email_group,
            f"read only in part: the report cannot be read past this point ({parser.cut}); "
            f"the {sum(parser.decoded.values())} record(s) before it were kept",
            parser.warnings,
        )
    return profile, parser.email_group, "", parser.warnings
