"""A message's row as the message store holds it, built wherever the message was read."""

from __future__ import annotations

import collections
import marshal
import sqlite3
from typing import Any, Iterable

from .. import timeutil
from .common import to_json

_CALL_MESSAGE_BODIES = ("You missed an audio call", "You missed a video chat", "Video chat ended", "Audio call ended")


def message_search_row(payload: dict[str, Any]) -> tuple | None:
    """(body, share_text, present, kind) of the message's row in the search
    table, or None for a message without one (no text, or a call)."""
    body, share_text = payload.get("body"), payload.get("share_text")
    has_body, has_share = isinstance(body, str), isinstance(share_text, str)
    category = payload.get("category")
    if not (has_body or has_share) or payload.get("artifact_type") == "call" or category == "Calls":
        return None
    # A category that is anything but absent, null or "" makes an activity.
    kind = (
        "like"
        if payload.get("artifact_type") in ("like", "comment_like")
        else "activity"
        if category is not None and category != ""
        else "message"
    )
    return (body if has_body else "", share_text if has_share else "", has_body + 2 * has_share, kind)


def message_row(payload: dict[str, Any], payload_text: str | None = None, sent_sort: str | None = None) -> tuple:
    """The columns of a message's row in a message store, its payload as JSON
    (`payload_text` where the caller has written it as `to_json` would) last
    but one, and last what the writer needs beside them: the row of the
    search table, whether the row is an Instagram call record (1) or call
    message (2), and whether its payload names a direction its column does not.
    A caller that has worked out its `sent`'s sort key gives it (`sent_sort`:
    it must be `timeutil.sent_sort_key` of it)."""
    sent = str(payload.get("sent") or "")
    raw_direction = payload.get("direction")
    direction = str(raw_direction or "").strip().lower()
    call = 0
    if payload.get("artifact_type") == "call" and payload.get("platform") == "Instagram":
        body = payload.get("body")
        call = 1 if body == "Call Record" else 2 if body in _CALL_MESSAGE_BODIES else 0
    return message_row_of(
        str(payload["message_id"]),
        str(payload.get("thread_id") or ""),
        str(payload.get("platform") or ""),
        payload["app"] if isinstance(payload.get("app"), str) else "",
        str(payload.get("author") or ""),
        sent,
        timeutil.sent_sort_key(sent) if sent_sort is None else sent_sort,
        str(payload.get("artifact_type") or ""),
        str(payload.get("source_section") or ""),
        direction,
        1 if payload.get("content_missing") in (True, 1) else 0,
        to_json(payload) if payload_text is None else payload_text,
        (message_search_row(payload), call, not direction and raw_direction is not None and raw_direction != ""),
    )


def message_row_of(
    message_id: str,
    thread_id: str,
    platform: str,
    app: str,
    author: str,
    sent: str,
    sort_key: str,
    artifact_type: str,
    section: str,
    direction: str,
    content_missing: int,
    payload: str,
    facts: tuple,
) -> tuple:
    """A `message_row` of its columns' texts: `sort_key` is `sent`'s
    `timeutil.sent_sort_key`, the payload's JSON and the facts beside it as
    `message_row` has them; the date is read from `sent`."""
    dated = len(sent) >= 10 and sent[4:5] == "-" and sent[7:8] == "-"
    return (
        message_id,
        thread_id,
        platform,
        app,
        author,
        sent,
        sent[:10] if dated else "",
        sort_key,
        artifact_type,
        section,
        direction,
        content_missing,
        payload,
        facts,
    )


# Places in a `message_row`.
DIRECTION, CONTENT_MISSING, FACTS = 10, 11, 13


class MessageRows:
    """`message_row`s built in a worker process, or a stretch of them, which
    the parse's process hands to the store as they came: their marshal (rows
    are tuples of texts, numbers and tuples of them, which it writes twice
    as fast as pickle does), with a byte of facts per row for the
    store's counts. Only a writer that inserts them itself reads them back."""

    __slots__ = ("_rows", "_data", "_facts", "_start", "_end")

    def __init__(self, rows: list[tuple]):
        self._rows: list[tuple] | None = rows
        self._data: bytes | None = None
        self._facts = bytes(
            row[CONTENT_MISSING] | (not row[DIRECTION]) << 1 | row[FACTS][1] << 2 | row[FACTS][2] << 4 for row in rows
        )
        self._start, self._end = 0, len(rows)

    @classmethod
    def _of(cls, data: bytes, facts: bytes, start: int, end: int) -> MessageRows:
        part = cls.__new__(cls)
        part._rows, part._data, part._facts, part._start, part._end = None, data, facts, start, end
        return part

    def __reduce__(self):
        if self._data is None:
            self._data = marshal.dumps(self._rows)
        return MessageRows._of, (self._data, self._facts, self._start, self._end)

    def __len__(self) -> int:
        return self._end - self._start

    def part(self, start: int, end: int) -> MessageRows:
        """The rows from `start` to `end` of these."""
        part = MessageRows._of(self._data, self._facts, self._start + start, self._start + end)
        part._rows = self._rows
        return part

    def rows(self) -> list[tuple]:
        if self._rows is None:
            self._rows = marshal.loads(self._data)
        return self._rows[self._start : self._end]

    def counts(self) -> tuple[int, int, list[int], int]:
        """(content missing, without a direction, [neither, call records, call messages], odd directions)."""
        missing = undirected = odd = 0
        calls = [0, 0, 0]
        for facts, times in collections.Counter(self._facts[self._start : self._end]).items():
            missing += times * (facts & 1)
            undirected += times * (facts >> 1 & 1)
            calls[facts >> 2 & 3] += times
            odd += times * (facts >> 4)
        return missing, undirected, calls, odd


# The search table's row of a message.
SEARCH_INSERT = "INSERT INTO zarvo_message_text(row_id, body, share_text, present, kind) VALUES (?,?,?,?,?)"


def held_identities(conn: sqlite3.Connection, sql: str, rows: list | MessageRows) -> set[str] | None:
    """For rows merged by their identity (`sql` names a conflict), the
    identities of theirs that the store holds: a row of one of them (or an
    earlier row of these) is merged into that row and takes no number."""
    if "ON CONFLICT" not in sql:
        return None
    if isinstance(rows, MessageRows):
        rows = rows.rows()
    held: set[str] = set()
    ids = [row[0] for row in rows if row[0]]
    for start in range(0, len(ids), 10_000):
        # The identity index holds only ids that are not empty: so must the question, to be answered from it.
        held.update(
            found
            for (found,) in conn.execute(
                "SELECT message_id FROM messages WHERE message_id IN (SELECT value FROM json_each(?))"
                " AND message_id <> ''",
                (to_json(ids[start : start + 10_000]),),
            )
        )
    return held


def numbered_rows(rows: Iterable[tuple] | MessageRows, first: int, held: set[str] | None) -> tuple[list, list, int]:
    """The rows of `rows` for the messages and the search table, numbered
    from `first` on, and the number after the last. With `held`, the
    identities the store holds, a row of one of them (or of an earlier row
    of these) is merged into that row and takes no number."""
    if isinstance(rows, MessageRows):
        rows = rows.rows()
    numbered: list[tuple] = []
    searched: list[tuple] = []
    row_id = first
    for row in rows:
        if held is not None and row[0]:
            if row[0] in held:
                numbered.append((None, *row[:FACTS]))
                continue
            held.add(row[0])
        search = row[FACTS][0]
        if search is not None:
            searched.append((row_id, *search))
        numbered.append((row_id, *row[:FACTS]))
        row_id += 1
    return numbered, searched, row_id
