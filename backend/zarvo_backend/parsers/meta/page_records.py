"""The records of one page of a Meta return, each routed to the account the page is about, and the readers of
its sections."""

from __future__ import annotations

import re
import sqlite3
from typing import TYPE_CHECKING, Any, Callable, Container

from ... import timeutil
from ...htmlrecords import Record, label_key
from ...inputs import Entry, error_text
from ...profile import phone_form, split_ip_port
from ...stores import StoreError, source_label
from . import sections
from .account import Account, digest, meaningful, snake
from .messages import (
    MEDIA_PARTS,
    MEDIA_REFERENCES,
    MESSAGE_LABELS,
    TIME_LABELS,
    BuiltMessages,
    MessageContext,
    build_messages,
    finish_message,
    message_identity,
    message_payload,
    split_people,
)

if TYPE_CHECKING:
    from .parser import MetaReturnParser

_ID_NOTE = re.compile(r"\((?:instagram|facebook|threads|whatsapp)?\s*:?\s*(\d+)\)\s*$", re.IGNORECASE)
_LOOKS_IP = re.compile(
    r"^(\d{1,3}(?:\.\d{1,3}){3}(?::\d{1,5})?|\[?[0-9a-fA-F]{0,4}(?::[0-9a-fA-F]{0,4}){2,}[0-9a-fA-F.]*\]?(?::\d+)?)$"
)


def member_of(person: str) -> dict[str, str]:
    match = _ID_NOTE.search(person)
    return {
        "label": person[: match.start()].strip() if match else person,
        "identifier": match.group(1) if match else "",
    }


class PageHandler:
    """Routes the records of one page to the account the page is about."""

    def __init__(self, parser: MetaReturnParser, page: Entry):
        self.parser = parser
        self.page = page
        self.file = parser.relative_name(page)
        self.section_title = ""
        self.section_key = ""
        self._reader: _SectionReader | None = None
        self.request: dict[str, str] = {}
        self._account: Account | None = None
        self._last_key = ""
        self._run = 0
        self._thread: tuple[Record | None, list[str]] = (None, [])
        self._batch: tuple[MessageContext, tuple[str, ...], list[Record]] | None = None
        self._evidence_for: tuple[str, dict[str, Any]] = ("", {})
        self.records = 0  # records handed over so far, to tell a page read in part from one not read
        self.left_out = 0  # records that could not be read, and why the first could not
        self.first_left_out = ""

    # -- the account ----------------------------------------------------------
    @property
    def provider(self) -> str:
        """The table key of the page's account, once the page has named it."""
        if self._account is not None:
            return self._account.provider
        return "whatsapp" if self.request.get("service", "").lower() == "whatsapp" else "meta"

    @property
    def account(self) -> Account:
        if self._account is None:
            service = self.request.get("service", "")
            target = self.request.get("target", "") or self.request.get("account_identifier", "") or self.file
            account = self.parser.account(service, target)
            for key, value in self.request.items():
                account.request.setdefault(key, value)
            account.add_page(self.file, self.page.display)
            self._account = account
            self.parser.page_accounts[id(self.page)] = account
        return self._account

    def evidence(self) -> dict[str, Any]:
        """The provenance members of a row of the current section. The lists are
        shared by the section's rows, which only ever serialise them."""
        if self._evidence_for[0] != self.section_title:
            label = source_label(self.section_title, self.file)
            self._evidence_for = (
                self.section_title,
                {
                    "evidence_sources": [label],
                    "source_locations": [{"file": self.file, "section": self.section_title}],
                    "source_presence": {"present_in": [label], "missing_from": []},
                },
            )
        return self._evidence_for[1]

    # -- handler interface ----------------------------------------------------
    def section(self, title: str) -> None:
        self.section_title = title
        self.section_key = label_key(title)
        self._reader = _reader_of(self.section_key)

    def record(self, section: str, path: tuple[str, ...], record: Record, ancestors: list[Record]) -> bool:
        self.records += 1
        try:
            return self._route(path, record, ancestors)
        except (StoreError, sqlite3.Error):
            raise
        except Exception as error:  # one record that cannot be read costs that record, not the page
            if not self.left_out:
                self.first_left_out = f"{self.section_title or 'the page'}: {error_text(error)}"
            self.left_out += 1
            return True

    def _route(self, path: tuple[str, ...], record: Record, ancestors: list[Record]) -> bool:
        if path and label_key(path[-1]) in sections.NESTED_PARTS:
            return False
        if self._reader is not None:
            return self._reader(self, self.section_key, path, record, ancestors)
        if self.section_key:
            self._evidence(record)
        return True

    def _request(self, record: Record) -> None:
        for _k, label, value in record.fields:
            if isinstance(value, str) and meaningful(value):
                self.request.setdefault(snake(label), value)
        if self._account is not None:
            for name, value in self.request.items():
                self._account.request.setdefault(name, value)

    # -- helpers --------------------------------------------------------------
    def _plain(self, record: Record) -> dict[str, Any]:
        plain: dict[str, Any] = {}
        for _key, label, value in record.fields:
            if isinstance(value, str) and meaningful(value):
                plain.setdefault(snake(label), value)
        plain["source"] = source_label(self.section_title, self.file)
        return plain

    def _time(self, record: Record) -> tuple[str, Any]:
        raw = record.text(*TIME_LABELS)
        return timeutil.normalised(raw) if raw else ("", None)

    def _media_refs(self, record: Record) -> list[tuple[Entry | None, str, str]]:
        """(entry, url, mime) of each media file a record or its attachments name."""
        found: list[tuple[Entry | None, str, str]] = []
        if not record.links and not record.has(*MEDIA_PARTS, *MEDIA_REFERENCES):
            return found
        seen: set[str] = set()
        parts = [record, *record.records(*MEDIA_PARTS)]
        for part in parts:
            mime = part.text("type", "mime type", "content type")
            references = part.texts(*MEDIA_REFERENCES) + part.links
            for reference in references:
                for line in reference.split("\n"):
                    line = line.strip()
                    if not line or line in seen:
                        continue
                    seen.add(line)
                    entry = self.parser.resolve_media(self.page, line)
                    if entry is not None:
                        found.append((entry, "", mime))
                    elif re.match(r"^https?://", line, re.IGNORECASE):
                        found.append((None, line, mime))
        return found

    # -- messages ---------------------------------------------------------------
    def _message_section(self, record: Record, ancestors: list[Record], artifact_type: str) -> bool:
        if record.has(*MESSAGE_LABELS):
            thread = next(
                (
                    outer
                    for outer in reversed(ancestors)
                    if outer.has("thread id", "thread", "participants", "thread name")
                ),
                None,
            )
            self._message(record, thread, artifact_type)
            return True
        if record.has("thread id", "participants", "thread name", "current participants"):
            thread_id = record.text("thread id", "thread")
            if thread_id:
                people = split_people(record.text("participants", "current participants"))
                self.account.add_thread(
                    f"{self.account.service}:{thread_id}",
                    record.text("thread name", "title") or thread_id,
                    [member_of(person) for person in people],
                )
            return True
        return True

    def _message(
        self,
        record: Record,
        thread: Record | None,
        artifact_type: str,
        *,
        category: str = "",
        thread_id: str = "",
        body: str | None = None,
    ) -> None:
        account = self.account
        context = self._message_context(artifact_type, thread)
        payload, raw_thread, author, moment = message_payload(context, record, category, thread_id, body)
        sent, thread_id, thread_name = payload["sent"], payload["thread_id"], payload["thread_name"]
        media_refs = self._media_refs(record)
        identity, explicit = message_identity(
            context, record, payload, raw_thread, [ref[0].name if ref[0] else ref[1] for ref in media_refs]
        )
        if not explicit:
            # The same text sent twice in the same second is two messages: count
            # repeats that follow one another. A copy of the thread in another
            # file repeats the same run, so its messages meet their twins.
            if identity == self._last_key:
                self._run += 1
            else:
                self._last_key, self._run = identity, 0
            if self._run:
                identity = f"{identity}-{self._run}"
        message_id = f"{account.provider}:{context.platform.lower()}:{identity}"
        media_list = []
        for entry, url, mime in media_refs:
            item = self.parser.media_item(account, entry, url, "Messages", mime)
            item.update({"sent": sent, "thread_id": thread_id, "thread_name": thread_name, "author": author})
            account.add_media(item, moment)
            account.add_media_association(
                {
                    "id": f"{item['media_id']}|{message_id}",
                    "media_id": item["media_id"],
                    "association_type": "message",
                    "confidence": "linked",
                    "message_id": message_id,
                    "thread_id": thread_id,
                    "thread_name": thread_name,
                    "sent": sent,
                    "author": author,
                    "source": source_label(self.section_title, self.file),
                },
                moment,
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
                        "url",
                        "kind",
                        "extension",
                    )
                    if item.get(key) != ""
                }
            )
        finish_message(payload, message_id, bool(media_refs), account.direction_of(author), media_list)
        account.add_message(payload)
        sender_ip = record.text("sender ip")
        if sender_ip:
            ip, port = split_ip_port(sender_ip)
            row = {
                "ip": ip,
                "time": sent,
                "type": self.section_title,
                "source": self.section_title,
                "source_detail": self.file,
                "platform": context.platform,
                "message_id": message_id,
                **self.evidence(),
            }
            port = record.text("sender port") or port
            if port:
                row["port"] = port
            account.add_ip_log(row, kind="message", source=self.section_title, source_detail=self.file, moment=moment)

    def _message_context(self, artifact_type: str, thread: Record | None) -> MessageContext:
        """What `message_payload` needs of the account and the page; a thread's
        participants are read once while its messages come."""
        account = self.account
        if thread is None:
            people = None
        elif self._thread[0] is thread:
            people = self._thread[1]
        else:
            people = split_people(thread.text("participants", "current participants"))
            self._thread = (thread, people)
        return MessageContext(
            platform=account.service,
            provider=account.provider,
            default_author=account.own_author,
            own=frozenset(account.own_tokens()),
            section=self.section_title,
            evidence=self.evidence(),
            artifact_type=artifact_type,
            thread=thread,
            people=people,
        )

    # -- messages built in worker processes (see htmlrecords.Handler) -------------
    def builder(self, section: str, path: tuple[str, ...], ancestors: list[Record]):
        """Messages of a messages section, once the page's account is known,
        are built by `build_messages`; the rest is read here."""
        if (
            self._account is None
            or self.section_key not in sections.MESSAGES
            or (path and label_key(path[-1]) in sections.NESTED_PARTS)
        ):
            return None
        thread = next(
            (outer for outer in reversed(ancestors) if outer.has("thread id", "thread", "participants", "thread name")),
            None,
        )
        # Not `_message_context`: the thread's participants are kept for the
        # messages that follow only once one of them is taken.
        people = None
        if thread is not None:
            people = (
                self._thread[1]
                if self._thread[0] is thread
                else split_people(thread.text("participants", "current participants"))
            )
        account = self._account
        context = MessageContext(
            platform=account.service,
            provider=account.provider,
            default_author=account.own_author,
            own=frozenset(account.own_tokens()),
            section=self.section_title,
            evidence=self.evidence(),
            artifact_type=sections.MESSAGES[self.section_key],
            thread=thread,
            people=people,
        )
        self._batch = (context, path, ancestors)
        return build_messages, context

    def take(self, built: BuiltMessages, start: int, end: int, kept: dict[int, Record]) -> None:
        """Messages `build_messages` built, in page order. Only one given with
        its record can repeat the message before it: the others were told
        apart from the one before them where they were built, and those
        before one given with its record all have a stated id."""
        context, path, ancestors = self._batch
        if context.thread is not None and self._thread[0] is not context.thread:
            self._thread = (context.thread, context.people)
        sources = context.evidence["evidence_sources"]
        first = start
        for index, record in kept.items():
            index += start
            if built.stated[index] or built.identity(index) != self._last_key:
                continue
            # It repeats the message before it, which this process reads:
            # its number in the run is known only here.
            self._store_rows(built, first, index, sources)
            self.record(self.section_title, path, record, ancestors)
            first = index + 1
        self._store_rows(built, first, end, sources)

    def _store_rows(self, built: BuiltMessages, start: int, end: int, sources: list[str]) -> None:
        """The built messages from `start` to `end`; the last that names no id is the one later ones may repeat."""
        if start >= end:
            return
        rows = built.rows.part(start, end)
        self.records += len(rows)
        self._account.add_message_rows(rows, sources[0], sources)
        for index in range(end - 1, start - 1, -1):
            if not built.stated[index]:
                self._last_key, self._run = built.identity(index), 0
                break

    def _call_record(self, record: Record) -> None:
        account = self.account
        caller = record.text("caller", "call creator", "from", "author", "initiator")
        receivers = split_people(record.text("receivers", "recipients", "to", "participants"))
        sent, moment = self._time(record)
        raw_thread = record.text("thread id")
        missed_text = record.text("missed").lower()
        answered = record.text("answered").lower()
        missed = "true" if missed_text in ("true", "yes") or answered in ("false", "no") else "false"
        call_type = record.text("call type", "type").lower() or "audio"
        payload: dict[str, Any] = {
            "platform": account.service,
            "thread_id": f"{account.service}:{raw_thread}" if raw_thread else "",
            "thread_name": raw_thread,
            "author": caller,
            "sent": sent,
            "body": "Call Record",
            "artifact_type": "call",
            "category": "Calls",
            "source_section": self.section_title,
            "participants": receivers,
            "duration": record.text("duration", "call duration") or "0",
            "missed": missed,
            "call_type": call_type,
            "raw_fields": record.as_dict(),
            "content_missing": False,
            **self.evidence(),
        }
        explicit = record.text("call id", "id")
        identity = explicit or digest(
            account.service, raw_thread, caller, sent, payload["duration"], call_type, *receivers
        )
        payload["id"] = payload["message_id"] = f"{account.provider}:{account.service.lower()}:call:{identity}"
        direction = account.direction_of(caller)
        if direction:
            payload["direction"] = direction
        account.add_message(payload)

    def _comment(self, record: Record) -> None:
        post = record.text("post", "media id", "post id", "parent")
        self._message(
            record, None, "comment", category="Comments", thread_id=f"comments:{post}" if post else "comments"
        )

    def _like(self, record: Record, artifact_type: str) -> None:
        """A like is a message of its own: the account (or the liker named) liked
        the post, comment or media the record names."""
        liked = record.text("post", "comment", "media", "media id", "url", "title", "caption", "text", "owner")
        self._message(
            record,
            None,
            artifact_type,
            category="Comment Likes" if artifact_type == "comment_like" else "Likes",
            thread_id="likes",
            body=f"Liked {liked}" if liked else "Liked a post",
        )

    # -- other lists ------------------------------------------------------------
    def _ip_record(self, record: Record, kind: str) -> None:
        address = record.text("ip address", "ip", "ip addresses", "sender ip", "last ip", "address")
        if not address or not _LOOKS_IP.match(address.strip()):
            self._evidence(record)
            return
        ip, port = split_ip_port(address)
        port = record.text("port", "sender port") or port
        time_text, moment = self._time(record)
        source = self.section_title
        row = {
            "ip": ip,
            "port": port,
            "time": time_text,
            "type": source,
            "source": source,
            "source_detail": self.file,
            "action": record.text("action", "activity", "event"),
            "platform": self.account.service,
            "raw_fields": record.as_dict(),
            **self.evidence(),
        }
        if port == "":
            del row["port"]
        self.account.add_ip_log(row, kind=kind, source=source, source_detail=self.file, moment=moment)

    def _relationship(self, record: Record, kind: str) -> None:
        person = record.text(
            "name", "username", "user", "person", "friend", "follower", "blocked user", "account"
        ) or next((v for _k, _l, v in record.fields if isinstance(v, str) and v), "")
        match = _ID_NOTE.search(person)
        person_id = record.text("id", "user id", "instagram id", "facebook id") or (match.group(1) if match else "")
        time_text, moment = self._time(record)
        payload = {
            "kind": kind,
            "person": person,
            "person_id": person_id,
            "time": time_text,
            "platform": self.account.service,
            "source": source_label(self.section_title, self.file),
            "raw_fields": record.as_dict(),
            **self.evidence(),
        }
        self.account.list_field("meta_relationships").add(
            payload,
            identity=digest(kind, person, person_id, time_text),
            sort_key=timeutil.iso_utc(moment) if moment else "",
        )

    def _activity(self, record: Record, section_key: str) -> None:
        list_key = sections.ACTIVITY[section_key]
        dates, first_moment = [], None
        for _k, label, value in record.fields:
            if isinstance(value, str) and label_key(label) in TIME_LABELS:
                text, moment = timeutil.normalised(value)
                dates.append(text)
                first_moment = first_moment or moment
        value = record.text("search", "query", "text", "title", "caption", "value", "name", "url", "media id") or next(
            (v for _k, _l, v in record.fields if isinstance(v, str) and v and v not in dates), ""
        )
        row: dict[str, Any] = {
            "value": value,
            "dates": dates,
            "types": [],
            "platform": self.account.service,
            "raw_fields": record.as_dict(),
            **self.evidence(),
        }
        if first_moment:
            row["time"] = timeutil.iso_utc(first_moment)
        collection = sections.MEDIA_COLLECTIONS.get(section_key)
        refs = self._media_refs(record) if collection else []
        if refs and self.account.media_scope == "all":
            media_ids = []
            for entry, url, mime in refs:
                item = self.parser.media_item(self.account, entry, url, collection, mime)
                if dates:
                    item["date_taken"] = dates[0]
                self.account.add_media(item, first_moment)
                media_ids.append(item["media_id"])
            row["media_id"] = media_ids[0]
            row["media_ids"] = media_ids
        self.account.list_field("activity_aggregates").add(
            row,
            bucket=list_key,
            identity=digest(list_key, value, *dates),
            sort_key=timeutil.iso_utc(first_moment) if first_moment else "",
        )

    def _machine(self, record: Record) -> None:
        cookie = record.text("cookie", "id", "machine id", "datr")
        seen = []
        for text in record.texts("seen", "time", "last seen"):
            seen.extend(timeutil.normalised(line)[0] for line in text.split("\n") if line.strip())
        machine: dict[str, Any] = {
            "cookie": cookie,
            "user": record.text("user", "username", "account"),
            "seen": seen,
            "source": source_label(self.section_title, self.file),
        }
        first_seen = record.text("first seen", "created")
        if first_seen:
            machine["first_seen"] = timeutil.normalised(first_seen)[0]
        if cookie:
            self.account.machines.append(machine)

    def _last_location(self, record: Record) -> None:
        def number(text: str) -> float | None:
            try:
                return float(text)
            except ValueError:
                return None

        time_text, _moment = self._time(record)
        location: dict[str, Any] = {
            "label": "Last Location",
            "time": time_text,
            "latitude": number(record.text("latitude", "lat")),
            "longitude": number(record.text("longitude", "long", "lng")),
            "source_path": self.file,
        }
        accuracy = record.text("accuracy", "radius")
        if accuracy:
            location["accuracy"] = accuracy
        self.account.last_location = location

    def _connection(self, record: Record) -> None:
        names = {
            "service start": "service_start",
            "device type": "device_type",
            "app version": "app_version",
            "device os build number": "device_os_build",
            "connection state": "connection_state",
            "last seen": "last_seen",
            "last ip": "last_ip",
        }
        for key, _label, value in record.fields:
            if key in names and isinstance(value, str) and meaningful(value):
                self.account.connection.setdefault(names[key], value)
        if record.text("last ip"):
            time_text, moment = timeutil.normalised(record.text("last seen"))
            self._stated_ip(record.text("last ip"), time_text, moment, "Connection Info", "connection")

    def _address_book(self, record: Record) -> None:
        """The symmetric contacts (each has the other's number) and the asymmetric
        ones (only the account has theirs), one number a line under a "Total" line."""
        for key, _label, value in record.fields:
            if "symmetric" not in key or not isinstance(value, str):
                continue
            label = "Asymmetric contact" if "asymmetric" in key else "Symmetric contact"
            for line in value.split("\n"):
                line = line.strip()
                if line and not line.lower().startswith("total"):
                    self.account.add_contact(line, label, self.file, self.section_title)

    def _group(self, record: Record, path: tuple[str, ...]) -> None:
        """A group the account owns or takes part in: a thread of the message store
        with its members, and a row of the account's groups with its creation and subject."""
        group_id = record.text("id", "group id")
        if not group_id:
            return
        subject = record.text("subject", "group subject", "name")
        created, _moment = timeutil.normalised(record.text("creation", "created", "creation time"))
        members = split_people(record.text("participants", "members", "group participants"))
        size = record.text("size", "group size", "member count")
        kind = path[-1] if path else self.section_title
        self.account.add_thread(
            f"WhatsApp:group:{group_id}",
            subject or group_id,
            [{"label": person, "identifier": phone_form(person)} for person in members],
            int(size) if size.isdigit() else None,
        )
        self.account.groups.append(
            {
                "id": group_id,
                "subject": subject,
                "creation": created,
                "size": size,
                "members": members,
                "kind": kind,
                "raw_fields": record.as_dict(),
                "source": source_label(self.section_title, self.file),
            }
        )

    def _client(self, record: Record, kind: str) -> None:
        """A WhatsApp Web session or a push registration: a device of the account."""
        device = self._plain(record)
        if len(device) <= 1:
            return
        device["device_type"] = kind
        token = record.text("push token", "token", "apns token", "fcm token", "voip token")
        if token:
            device["push_token"] = token
        self.account.add_device(device)

    def _note(self, record: Record) -> None:
        text = record.text("text", "note", "body")
        if not meaningful(text):
            return
        self.account.notes.append(
            {
                "date_created": timeutil.normalised(record.text("date created", "created", "time"))[0],
                "text": text,
                "audience": record.text("audience"),
                "note_style": record.text("note style", "style"),
            }
        )

    def _linked(self, record: Record) -> None:
        service = record.text("service", "type", "platform")
        identifier = record.text("identifier", "account", "id", "username", "value")
        if meaningful(identifier) or meaningful(service):
            self.account.linked_accounts.append(
                {
                    "service": service,
                    "identifier": identifier,
                    "time": timeutil.normalised(record.text("linked date", "time", "date"))[0],
                }
            )

    def _profile_picture(self, record: Record) -> None:
        refs = self._media_refs(record)
        if not refs:
            self._facts(record)
            return
        entry, url, mime = refs[0]
        item = self.parser.media_item(self.account, entry, url, "Profile Pictures", mime or "image/jpeg")
        time_text, moment = self._time(record)
        if time_text:
            item["date_taken"] = time_text
        picture = {
            key: item[key]
            for key in ("media_id", "source_name", "archive_source", "archive_member", "local_path", "url", "extension")
            if item.get(key)
        }
        picture["type"] = mime or "image/jpeg"
        self.account.facts.setdefault("profile_picture", picture)
        if self.account.media_scope == "all":
            self.account.add_media(item, moment)

    def _change(self, record: Record, change_type: str, identity_change: bool) -> None:
        time_text, _moment = self._time(record)
        if identity_change:
            self.account.identity_changes.append(
                {
                    "change_type": change_type,
                    "old_value": record.text("old value", "old name", "old vanity", "from", "previous"),
                    "new_value": record.text("new value", "new name", "new vanity", "to", "current"),
                    "time": time_text,
                    "platform": self.account.service,
                }
            )
        else:
            value = record.text("value", "email", "phone number", "status", "action", "new value")
            self.account.account_actions.append(
                {
                    "action_type": change_type,
                    "platform": self.account.service,
                    "value": value,
                    "time": time_text,
                    "source": self.file,
                    "source_section": self.section_title,
                    "raw_fields": record.as_dict(),
                }
            )

    def _facts(self, record: Record) -> None:
        account = self.account
        source = source_label(self.section_title, self.file)
        first = record.text("first", "first name")
        last = record.text("last", "last name")
        if first or last:
            account.add_value("names", " ".join(part for part in (first, record.text("middle"), last) if part), source)
        for key, label, value in record.fields:
            if not isinstance(value, str) or not meaningful(value):
                continue
            if key in ("vanity", "vanity name", "username"):
                account.add_value("usernames", value, source)
            elif key in ("name", "names", "full name"):
                for line in value.split("\n"):
                    account.add_value("names", line, source)
            elif key in ("emails", "email", "email addresses", "registered email addresses"):
                for line in value.split("\n"):
                    account.add_value("emails", line, source)
            elif key in ("phone numbers", "phone number", "phones"):
                for line in value.split("\n"):
                    account.add_value("phones", line, source)
            elif key == "registration ip":
                for line in value.split("\n"):
                    self._registration_ip(line.strip())
            elif key in ("registration date", "date of birth", "birthday", "threads registration date"):
                name = "date_of_birth" if key == "birthday" else snake(label)
                account.add_fact(name, timeutil.normalised(value)[0])
            else:
                account.add_fact(label, value)

    def _registration_ip(self, address: str) -> None:
        if not address or address in self.account.registration_ips:
            return
        self.account.registration_ips.append(address)
        self.account.facts.setdefault("registration_ip", address)
        registered = str(self.account.facts.get("registration_date", ""))
        self._stated_ip(address, registered, timeutil.parse_time(registered), "Registration Ip", "registration")

    def _stated_ip(self, address: str, time_text: str, moment, source: str, kind: str) -> None:
        """An address the account's own record states (its last connection's, its registration's) as an IP row."""
        ip, port = split_ip_port(address)
        row = {
            "ip": ip,
            "time": time_text,
            "type": source,
            "source": source,
            "source_detail": self.file,
            "platform": self.account.service,
            **self.evidence(),
        }
        if port:
            row["port"] = port
        self.account.add_ip_log(row, kind=kind, source=source, source_detail=self.file, moment=moment)

    def _evidence(self, record: Record) -> None:
        if not any(isinstance(value, list) or meaningful(value) for _k, _l, value in record.fields):
            return
        time_text, moment = self._time(record)
        payload = {
            "artifact_type": snake(self.section_title),
            "time": time_text,
            "platform": self.account.service,
            "source_section": self.section_title,
            "raw_fields": record.as_dict(),
            **self.evidence(),
        }
        self.account.list_field("meta_account_evidence").add(
            payload,
            identity=digest(self.section_title, repr(record.as_dict())),
            sort_key=timeutil.iso_utc(moment) if moment else "",
        )


# What reads a record of a section (handler, section key, path, record, its ancestors), and whether the record
# was taken.
_SectionReader = Callable[[PageHandler, str, tuple[str, ...], Record, list[Record]], bool]


def _taking(read: Callable[[PageHandler, str, tuple[str, ...], Record, list[Record]], object]) -> _SectionReader:
    """A reader that takes every record it is given."""

    def taken(handler: PageHandler, key: str, path: tuple[str, ...], record: Record, ancestors: list[Record]) -> bool:
        read(handler, key, path, record, ancestors)
        return True

    return taken


# The readers of the sections, by the section names each reads: a section is read by the first that names it;
# one that none names is kept as evidence.
_SECTION_READERS: tuple[tuple[Container[str], _SectionReader], ...] = (
    (sections.REQUEST, _taking(lambda h, key, path, record, ancestors: h._request(record))),
    (
        sections.MESSAGES,
        lambda h, key, path, record, ancestors: h._message_section(record, ancestors, sections.MESSAGES[key]),
    ),
    (sections.CALLS, _taking(lambda h, key, path, record, ancestors: h._call_record(record))),
    (sections.COMMENTS, _taking(lambda h, key, path, record, ancestors: h._comment(record))),
    (sections.LIKES, _taking(lambda h, key, path, record, ancestors: h._like(record, sections.LIKES[key]))),
    (sections.IP_LOGS, _taking(lambda h, key, path, record, ancestors: h._ip_record(record, sections.IP_LOGS[key]))),
    (
        sections.RELATIONSHIPS,
        _taking(lambda h, key, path, record, ancestors: h._relationship(record, sections.RELATIONSHIPS[key])),
    ),
    (sections.ACTIVITY, _taking(lambda h, key, path, record, ancestors: h._activity(record, key))),
    (sections.DEVICES, _taking(lambda h, key, path, record, ancestors: h.account.devices.append(h._plain(record)))),
    (sections.ADDRESS_BOOK, _taking(lambda h, key, path, record, ancestors: h._address_book(record))),
    (sections.GROUPS, _taking(lambda h, key, path, record, ancestors: h._group(record, path))),
    (sections.WEB, _taking(lambda h, key, path, record, ancestors: h._client(record, "WhatsApp Web"))),
    (sections.PUSH, _taking(lambda h, key, path, record, ancestors: h._client(record, "Push"))),
    (sections.MACHINES, _taking(lambda h, key, path, record, ancestors: h._machine(record))),
    (sections.LAST_LOCATION, _taking(lambda h, key, path, record, ancestors: h._last_location(record))),
    (sections.CONNECTION, _taking(lambda h, key, path, record, ancestors: h._connection(record))),
    (sections.NOTES, _taking(lambda h, key, path, record, ancestors: h._note(record))),
    (sections.LINKED_ACCOUNTS, _taking(lambda h, key, path, record, ancestors: h._linked(record))),
    (sections.PROFILE_PICTURE, _taking(lambda h, key, path, record, ancestors: h._profile_picture(record))),
    (sections.CHANGES, _taking(lambda h, key, path, record, ancestors: h._change(record, *sections.CHANGES[key]))),
    (sections.FACTS, _taking(lambda h, key, path, record, ancestors: h._facts(record))),
)


def _reader_of(key: str) -> _SectionReader | None:
    return next((read for names, read in _SECTION_READERS if key in names), None)
