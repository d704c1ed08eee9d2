"""Meta messages built from a page's records: each record's payload and identity, most of them by a plan
worked out once for records of the same labels."""

from __future__ import annotations

import operator
import re
from typing import Any, NamedTuple

from ... import timeutil
from ...htmlrecords import Record
from ...stores import MessageRows, json_string, message_row, message_row_of, to_json
from .account import digest, direction_for, meaningful

_CALL_TEXTS = {
    "video chat ended",
    "audio call ended",
    "you started a video chat",
    "you started an audio call",
    "you missed a video chat",
    "you missed an audio call",
}
_USER_CALL = re.compile(r"^[a-z0-9._]+ started (a video chat|an audio call)$")

# The fields of a record that hold its media files, and those that name them.
MEDIA_PARTS = ("attachments", "attachment", "media", "linked media", "photos", "videos")
MEDIA_REFERENCES = ("linked media file", "linked media", "file", "uri", "path", "filename")
TIME_LABELS = (
    "time",
    "timestamp",
    "date",
    "date time",
    "sent",
    "created",
    "creation time",
    "taken",
    "date created",
    "start time",
    "login time",
    "logout time",
    "followed at",
    "updated at",
)
# The labels of a message's parts, each list in the order they are looked for.
_AUTHOR_LABELS = ("author", "sender", "from", "user", "liker")
_BODY_LABELS = ("body", "text", "message", "comment", "content")
_THREAD_LABELS = ("thread id", "group id")
_ID_LABELS = ("message id", "id")
MESSAGE_LABELS = ("author", "sender", "sent", "body", "timestamp", "text")  # one of them makes a record a message
_CALL_LABELS = ("call duration", "call type")
_PEOPLE_LABELS = ("recipients", "receivers", "participants")


def is_call_text(body: str) -> bool:
    text = body.strip().lower()
    return text in _CALL_TEXTS or (" started " in text and bool(_USER_CALL.match(text)))


def split_people(text: str) -> list[str]:
    people: list[str] = []
    for line in text.replace(",\n", "\n").split("\n"):
        line = line.strip()
        if meaningful(line) and line not in people:
            people.append(line)
    return people


class MessageContext(NamedTuple):
    """What building a message needs of its account and page."""

    platform: str  # the account's service
    provider: str
    default_author: str  # the liker of a like that names none
    own: frozenset[str]  # the account's own identity tokens
    section: str
    evidence: dict[str, Any]
    artifact_type: str
    thread: Record | None  # the thread the message is read in
    people: list[str] | None  # the thread's participants; None without a thread


def message_payload(
    context: MessageContext, record: Record, category: str = "", thread_id: str = "", body: str | None = None
) -> tuple[dict[str, Any], str, str, Any]:
    """A message's payload up to its identity, and its thread as written, author and moment."""
    platform, thread, artifact_type = context.platform, context.thread, context.artifact_type
    author = record.text(*_AUTHOR_LABELS)
    if not author and artifact_type in ("like", "comment_like"):
        author = context.default_author
    raw = record.text(*TIME_LABELS)
    sent_raw, (sent, moment) = (raw, timeutil.normalised(raw)) if raw else ("", ("", None))
    if body is None:
        body = record.text(*_BODY_LABELS)
    raw_thread = thread_id or record.text(*_THREAD_LABELS) or (thread.text("thread id", "thread") if thread else "")
    if not raw_thread and thread is None and record.has("recipients", "receivers"):
        # A one-to-one log line names no chat: the pair of people is the chat.
        pair = sorted({author, *split_people(record.text("recipients", "receivers"))})
        raw_thread = "|".join(pair)
    thread_name = (thread.text("thread name", "title") if thread else "") or raw_thread
    people = split_people(record.text(*_PEOPLE_LABELS)) if thread is None else context.people
    share_records = record.records("share", "shares")
    share = share_records[0].as_dict() if share_records else None
    payload: dict[str, Any] = {
        "platform": platform,
        "thread_id": f"{platform}:{raw_thread}" if raw_thread else "",
        "thread_name": thread_name,
        "author": author,
        "sent": sent,
        "body": body,
        "artifact_type": artifact_type,
        "source_section": context.section,
        "participants": people,
        "raw_fields": record.as_dict(),
        **context.evidence,
    }
    if sent != sent_raw:
        payload["sent_raw"] = sent_raw
    if category:
        payload["category"] = category
    if share:
        payload["share"] = share
        share_text = share_records[0].text("text", "title", "caption")
        share_url = share_records[0].text("url", "link", "uri")
        if share_text:
            payload["share_text"] = share_text
        if share_url:
            payload["share_url"] = share_url
    duration = record.text("call duration", "duration")
    if artifact_type == "message" and (is_call_text(body) or record.has(*_CALL_LABELS)):
        payload["artifact_type"] = "call"
        payload["category"] = "Calls"
        payload["duration"] = duration or "0"
        missed = record.text("missed").lower()
        payload["missed"] = (
            "true" if body.strip().lower().startswith("you missed") or missed in ("true", "yes") else "false"
        )
        payload["call_type"] = record.text("call type").lower() or ("video" if "video" in body.lower() else "audio")
    return payload, raw_thread, author, moment


def message_identity(
    context: MessageContext, record: Record, payload: dict[str, Any], raw_thread: str, media_names: list[str]
) -> tuple[str, bool]:
    """The message's identity before repeats are numbered, and whether the return stated it."""
    explicit = record.text(*_ID_LABELS)
    if explicit:
        return explicit, True
    return digest(
        context.platform,
        raw_thread,
        payload["author"],
        payload["sent"],
        payload["body"],
        *media_names,
        payload.get("share_url", ""),
    ), False


def finish_message(
    payload: dict[str, Any], message_id: str, has_media: bool, direction: str, media_list: list[dict[str, Any]]
) -> None:
    payload["id"] = message_id
    payload["message_id"] = message_id
    payload["content_missing"] = (
        not payload["body"] and not has_media and "share" not in payload and payload["artifact_type"] != "call"
    )
    if direction:
        payload["direction"] = direction
    if media_list:
        payload["media"] = media_list


# -- messages of plain labels, written from pieces -------------------------------------
# The messages of a thread come one after the other with the same labels. Where
# their texts are all plain (a share is a nested record), none of the labels
# makes a call, media, a sender IP or a list of people, and none comes twice,
# what `message_payload`, `finish_message` and `message_row` make of a message
# depends on its labels but for the texts themselves: a plan of the labels says
# which text each part takes, and its row is written at once, the payload's
# JSON in pieces in the same order and form. A call's text is built the usual
# way. Plans are kept by their labels (a page has few sets of them; past
# _PLANS_HELD they are made afresh).
_UNPLANNED = frozenset((*_CALL_LABELS, *_PEOPLE_LABELS, *MEDIA_PARTS, *MEDIA_REFERENCES, "sender ip"))
# The members such a payload has, and those its row and `content_missing`
# read: evidence that named one of them would change the message.
_PLANNED_MEMBERS = frozenset(
    (
        "platform",
        "thread_id",
        "thread_name",
        "author",
        "sent",
        "body",
        "artifact_type",
        "source_section",
        "participants",
        "raw_fields",
        "sent_raw",
        "id",
        "message_id",
        "content_missing",
        "direction",
        "app",
        "category",
        "share",
        "share_text",
    )
)
_PLANS_HELD = 1024


class _Plan:
    """Where the parts of messages of one set of labels are (each a tuple of
    the places looked at in turn), and the JSON of each label in `raw_fields`."""

    __slots__ = ("author", "time", "body", "thread", "explicit", "names")

    def __init__(self, keys: tuple[str, ...], labels: tuple[str, ...]):
        place = {key: index for index, key in enumerate(keys)}
        self.author, self.time, self.body, self.thread, self.explicit = (
            tuple(place[key] for key in wanted if key in place)
            for wanted in (_AUTHOR_LABELS, TIME_LABELS, _BODY_LABELS, _THREAD_LABELS, _ID_LABELS)
        )
        self.names = tuple(json_string(label or "value") + ":" for label in labels)


_plans: dict[tuple[tuple[str, ...], tuple[str, ...]], _Plan | None] = {}


def _plan(keys: tuple[str, ...], labels: tuple[str, ...]) -> _Plan | None:
    """The plan of messages of these keys and labels, None where they are not plain."""
    shape = (keys, labels)
    plan = _plans.get(shape, False)
    if plan is False:
        names = [label or "value" for label in labels]
        plain = (
            len(set(keys)) == len(keys)
            and len(set(names)) == len(names)
            and _UNPLANNED.isdisjoint(keys)
            and not set(MESSAGE_LABELS).isdisjoint(keys)
        )
        plan = _Plan(keys, labels) if plain else None
        if len(_plans) >= _PLANS_HELD:
            _plans.clear()
        _plans[shape] = plan
    return plan


class _Shared(NamedTuple):
    """What the planned messages of one context share, made for each job (its two dicts fill as they come)."""

    head: str  # the payload's JSON up to its thread id
    middle: str  # from its artifact type up to its raw fields
    tail: str  # after its raw fields, up to its time as written
    raw_thread: str  # the thread's id, for a message that names none
    thread_name: str
    id_prefix: str
    likes: bool  # whether a message without an author is the account's
    calls: bool  # whether a message's text can make it a call
    kind: str  # of its row in the search table
    threads: dict[str, tuple[str, str]]  # by the thread's id as written: its thread_id, and its JSON up to the author
    directions: dict[str, tuple[str, str]]  # by author: its direction, and the JSON's end


def _shared(context: MessageContext) -> _Shared | None:
    """What the planned messages of a context share; None where they are not written from pieces."""
    if context.artifact_type == "call" or not _PLANNED_MEMBERS.isdisjoint(context.evidence):
        return None
    thread = context.thread
    evidence = to_json(context.evidence)[1:-1]
    likes = context.artifact_type in ("like", "comment_like")
    return _Shared(
        head=f'{{"platform":{json_string(context.platform)},"thread_id":',
        middle=f',"artifact_type":{json_string(context.artifact_type)},"source_section":{json_string(context.section)}'
        f',"participants":{to_json(context.people if thread is not None else [])},"raw_fields":{{',
        tail="}" + ("," + evidence if evidence else ""),
        raw_thread=thread.text("thread id", "thread") if thread is not None else "",
        thread_name=thread.text("thread name", "title") if thread is not None else "",
        id_prefix=f"{context.provider}:{context.platform.lower()}:",
        likes=likes,
        calls=context.artifact_type == "message",
        kind="like" if likes else "message",
        threads={},
        directions={},
    )


def _planned_message(
    context: MessageContext, shared: _Shared, plan: _Plan, texts: tuple[str, ...]
) -> tuple[str, bool, tuple] | None:
    """`_built_message` of a message of the plan's labels; None for a call,
    and for one whose values are not all texts (a nested record's list)."""
    try:
        quoted = list(map(json_string, texts))  # each text is in the payload's raw fields
    except TypeError:
        return None
    author = raw = body = raw_thread = explicit = ""
    quoted_author = quoted_raw = quoted_body = '""'
    for place in plan.author:
        if texts[place]:
            author, quoted_author = texts[place], quoted[place]
            break
    for place in plan.time:
        if texts[place]:
            raw, quoted_raw = texts[place], quoted[place]
            break
    for place in plan.body:
        if texts[place]:
            body, quoted_body = texts[place], quoted[place]
            break
    if shared.calls and is_call_text(body):
        return None
    for place in plan.thread:
        if texts[place]:
            raw_thread = texts[place]
            break
    for place in plan.explicit:
        if texts[place]:
            explicit = texts[place]
            break
    if not author and shared.likes:
        author = context.default_author
        quoted_author = json_string(author)
    sent, sort_key = timeutil.sent_forms(raw)
    raw_thread = raw_thread or shared.raw_thread
    platform = context.platform
    identity = explicit or digest(platform, raw_thread, author, sent, body, "")
    message_id = shared.id_prefix + identity
    # Most messages of a job are of one thread and a few authors.
    thread = shared.threads.get(raw_thread)
    if thread is None:
        thread_id = f"{platform}:{raw_thread}" if raw_thread else ""
        thread = shared.threads[raw_thread] = (
            thread_id,
            json_string(thread_id) + ',"thread_name":' + json_string(shared.thread_name or raw_thread) + ',"author":',
        )
    direction = shared.directions.get(author)
    if direction is None:
        found = direction_for(author, context.own)
        direction = shared.directions[author] = (found, ',"direction":' + json_string(found) + "}" if found else "}")
    quoted_id = json_string(message_id)
    payload = "".join(
        (
            shared.head,
            thread[1],
            quoted_author,
            ',"sent":',
            quoted_raw if sent == raw else json_string(sent),
            ',"body":',
            quoted_body,
            shared.middle,
            ",".join(map(operator.add, plan.names, quoted)),
            shared.tail,
            ',"sent_raw":' + quoted_raw if sent != raw else "",
            ',"id":',
            quoted_id,
            ',"message_id":',
            quoted_id,
            ',"content_missing":false' if body else ',"content_missing":true',
            direction[1],
        )
    )
    return (
        identity,
        bool(explicit),
        message_row_of(
            message_id,
            thread[0],
            platform,
            "",
            author,
            sent,
            sort_key,
            context.artifact_type,
            context.section,
            direction[0],
            0 if body else 1,
            payload,
            ((body, "", 1, shared.kind), 0, False),
        ),
    )


def _built_message(
    context: MessageContext, record: Record, shared: _Shared | None = None
) -> tuple[str, bool, tuple] | None:
    """`PageHandler._message_section` of a message that names no media and no
    sender IP: (identity, whether stated, store row); None for any other record.
    With `shared` (see `_shared`), a message of plain labels is written from pieces (see `_Plan`)."""
    if shared is not None and record.fields and not record.links:
        keys, labels, texts = zip(*record.fields)
        plan = _plan(keys, labels)
        if plan is not None:
            built = _planned_message(context, shared, plan, texts)
            if built is not None:
                return built
    if not record.has(*MESSAGE_LABELS):
        return None
    if record.links or record.has(*MEDIA_PARTS, *MEDIA_REFERENCES) or record.text("sender ip"):
        return None
    payload, raw_thread, author, _moment = message_payload(context, record)
    identity, explicit = message_identity(context, record, payload, raw_thread, [])
    finish_message(
        payload,
        f"{context.provider}:{context.platform.lower()}:{identity}",
        False,
        direction_for(author, context.own),
        [],
    )
    return identity, explicit, message_row(payload)


# The identity of a message that states none is a digest of this many characters.
_DIGEST_CHARACTERS = 40
_STATED = "-" * _DIGEST_CHARACTERS


class BuiltMessages(NamedTuple):
    """The messages `build_messages` built, in page order: their store rows,
    whether each stated its id (a byte each) and the identities of those
    that did not, in one text (the handler reads no stated one). A worker's
    messages cross to the parse's process as these few values, not one
    value for each message."""

    rows: MessageRows
    stated: bytes
    digests: str

    def identity(self, index: int) -> str:
        """The identity of the `index`th message, which did not state its id."""
        return self.digests[index * _DIGEST_CHARACTERS : (index + 1) * _DIGEST_CHARACTERS]


def build_messages(context: MessageContext, records: list[Record]) -> tuple[list[bool | None], BuiltMessages]:
    """The messages of a messages section, built apart from the page's handler
    (in a worker process): for each record, whether `PageHandler.take` is to
    get it too, or None for one the handler reads itself, and the messages
    built. A message is given with its record where the one before it was not
    built here: it may be a repeat of it."""
    marks: list[bool | None] = []
    rows: list[tuple] = []
    stated = bytearray()
    digests: list[str] = []
    before: str | None = None  # the identity of the message before, when built here and not stated
    shared = _shared(context)
    for record in records:
        try:
            built = _built_message(context, record, shared)
        except Exception:  # the handler reads it again and says why it could not
            built = None
        if built is None or (not built[1] and built[0] == before):
            marks.append(None)
            before = None
            continue
        identity, explicit, row = built
        marks.append(not explicit and before is None)
        rows.append(row)
        stated.append(explicit)
        if explicit:
            digests.append(_STATED)
        else:
            digests.append(identity)
            before = identity
    text = "".join(digests)
    if len(text) != len(rows) * _DIGEST_CHARACTERS:
        raise ValueError("a message's identity is not a digest")
    return marks, BuiltMessages(MessageRows(rows), bytes(stated), text)
