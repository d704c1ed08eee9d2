"""Reading a Snapchat law-enforcement production: each CSV file section by
section, its rows handed to the reader of its file, its legend kept as the
file's report in the data guide; the media files linked to the rows that name
them, and the rest kept as unlinked media of the account."""

from __future__ import annotations

import operator
import re
from typing import Any, Callable

from ... import timeutil
from ...profile import digest
from ...stores import MessageRows, json_string, message_row_of, source_label, to_json
from ...stores.message_rows import message_search_row
from ..reading import BuiltApart, file_media_fields
from . import times
from .account import CONTACT_PLACE, Contacts, SnapchatAccount, owns
from .media import tokens
from .sections import Picks, Row, Section, SectionFile, guide_report, parts, report_name

PLATFORM = "Snapchat"
_PLATFORM_TEXT = json_string(PLATFORM)

TIME_KEYS = (
    "timestamp",
    "time",
    "created",
    "created_at",
    "creation_time",
    "date",
    "sent",
    "sent_at",
    "first_seen_time",
    "first_seen",
)


def file_stem(base_name: str) -> str:
    """ "conversations.csv", "conversations_2.csv" -> "conversations"."""
    stem = base_name.rsplit(".", 1)[0].lower()
    return re.sub(r"[_-]\d+$", "", stem)


def _true(cell: str) -> bool:
    return cell.strip().lower() in ("true", "yes", "1", "y")


class FileReader:
    """One file of the production being read for the account (`production` is its reader)."""

    def __init__(self, production, entry):
        self.production = production
        self.account: SnapchatAccount = production.account
        self.entry = entry
        self.file = production.relative_name(entry)
        self.section = report_name(file_stem(entry.base_name))
        self._evidence: dict[str, Any] | None = None

    def label(self) -> str:
        return source_label(self.section, self.file)

    def evidence(self) -> dict[str, Any]:
        if self._evidence is None:
            self._evidence = {
                "evidence_sources": [self.label()],
                "source_locations": [{"file": self.file, "section": self.section}],
            }
        return self._evidence

    def time_of(self, row: Row, *keys: str) -> tuple[str, Any]:
        return times.kept(row.pick(*(keys or TIME_KEYS)))

    # -- media --------------------------------------------------------------------
    def media_item(self, entry, collection: str, moment) -> dict[str, Any]:
        return self.production.media_item(entry, collection, moment)

    def link_media(
        self, cell: str, *, association: dict[str, Any], moment, collection: str
    ) -> tuple[list[dict[str, Any]], list[str]]:
        """The media members of a row's media ids, each item linked to the row;
        and the ids the production holds no file for."""
        members: list[dict[str, Any]] = []
        missing: list[str] = []
        for token in tokens(cell):
            found = self.production.media.find(token)
            if not found:
                missing.append(token)
            for entry in found:
                item = self.media_item(entry, collection, moment)
                item["snapchat_media_id"] = token
                self.account.add_media(item, moment)
                link = {
                    "id": f"{item['media_id']}|{association.get('message_id') or association['target']}",
                    "media_id": item["media_id"],
                    "confidence": "linked",
                    "source": self.label(),
                    **association,
                }
                link.pop("target", None)
                self.account.add_media_association(link, moment)
                members.append(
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
                        if item.get(key) not in ("", None)
                    }
                )
        return members, missing


# -- the readers of each file ------------------------------------------------------------------


def read_subscriber(ctx: FileReader, row: Row) -> None:
    if (
        row.has("change_type", "old_value", "new_value", "updated_at", "changed_at")
        or row.section.number > 1
        and not row.has("user_id", "userid")
    ):
        read_change(ctx, row)
        return
    account = ctx.account
    account.set_user_id(row.pick("user_id", "userid", "snapchat_user_id", "id"))
    for key in ("snapchat_id", "snap_id"):
        account.set_user_id(row.pick(key))
    for value in parts(row.pick("external_id", "external_ids")):
        account.add_external_id(value)
    label = ctx.label()
    username = row.pick("username", "snapchat_username", "user_name")
    if username:
        account.add_value("usernames", username, label, "current username")
    name = row.pick("display_name", "name", "full_name")
    if name:
        account.add_value("names", name, label, "display name")
        account.add_fact("display_name", name)
    for fact, keys in (
        ("dob", ("dob", "birthdate", "birthday", "date_of_birth")),
        ("two_factor_status", ("two_factor_status", "2fa_status", "two_factor_authentication")),
        ("ghost_mode", ("ghost_mode",)),
        ("home", ("home",)),
        ("work", ("work",)),
        ("created_ip", ("created_ip", "creation_ip", "registration_ip")),
    ):
        account.add_fact(fact, row.pick(*keys))
    for fact, keys in (
        ("created", ("created", "creation_time", "created_at", "creation_date")),
        ("ghost_mode_expiration", ("ghost_mode_expiration", "ghost_mode_expiration_time")),
        ("last_active", ("last_active", "last_active_time")),
    ):
        account.add_fact(fact, times.kept(row.pick(*keys))[0])
    for kind, prefix in (("emails", "email"), ("phones", "phone")):
        status = row.pick(f"{prefix}_status")
        verified = times.kept(row.pick(f"{prefix}_verified", f"{prefix}_verified_time", f"{prefix}_verified_at"))[0]
        for value in parts(row.pick(prefix, f"{prefix}_address", f"{prefix}_number")):
            account.add_contact_value(kind, value, status, verified, label)


def read_change(ctx: FileReader, row: Row) -> None:
    """A change of the account: a username's history, and the former e-mails
    and phones it names."""
    account = ctx.account
    changed, _moment = ctx.time_of(row, "updated_at", "changed_at", "timestamp", "time", "date")
    change = row.pick("change_type", "type", "field", "attribute").lower()
    label = ctx.label()
    if "username" in change or (not change and row.has("username")):
        former = row.pick("old_value")
        if former:
            account.add_value("usernames", former, label, "former username")
        account.add_username_history(row.pick("new_value", "username"), changed, label)
    elif "email" in change or "phone" in change:
        kind = "emails" if "email" in change else "phones"
        for value in (row.pick("old_value"), row.pick("new_value")):
            if value:
                account.add_value(kind, value, label, f"account change {changed}".strip())


def read_conversation_list(ctx: FileReader, row: Row) -> None:
    conversation_id = row.pick("conversation_id", "id")
    if not conversation_id:
        return
    members = parts(row.pick("members", "participants", "member_usernames", "usernames"))
    entry = {
        "conversation_id": conversation_id,
        "creator": row.pick("creator", "creator_username", "created_by"),
        "type": row.pick("type", "conversation_type"),
        "title": row.pick("title", "conversation_title", "name"),
        "created": ctx.time_of(row, "created", "creation_time", "created_at")[0],
        "last_event": ctx.time_of(row, "last_event", "last_event_time", "last_event_timestamp")[0],
        "streak_count": row.pick("streak_count", "streak"),
        "retention_policy": row.pick("retention_policy", "retention"),
        "home_region": row.pick("home_region", "region"),
        "feed_visibility": row.pick("feed_visibility", "visibility"),
        "members": "\n".join(members),
        "source": ctx.label(),
    }
    ctx.account.conversations.setdefault(conversation_id, entry)
    ctx.account.add_thread(
        conversation_id,
        entry["title"] or ", ".join(members) or conversation_id,
        [{"label": member, "identifier": member} for member in members],
    )
    for member in members:
        ctx.account.note_contact(member, "", conversation=conversation_id, way="Conversation list", counts=False)


# The columns a message is read from, each field the first of its columns with a cell (see `Picks`).
_FLAGS = ("is_saved", "is_encrypted", "is_topic_chat", "is_one_on_one", "reply_to_message_id")
_MESSAGE_FIELDS = (
    TIME_KEYS,
    ("conversation_id", "thread_id"),
    ("sender_username", "sender", "from", "author"),
    ("sender_user_id", "sender_id"),
    ("recipient_username", "recipient_usernames", "recipients", "recipient", "to"),
    ("text", "content", "message", "body"),
    ("content_type", "message_type", "media_type"),
    ("message_id", "id"),
    ("media_id", "media_ids"),
    ("media_id",),
    ("conversation_title", "title"),
    ("recipient_user_id", "recipient_user_ids", "recipient_id"),
    ("upload_ip", "sender_ip", "ip"),
    ("source_port_number", "source_port", "port"),
    *((key,) for key in _FLAGS),
)

# Messages to a job of the workers: a job's result (the messages' rows, about 1.3 KB each) fits in a worker's pipe.
MESSAGE_JOB_ITEMS = 500

# The messages files: the category of their messages, and the thread of a message that names no conversation.
MESSAGE_FILES = {
    "conversations": ("Messages", ""),
    "ai_conversations": ("AI Conversations", "my-ai"),
    "reported_conversations": ("Reported Conversations", "reported"),
    "reported_group_conversations": ("Reported Conversations", "reported"),
}


class _MessageText:
    """The JSON text of the payloads `build_messages` makes, as `to_json`
    writes it, put together from the texts of their parts: the parts the
    file's messages share are written once, each cell once. Its parts are
    texts, lists of texts and true or false only, and its keys those of the
    payload in their order; a row's raw fields with cells beyond the header
    are written whole."""

    def __init__(self, category: str, section_name: str, evidence: dict[str, Any]):
        shared = to_json(evidence)[1:-1]
        # The members every payload has, in their order, with a %s for each text of the message's own.
        self.head = (
            '{"id":%s,"message_id":%s,"platform":'
            + _form(_PLATFORM_TEXT)
            + ',"thread_id":%s,"thread_name":%s,"author":%s,"sent":%s,"body":%s'
            + _form(f',"artifact_type":"message","category":{json_string(category)}')
            + _form(f',"source_section":{json_string(section_name)}')
            + ',"participants":[%s],"raw_fields":%s'
            + _form("," + shared if shared else "")
        )
        self.flags = tuple(f",{json_string(key)}:" for key in _FLAGS)
        # The kind of the messages' rows in the search table (None: they have none), as a message with a body.
        found = message_search_row({"body": "", "artifact_type": "message", "category": category})
        self.search = None if found is None else found[3]
        self.section: Section | None = None
        self.raw_form = ""  # a row's raw fields with a %s for each cell
        self.raw_cells: Callable[[list[str]], tuple[str, ...]] | None = None

    def raw(self, section: Section, cells: list[str]) -> str:
        """The text of a row's raw fields (`Section.raw`)."""
        if section is not self.section:
            self.section = section
            # Each header once, where it first stands, with the cell of its last column (as in a dict).
            places = {header: place for place, header in enumerate(section.header)}
            self.raw_form = "{" + ",".join(_form(json_string(header)) + ":%s" for header in places) + "}"
            self.raw_cells = operator.itemgetter(*places.values()) if len(places) > 1 else None
        if self.raw_cells is None or (len(cells) > len(section.keys) and any(cells[len(section.keys) :])):
            return to_json(section.raw(cells))
        return self.raw_form % tuple(map(json_string, self.raw_cells(cells)))


def _form(text: str) -> str:
    """`text` as a part of a %-format, written as it is."""
    return text.replace("%", "%%")


def build_messages(
    context: tuple[tuple[str, frozenset[str]] | None, dict[str, str], str, dict[str, Any], str, str],
    rows: list[tuple[Section, list[str], int]],
) -> tuple[list[tuple], list[tuple], set[str], list[tuple]]:
    """The messages of rows of a messages file (each row's section, cells and
    line), built apart from the file's reading (in a worker process, or in
    the parse's own). The context is who the account is (its user id and
    usernames in lower case; None while it is not known), the conversation
    list's titles, the file's section and evidence, and its messages'
    category and the thread of those that name no conversation.

    What comes back is, in row order, ("rows", MessageRows) for runs of
    messages whose rows are whole and ("payload", payload, facts) for a
    message that names media, whose files the reader links (facts are its
    message id, conversation, sent, sent as written and media cell); the
    `Contacts.tally` of the people the messages name who are not the
    account; the conversations messaged; and (message id, sent, sent as
    written, address, port) of each message the account sent from an address."""
    identity, titles, section_name, evidence, category, default_thread = context
    known = identity if identity is not None else ("", frozenset())
    out: list[tuple] = []
    rows_run: list[tuple] = []
    contacts = Contacts()
    messaged: set[str] = set()
    uploads: list[tuple] = []
    owned: dict[tuple[str, str], bool] = {}  # owns() of each name and user id met
    section: Section | None = None
    picks = None
    writer = _MessageText(category, section_name, evidence)
    for section_of_row, cells, _line in rows:
        if section_of_row is not section:
            section = section_of_row
            picks = Picks(section, _MESSAGE_FIELDS)
        (
            raw_sent,
            conversation,
            sender,
            sender_id,
            recipients_cell,
            text,
            content_type,
            explicit,
            media_cell,
            media_id,
            title,
            recipient_ids_cell,
            upload_ip,
            port,
            *flags,
        ) = picks(cells)
        sent, sent_sort = times.sent(raw_sent)
        conversation = conversation or default_thread
        recipients = parts(recipients_cell)
        identity_text = explicit or digest(conversation, sender, sender_id, sent, text, media_id)
        message_id = f"snapchat:{conversation}:{identity_text}"
        thread_name = title or titles.get(conversation) or conversation
        author = sender or sender_id
        participants = [p for p in (sender, *recipients) if p]
        sender_owned = owned.get((sender, sender_id))
        if sender_owned is None:
            sender_owned = owned[sender, sender_id] = owns(known, sender, sender_id)
        direction = "" if identity is None else "outgoing" if sender_owned else "incoming"
        messaged.add(conversation)
        if (sender or sender_id) and not sender_owned:
            contacts.note(sender, sender_id, conversation, sent)
        if recipients:
            recipient_ids = parts(recipient_ids_cell)
            for n, name in enumerate(recipients):
                user_id = recipient_ids[n] if n < len(recipient_ids) else ""
                mine = owned.get((name, user_id))
                if mine is None:
                    mine = owned[name, user_id] = owns(known, name, user_id)
                if not mine:
                    contacts.note(name, user_id, conversation, sent)
        if upload_ip and sender_owned:
            uploads.append((message_id, sent, raw_sent, upload_ip, port))
        if tokens(media_cell):
            # The reader links its media and stores it from its payload.
            payload: dict[str, Any] = {
                "id": message_id,
                "message_id": message_id,
                "platform": PLATFORM,
                "thread_id": conversation,
                "thread_name": thread_name,
                "author": author,
                "sent": sent,
                "body": text,
                "artifact_type": "message",
                "category": category,
                "source_section": section_name,
                "participants": participants,
                "raw_fields": section.raw(cells),
                **evidence,
            }
            if content_type:
                payload["content_type"] = content_type
            for key, value in zip(_FLAGS, flags):
                if value:
                    payload[key] = value
            if raw_sent and raw_sent != sent:
                payload["sent_raw"] = raw_sent
            if direction:
                payload["direction"] = direction
            if rows_run:
                out.append(("rows", MessageRows(rows_run)))
                rows_run = []
            out.append(("payload", payload, (message_id, conversation, sent, raw_sent, media_cell)))
            continue
        quoted_id = json_string(message_id)
        written = writer.head % (
            quoted_id,
            quoted_id,
            json_string(conversation),
            json_string(thread_name),
            json_string(author),
            json_string(sent),
            json_string(text),
            ",".join(map(json_string, participants)),
            writer.raw(section, cells),
        )
        if content_type:
            written += ',"content_type":' + json_string(content_type)
        for key, value in zip(writer.flags, flags):
            if value:
                written += key + json_string(value)
        if raw_sent and raw_sent != sent:
            written += ',"sent_raw":' + json_string(raw_sent)
        if direction:
            written += ',"direction":"' + direction + '"'
        written += ',"content_missing":false}' if text else ',"content_missing":true}'
        # The row's columns and facts as `message_row` reads them from the payload the text is: a message of
        # the search table with its body, and a direction its column names.
        rows_run.append(
            message_row_of(
                message_id,
                conversation,
                PLATFORM,
                "",
                author,
                sent,
                sent_sort,
                "message",
                section_name,
                direction,
                0 if text else 1,
                written,
                (writer.search and (text, "", 1, writer.search), 0, False),
            )
        )
    if rows_run:
        out.append(("rows", MessageRows(rows_run)))
    return out, contacts.tally(), messaged, uploads


def _messages_built(
    ctx: FileReader, built: tuple[list[tuple], list[tuple], set[str], list[tuple]], _tag: object
) -> None:
    """What `build_messages` gave, kept in row order: the messages stored, the
    media of those that name some linked, and their contacts and upload IPs."""
    account = ctx.account
    label = ctx.label()
    out, contacts, messaged, uploads = built
    for kind, value, *facts in out:
        if kind == "rows":
            account.add_message_rows(value, label, [label])
            continue
        payload = value
        message_id, conversation, sent, raw_sent, media_cell = facts[0]
        media, missing = ctx.link_media(
            media_cell,
            association={
                "association_type": "message",
                "message_id": message_id,
                "thread_id": conversation,
                "thread_name": payload["thread_name"],
                "sent": sent,
                "author": payload["author"],
            },
            moment=times.moment(raw_sent),
            collection="Conversations",
        )
        if media:
            payload["media"] = media
        if missing:
            payload["missing_media_ids"] = missing
        payload["content_missing"] = not payload["body"] and not media
        account.add_message(payload)
    account.contacts.add_tally(contacts, CONTACT_PLACE)
    account.messaged.update(messaged)
    for message_id, sent, raw_sent, upload_ip, port in uploads:
        _ip(
            ctx,
            upload_ip,
            port,
            sent,
            times.moment(raw_sent),
            kind="message",
            detail="Message upload",
            extra={"message_id": message_id},
        )


def _messages_apart(ctx: FileReader, kind: tuple[str, str]) -> BuiltApart:
    """The builder of a messages file's messages (of the category and default
    thread `kind`), with who the account is and the conversation list's
    titles as the file begins (its rows change neither)."""
    account = ctx.account
    identity = (
        (account.user_id, frozenset(value.lower() for value in account.values["usernames"]))
        if account.knows_self()
        else None
    )
    titles = {conversation: entry.get("title") for conversation, entry in account.conversations.items()}
    return BuiltApart(
        build_messages,
        (identity, titles, ctx.section, ctx.evidence(), *kind),
        lambda built, tag: _messages_built(ctx, built, tag),
        size=ctx.entry.size,
        messages=True,
        job_items=MESSAGE_JOB_ITEMS,
        warn=lambda text: ctx.production.warnings.append(f"{ctx.entry.display}: {text}"),
    )


def read_call(ctx: FileReader, row: Row) -> None:
    account = ctx.account
    started, moment = ctx.time_of(row, "start_time", "started_at", "call_start_time", "timestamp", "time", "created")
    ended = ctx.time_of(row, "end_time", "ended_at", "call_end_time")[0]
    caller = row.pick("caller_username", "caller", "sender_username", "from")
    caller_id = row.pick("caller_user_id", "caller_id", "sender_user_id")
    receivers = parts(
        row.pick(
            "recipient_usernames", "recipient_username", "callee_username", "receiver_username", "participants", "to"
        )
    )
    conversation = row.pick("conversation_id", "thread_id")
    duration = row.pick("duration", "duration_seconds", "call_duration", "duration_(seconds)")
    end_moment = times.moment(ended)
    if not duration and moment and end_moment:
        duration = str(int((end_moment - moment).total_seconds()))
    state = row.pick("call_state", "status", "call_status", "result").lower()
    identity = row.pick("call_id", "id") or digest(conversation, caller, caller_id, started, duration)
    message_id = f"snapchat:call:{identity}"
    payload: dict[str, Any] = {
        "id": message_id,
        "message_id": message_id,
        "platform": PLATFORM,
        "thread_id": conversation,
        "thread_name": (account.conversations.get(conversation) or {}).get("title") or conversation,
        "author": caller or caller_id,
        "sent": started,
        "body": "Call Record",
        "artifact_type": "call",
        "category": "Calls",
        "source_section": ctx.section,
        "participants": [p for p in (caller, *receivers) if p],
        "duration": duration or "0",
        "missed": "true" if "miss" in state or "unanswered" in state else "false",
        "call_type": (row.pick("call_type", "media_type", "type").lower() or "audio"),
        "content_missing": False,
        "raw_fields": row.raw(),
        **ctx.evidence(),
    }
    if ended:
        payload["end_time"] = ended
    if account.knows_self():
        payload["direction"] = "outgoing" if account.own(caller, caller_id) else "incoming"
    account.add_message(payload)
    if conversation:
        account.messaged.add(conversation)
    for name, user_id in [(caller, caller_id)] + [(name, "") for name in receivers]:
        if (name or user_id) and not account.own(name, user_id):
            account.note_contact(name, user_id, conversation=conversation, sent=started, way="Call logs", counts=False)


def _number(cell: str) -> float | None:
    try:
        value = float(cell)
    except (TypeError, ValueError):
        return None
    return value if value == value and abs(value) != float("inf") else None


def read_geo(ctx: FileReader, row: Row) -> None:
    """A position (with its accuracy and whether it was shared live), or a
    country, region and city."""
    when, moment = ctx.time_of(row)
    latitude, longitude = _number(row.pick("latitude", "lat")), _number(row.pick("longitude", "lng", "lon"))
    record: dict[str, Any] = {
        "label": "Geo Location",
        "source_type": "Geo Locations",
        "date_time": when,
        "source_label": ctx.label(),
        "source_path": ctx.file,
        "raw_fields": row.raw(),
    }
    if latitude is not None and longitude is not None:
        record.update(
            {
                "latitude": latitude,
                "longitude": longitude,
                "source_columns": {"latitude": "latitude", "longitude": "longitude", "time": "timestamp"},
            }
        )
    accuracy = _number(row.pick("accuracy", "accuracy_meters", "horizontal_accuracy", "radius"))
    if accuracy is not None:
        record["radius_meters"] = accuracy
    if row.pick("is_live_location"):
        record["is_live_location"] = _true(row.pick("is_live_location"))
    for key in ("country", "region", "city"):
        if row.pick(key):
            record[key] = row.pick(key)
    if "latitude" not in record and not any(key in record for key in ("country", "region", "city")):
        return
    ctx.account.add_location(record, moment)


def _ip(
    ctx: FileReader,
    address: str,
    port: str,
    when: str,
    moment,
    *,
    kind: str,
    detail: str,
    extra: dict[str, Any] | None = None,
    raw: dict[str, str] | None = None,
) -> None:
    row: dict[str, Any] = {
        "ip": address.strip(),
        "time": when,
        "type": ctx.section,
        "source": ctx.section,
        "source_detail": ctx.file,
        "action": detail,
        "platform": PLATFORM,
        **ctx.evidence(),
        **(extra or {}),
    }
    if port:
        row["port"] = port
    if raw:
        row["raw_fields"] = raw
    ctx.account.add_ip_log(row, kind=kind, source=ctx.section, source_detail=ctx.file, moment=moment)


def read_ip(ctx: FileReader, row: Row) -> None:
    address = row.pick("ip", "ip_address", "ipaddress", "client_ip")
    if not address:
        return
    when, moment = ctx.time_of(
        row, "timestamp", "time", "created", "first_seen_time", "first_seen", "last_seen_time", "last_seen"
    )
    extra = {}
    for key, names in (
        ("first_seen", ("first_seen_time", "first_seen")),
        ("last_seen", ("last_seen_time", "last_seen")),
    ):
        if row.pick(*names):
            extra[key] = times.kept(row.pick(*names))[0]
    detail = row.pick("type", "event", "event_type", "action", "activity")
    _ip(
        ctx,
        address,
        row.pick("port", "source_port", "source_port_number"),
        when,
        moment,
        kind="ip_data",
        detail=detail,
        extra=extra,
        raw=row.raw(),
    )


def read_memory(ctx: FileReader, row: Row) -> None:
    saved, moment = ctx.time_of(row, "created", "saved", "timestamp", "time", "date", "capture_time")
    latitude, longitude = _number(row.pick("latitude", "lat")), _number(row.pick("longitude", "lng", "lon"))
    memory_id = row.pick("memory_id", "id", "snap_id")
    media_id = row.pick("media_id", "media_ids")
    ctx.account.add_record(
        "snapchat_memories",
        {
            "time": saved,
            "source": row.pick("source", "source_type", "memory_source"),
            "memory_id": memory_id,
            "media_id": media_id,
            "latitude": row.pick("latitude", "lat"),
            "longitude": row.pick("longitude", "lng", "lon"),
            "duration": row.pick("duration"),
            "encrypted": row.pick("encrypted", "is_encrypted"),
            "raw_fields": row.raw(),
        },
        moment=moment,
        source=ctx.label(),
    )
    if latitude is not None and longitude is not None:
        ctx.account.add_location(
            {
                "label": "Memory",
                "source_type": "Memories",
                "latitude": latitude,
                "longitude": longitude,
                "date_time": saved,
                "memory_id": memory_id,
                "source_label": ctx.label(),
                "source_path": ctx.file,
            },
            moment,
        )
    ctx.link_media(
        media_id,
        association={"association_type": "memory", "target": f"memory:{memory_id or saved}", "sent": saved},
        moment=moment,
        collection="Memories",
    )


def read_story(ctx: FileReader, row: Row) -> None:
    posted, moment = ctx.time_of(row)
    story_id = row.pick("story_id", "snap_id", "id")
    upload_ip = row.pick("upload_ip", "ip", "ip_address")
    port = row.pick("source_port_number", "source_port", "port")
    if file_stem(ctx.entry.base_name) == "public_story":
        ctx.account.add_record(
            "snapchat_public_stories",
            {
                "time": posted,
                "media_type": row.pick("media_type", "content_type"),
                "story_id": story_id,
                "location": row.pick("location", "geo_location"),
                "upload_ip": upload_ip,
                "source_port": port,
                "approval_status": row.pick("approval_status", "status"),
                "raw_fields": row.raw(),
            },
            moment=moment,
            source=ctx.label(),
        )
    if upload_ip:
        _ip(
            ctx,
            upload_ip,
            port,
            posted,
            moment,
            kind="story",
            detail="Story upload",
            extra={"story_id": story_id} if story_id else None,
        )
    ctx.link_media(
        row.pick("media_id", "media_ids"),
        association={"association_type": "story", "target": f"story:{story_id or posted}", "sent": posted},
        moment=moment,
        collection="Stories",
    )


def read_public_profile(ctx: FileReader, row: Row) -> None:
    profile = ctx.account.public_profile
    for key, names in (
        ("created", ("created", "creation_time", "created_at")),
        ("display_name", ("display_name", "name")),
        ("public_email", ("public_email", "email")),
        ("frozen", ("frozen", "is_frozen")),
        ("designation", ("designation",)),
        ("location", ("location", "stated_location")),
    ):
        value = row.pick(*names)
        if value and not profile.get(key):
            profile[key] = times.kept(value)[0] if key == "created" else value


def read_advertising_id(ctx: FileReader, row: Row) -> None:
    recorded, moment = ctx.time_of(row, "time_recorded", "timestamp", "time", "created")
    device_id = row.pick("device_id", "advertising_id", "advertiser_id", "identifier")
    ctx.account.add_record(
        "snapchat_advertising_ids",
        {
            "time_recorded": recorded,
            "identifier_type": row.pick("identifier_type", "id_type", "type"),
            "device_id": device_id,
            "operating_system": row.pick("operating_system", "os", "os_type"),
            "huawei_services": row.pick("huawei_services", "huawei_mobile_services"),
            "raw_fields": row.raw(),
        },
        moment=moment,
        source=ctx.label(),
    )
    if device_id:
        held = ctx.account.user_device.setdefault("advertising_id", [])
        if device_id not in held:
            held.append(device_id)


# "iOS 17.1", "Android 14", "iPadOS v17.0.3": a system's name and its version in one cell.
_OS_WITH_VERSION = re.compile(r"^(?P<name>.*?[A-Za-z].*?)\s+v?(?P<version>\d+(?:\.\d+)*)$")


def os_and_version(os: str, version: str) -> tuple[str, str]:
    """The system and its version, each on its own: a push token's "os" cell
    may hold both; a version column of the row's own is its version still."""
    match = _OS_WITH_VERSION.match(os.strip())
    return (match["name"], version or match["version"]) if match else (os, version)


def read_push_token(ctx: FileReader, row: Row) -> None:
    token = row.pick("device_token", "push_token", "token")
    first = ctx.time_of(row, "created", "first_seen", "registration_date", "timestamp", "time")[0]
    last = ctx.time_of(row, "last_seen", "last_updated", "updated", "deletion", "deleted")[0]
    record = {key: value for key, value in row.values.items() if value}
    ctx.account.push_tokens.append({**record, "source": ctx.label()})
    os, version = os_and_version(
        row.pick("os", "os_type", "operating_system"), row.pick("os_version", "version", "app_version")
    )
    device = {
        "device_token": token,
        "push_tokens": [token] if token else [],
        "device_type": row.pick("device_type", "type", "platform"),
        "model": row.pick("model", "device_model"),
        "make": row.pick("make", "manufacturer"),
        "os": os,
        "version": version,
        "first_seen": first,
        "last_seen": last,
        "source": ctx.label(),
    }
    ctx.account.add_device({key: value for key, value in device.items() if value not in ("", [])})


def read_location_privacy(ctx: FileReader, row: Row) -> None:
    changed, moment = ctx.time_of(row, "timestamp", "time", "changed", "updated_at", "created")
    ctx.account.add_record(
        "snapchat_location_privacy",
        {
            "time": changed,
            "ghost_mode": row.pick("ghost_mode", "is_ghost_mode"),
            "ghost_mode_expiration": times.kept(
                row.pick("ghost_mode_expiration", "ghost_mode_expires", "ghost_mode_expiration_time")
            )[0],
            "audience": row.pick("audience", "sharing_audience"),
            "allowed": row.pick("allowed", "allowed_users", "allow_list"),
            "blocked": row.pick("blocked", "blocked_users", "block_list"),
            "raw_fields": row.raw(),
        },
        moment=moment,
        source=ctx.label(),
    )


def read_association(ctx: FileReader, row: Row) -> None:
    """Another account logged into from the same device or the same cloud account."""
    kind = row.pick("association_type", "identifier_type", "id_type", "type").lower()
    cloud = "cloud" in kind or row.has("approximate_last_seen")
    requested, moment = ctx.time_of(row, "request_time", "timestamp", "time")
    common = {
        "username": row.pick("username", "associated_username"),
        "user_id": row.pick("user_id", "associated_user_id"),
        "device_id": row.pick("device_id", "cloud_id", "id"),
        "request_time": requested,
        "raw_fields": row.raw(),
    }
    if cloud:
        common["approximate_last_seen"] = times.kept(row.pick("approximate_last_seen", "last_seen"))[0]
        ctx.account.add_record("snapchat_cloud_associations", common, moment=moment, source=ctx.label())
    else:
        common.update(
            {
                "device_model": row.pick("device_model", "model"),
                "associated_user_id": row.pick("associated_user_id", "user_id"),
            }
        )
        ctx.account.add_record("snapchat_device_associations", common, moment=moment, source=ctx.label())


def read_friend(ctx: FileReader, row: Row) -> None:
    username = row.pick("username", "friend_username", "friend")
    user_id = row.pick("user_id", "friend_user_id")
    added = ctx.time_of(row, "created", "added", "added_timestamp", "creation_timestamp", "timestamp")[0]
    if username or user_id:
        ctx.account.note_contact(username, user_id, sent=added, way="Friends list", counts=False)


Reader = Callable[[FileReader, Row], None]

READERS: dict[str, Reader] = {
    "subscriber_info": read_subscriber,
    "subscriber_account_change_history": read_change,
    "conversation_list": read_conversation_list,
    "call_logs": read_call,
    "geo_locations": read_geo,
    "ip_data": read_ip,
    "memories": read_memory,
    "story": read_story,
    "public_story": read_story,
    "shared_story": read_story,
    "public_profile": read_public_profile,
    "device_advertising_id": read_advertising_id,
    "push_tokens": read_push_token,
    "device_push_tokens": read_push_token,
    "location_privacy_settings": read_location_privacy,
    "accounts_associated_by_id": read_association,
    "friends": read_friend,
}

# Files read first: who the account is, then which conversations it has.
_ORDER = ("subscriber_info", "subscriber_account_change_history", "conversation_list")


def order(stem: str) -> int:
    return _ORDER.index(stem) if stem in _ORDER else len(_ORDER)


def media_collection_item(production, entry, collection: str, moment) -> dict[str, Any]:
    """The media item of a file; its id follows the file's place inside the
    return and its size, so a moved return keeps its ids."""
    production.outcome.used.add(id(entry))
    media_id = "snapchat-media-" + digest(entry.place_in_return(production.root), str(entry.size))[:24]
    item = file_media_fields(entry, media_id, collection)
    if moment is not None:
        item["date_taken"] = timeutil.iso_utc(moment)
    return item


def read_file(production, entry) -> FileReader:
    """Reads one CSV file of the production; its report goes into the guide."""
    ctx = FileReader(production, entry)
    stem = file_stem(entry.base_name)
    reader = READERS.get(stem)
    with entry.open() as stream:
        sections = SectionFile(stream)
        if stem in MESSAGE_FILES:
            # A messages file's rows go as their cells, which pickle several times faster than rows.
            with _messages_apart(ctx, MESSAGE_FILES[stem]) as messages:
                for row in sections.cells():
                    messages.add(row, None)
        else:
            for row in sections.rows():
                if reader is not None:
                    reader(ctx, row)
    if sections.short_rows:
        production.warnings.append(
            f"{entry.display}: {sections.short_rows} row(s) shorter than their header were "
            f"left out (the first on line {sections.first_short_line})"
        )
    ctx.account.reports[report_name(file_stem(entry.base_name))] = guide_report(entry.base_name, sections.sections)
    return ctx
