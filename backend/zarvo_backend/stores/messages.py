"""The message store's writer."""

from __future__ import annotations

import json
from pathlib import Path
from typing import Any

from ..workers import inserts_apart
from .common import first_source, to_json
from .message_rows import (
    CONTENT_MISSING,
    DIRECTION,
    FACTS,
    SEARCH_INSERT,
    MessageRows,
    held_identities,
    message_row,
    numbered_rows,
)
from .writer import StoreWriter


# What the program's readers build for every message of a store the back end
# did not finish (stores/message_migrations.cpp, messages/text_index.cpp) is
# built here on the way in, to the same rules, and the store carries their
# markers: its first read prepares nothing. A test compares such a store with
# the same messages prepared by the program.
MESSAGE_MARKERS = ("chronology_identity_v1", "direction_v1", "content_missing_v1", "message_text_v1", "message_text_v2")
# Folds an Instagram call record into its call message (a record and a message
# of the same call in one store); the program does that on first read.
_CALLS_MARKER = "meta_call_labels_v1"
_DIRECTION_INDEX = "CREATE INDEX IF NOT EXISTS messages_direction_idx ON messages(direction)"
# The direction of a row that the program's migration reads from its payload
# when the column is empty: its text trimmed of spaces, ASCII lower-cased.
_PAYLOAD_DIRECTION = (
    "UPDATE messages SET direction = lower(trim(COALESCE(json_extract(payload, '$.direction'), ''))) "
    "WHERE direction = '' AND json_valid(payload) AND trim(COALESCE(json_extract(payload, '$.direction'), '')) <> ''"
)


def _presence(payload_text: str, sources_text: str) -> str:
    try:
        payload = json.loads(payload_text)
        sources = json.loads(sources_text)
    except (TypeError, ValueError):
        return payload_text
    if not isinstance(payload, dict):
        return payload_text
    present = [str(item) for item in payload.get("evidence_sources") or []]
    prefix = f"{payload.get('source_section') or ''} ("
    missing = [label for label in sources if label.startswith(prefix) and label not in present]
    payload["source_presence"] = {"present_in": sorted(set(present)), "missing_from": sorted(set(missing))}
    return to_json(payload)


class MessageStoreWriter(StoreWriter):
    kind = "messages"
    main_table = "messages"
    # The same unique index that the program's first read of a message store
    # makes, so it stays: that read then has no duplicates to remove.
    identity_index = "messages_stable_identity_idx"
    identity = ("message_id",)
    identity_where = "message_id <> ''"
    keep_identity_index = True
    side_tables = ("zarvo_message_text",)
    _INSERT = (
        "INSERT INTO messages(row_id, message_id, thread_id, platform, app, author, sent, sent_date, sent_sort,"
        " artifact_type, source_section, direction, content_missing, payload) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"
    )
    _THREAD = (
        "INSERT INTO threads(thread_id, label, member_count, members) VALUES (?,?,?,?)"
        " ON CONFLICT(thread_id) DO NOTHING"
    )

    def __init__(self, root: Path, name_hint: str, owner_key: str):
        super().__init__(root, name_hint, owner_key)
        # The program's tables of a prepared store, as it makes them.
        self._conn.execute("CREATE TABLE zarvo_store_migrations (name TEXT PRIMARY KEY)")
        self._conn.execute(
            "CREATE TABLE zarvo_message_text(row_id INTEGER PRIMARY KEY, body TEXT NOT NULL,"
            " share_text TEXT NOT NULL, present INTEGER NOT NULL, kind TEXT NOT NULL)"
        )
        # Rows with content missing and rows without a direction, counted on
        # their way in: while no row is merged or changed, these are the
        # store's, and completing it needs no pass over its rows to count them.
        self._missing = 0
        self._undirected = 0
        # Rows whose payload's direction the program would still read, and
        # Instagram call records and call messages.
        self._odd_directions = 0
        self._calls = [0, 0, 0]
        # Rows are numbered here, so that their search rows carry their numbers
        # (by the inserting process while there is one).
        self._next_row_id = 1
        # Rows built in worker processes are inserted by a process of their
        # own: from the first of them on, and again once the rows of a second
        # source are joined to them (which takes the file back); a statement
        # run here after that takes it back for good.
        self._hand_outs = 2 if inserts_apart() else 0

    def add_message(self, payload: dict[str, Any]) -> None:
        """`payload` is the whole message; its members fill the columns. `message_id`
        must be set: it is the message's identity across the whole store."""
        self.add_message_rows((message_row(payload),), first_source(payload))

    def add_message_rows(self, rows: tuple | list | MessageRows, source: object) -> None:
        """Messages' `message_row`s, built wherever they were; `source` is their payloads' `first_source`."""
        self._source_rows(rows, source)
        if isinstance(rows, MessageRows):
            missing, undirected, calls, odd = rows.counts()
            self._missing += missing
            self._undirected += undirected
            self._odd_directions += odd
            for call, times in enumerate(calls):
                self._calls[call] += times
            return
        for row in rows:
            self._missing += row[CONTENT_MISSING]
            if not row[DIRECTION]:
                self._undirected += 1
            _search, call, odd = row[FACTS]
            self._calls[call] += 1
            self._odd_directions += odd

    def _write(self, sql: str, rows: tuple | list | MessageRows) -> None:
        if sql is not self._INSERT and sql is not self._merging_insert:
            return super()._write(sql, rows)
        if self._hand_outs and self._inserter is None and isinstance(rows, MessageRows):
            self._hand_outs -= 1
            self._hand_out()
        if self._inserter is not None:
            self._inserter.send(("messages", self._next_row_id, sql, rows))
            return
        if isinstance(rows, MessageRows):
            rows = rows.rows()
        numbered, searched, self._next_row_id = numbered_rows(
            rows, self._next_row_id, held_identities(self._db, sql, rows)
        )
        self._db.executemany(sql, numbered)
        self._db.executemany(SEARCH_INSERT, searched)

    def _take_back(self) -> None:
        super()._take_back()
        (last,) = self._db.execute("SELECT COALESCE(MAX(row_id), 0) FROM messages").fetchone()
        self._next_row_id = last + 1

    def _merge_repeats(self, columns: str) -> None:
        super()._merge_repeats(columns)
        (last,) = self._conn.execute("SELECT COALESCE(MAX(row_id), 0) FROM messages").fetchone()
        self._next_row_id = last + 1

    def _before_finish(self) -> None:
        if self._odd_directions:
            self._conn.execute(_PAYLOAD_DIRECTION)
        # The readers' indexes, which the program makes with the rest of a
        # preparation (a store made from the schema alone has neither).
        self._conn.execute("CREATE INDEX messages_sent_sort_idx ON messages(sent_sort, row_id)")
        self._conn.execute(_DIRECTION_INDEX)
        markers = [*MESSAGE_MARKERS]
        if not (self._calls[1] and self._calls[2]):
            markers.append(_CALLS_MARKER)
        self._conn.executemany(
            "INSERT OR IGNORE INTO zarvo_store_migrations(name) VALUES (?)", [(name,) for name in markers]
        )

    def _kept_current(self) -> list[str]:
        return [*self._indexes, _DIRECTION_INDEX]

    def undirected_authors(self) -> list[str]:
        """The authors of the messages stored without a direction."""
        if not self._changed and not self._undirected:
            return []
        return [row[0] for row in self.execute("SELECT DISTINCT author FROM messages WHERE direction = ''")]

    def add_thread(
        self, thread_id: str, label: str, members: list[dict[str, str]], member_count: int | None = None
    ) -> None:
        """`member_count` is the thread's size where the return states more members than it lists."""
        count = max(len(members), member_count or 0)
        self._add(self._THREAD, (thread_id, label, count, to_json(members)))

    def mark_presence(self, sources: list[str]) -> None:
        """Fills `source_presence` of every message when its section came in
        several files (a final production and its preservations): a message is
        missing from each copy of its section that lacks it. `sources` are the
        `source_label`s of every section copy that held messages."""
        sections: dict[str, int] = {}
        for label in sources:
            section = label.rsplit(" (", 1)[0]
            sections[section] = sections.get(section, 0) + 1
        if max(sections.values(), default=0) < 2:
            return
        self._conn.create_function("zarvo_presence", 2, _presence, deterministic=True)
        self.execute("UPDATE messages SET payload = zarvo_presence(payload, ?)", (to_json(sorted(set(sources))),))

    def descriptor_extras(self) -> dict[str, Any]:
        missing = (
            self._missing
            if not self._changed
            else self._conn.execute("SELECT COUNT(*) FROM messages WHERE content_missing = 1").fetchone()[0]
        )
        threads = self._conn.execute("SELECT COUNT(*) FROM threads").fetchone()[0]
        return {"content_missing_count": missing, "thread_member_count": threads}
