"""The writer of one store file, whatever its kind."""

from __future__ import annotations

import itertools
import json
import os
import sqlite3
from datetime import datetime, timezone
from pathlib import Path
from typing import Any, Iterable

from .common import (
    STORE_KINDS,
    StoreError,
    connect,
    first_source,
    merge_evidence,
    new_partial_store,
    publish_store,
    schema_statements,
)
from .inserter import Inserter
from .message_rows import MessageRows


BATCH_ROWS = 20_000
# Rows given together, from this many on, are inserted as they come.
_WRITTEN_AT_ONCE = 16


class StoreWriter:
    """One store file being written. Use `finish` to complete it, `abort` to remove it."""

    kind = ""
    main_table = ""
    # The rows' identity: the unique index over these columns (of the rows
    # `identity_where` selects), dropped again by `finish` unless the kind
    # keeps it. The main table's `_INSERT` names no conflict: `_row` adds the
    # merge once the index is there.
    identity_index = ""
    identity: tuple[str, ...] = ()
    identity_where = ""
    keep_identity_index = False
    # Tables of one row per main-table row, by its row_id: merged and
    # renumbered with it.
    side_tables: tuple[str, ...] = ()
    _INSERT = ""

    def __init__(self, root: Path, name_hint: str, owner_key: str):
        _, folder = STORE_KINDS[self.kind]
        directory = root / folder
        hint = "".join(ch if ch.isalnum() or ch in "-_" else "-" for ch in name_hint)[:60].strip("-") or self.kind
        try:
            self.path = new_partial_store(directory, hint)
        except OSError as error:
            raise StoreError(f"A store could not be created in {directory}: {error.strerror or error}") from error
        self.owner_key = owner_key
        self._pending: dict[str, list[tuple]] = {}
        self._pending_rows = 0
        self._joined = False
        # Set by a reader that knows no two of its rows share an identity (of a kind that does not keep
        # the index): no index is then built to find repeats.
        self.distinct = False
        # Whether a row may have been merged into another or changed after it went in.
        self._changed = False
        self._first_source: object = None
        where = f" WHERE {self.identity_where}" if self.identity_where else ""
        self._merging_insert = self._INSERT + (
            f" ON CONFLICT({', '.join(self.identity)}){where} DO UPDATE SET"
            f" payload = zarvo_merge_evidence({self.main_table}.payload, excluded.payload)"
            if self.identity
            else ""
        )
        # The process writing the rows while they come, if any (see `_hand_out`).
        self._inserter: Inserter | None = None
        self._db = self._open()
        tables, self._indexes = schema_statements(self.kind)
        for statement in tables:
            self._conn.execute(statement)
        self._conn.execute("BEGIN")

    def _open(self) -> sqlite3.Connection:
        conn = connect(self.path)
        conn.create_function("zarvo_merge_evidence", 2, merge_evidence, deterministic=True)
        return conn

    @property
    def _conn(self) -> sqlite3.Connection:
        """The writer's connection; the file is taken back from its inserting process first."""
        if self._inserter is not None:
            self._take_back()
        return self._db

    def _hand_out(self) -> None:
        """Starts a process of its own that writes the rows from now on, until
        a statement is run here; when none can be started, they are written here."""
        self._db.execute("COMMIT")
        self._db.close()
        try:
            self._inserter = Inserter(self.path, self._kept_current())
        except OSError:
            pass
        if self._inserter is None:
            self._db = self._open()
            self._db.execute("BEGIN")

    def _take_back(self) -> None:
        inserter, self._inserter = self._inserter, None
        inserter.end()
        self._db = self._open()
        self._db.execute("BEGIN")

    def _kept_current(self) -> list[str]:
        """The statements of indexes that an inserting process keeps current
        as the rows come, so that completing the store need not build them."""
        return []

    # -- batching ---------------------------------------------------------
    def _add(self, sql: str, row: tuple) -> None:
        self._add_rows(sql, (row,))

    def _add_rows(self, sql: str, rows: tuple | list) -> None:
        """Rows for `sql`, written whenever a batch of BATCH_ROWS is full; many
        at once are written at once (in page order, after the rows of `sql`
        that wait), so that the parse is not held up for a whole batch's
        inserts now and then, and no batch of them is held."""
        if len(rows) >= _WRITTEN_AT_ONCE or isinstance(rows, MessageRows):
            waiting = self._pending.pop(sql, None)
            if waiting:
                self._write(sql, waiting)
            self._write(sql, rows)
            self._pending_rows += len(rows)
            if self._pending_rows >= BATCH_ROWS:
                self._flush()
            return
        while rows:
            room = BATCH_ROWS - self._pending_rows
            self._pending.setdefault(sql, []).extend(rows[:room])
            self._pending_rows += min(room, len(rows))
            rows = rows[room:]
            if self._pending_rows >= BATCH_ROWS:
                self._flush()

    def _write(self, sql: str, rows: tuple | list) -> None:
        if self._inserter is not None:
            self._inserter.send(("many", sql, rows))
        else:
            self._db.executemany(sql, rows)

    def _flush(self) -> None:
        for sql, rows in self._pending.items():
            self._write(sql, rows)
        self._pending.clear()
        self._pending_rows = 0
        if self._inserter is not None:
            self._inserter.send(("commit",))
        else:
            self._db.execute("COMMIT")
            self._db.execute("BEGIN")

    def _row(self, row: tuple, payload: dict[str, Any] | None = None) -> None:
        """A row of the main table, merged into the row of its identity once
        there is an index to find it by; `payload` tells where it was read."""
        self._source_rows((row,), first_source(payload) if payload is not None else None)

    def _source_rows(self, rows: tuple | list, source: object) -> None:
        """`_row` of rows whose payloads' first evidence source is `source` (None: they name none)."""
        if not self._joined and source is not None:
            if self._first_source is None:
                self._first_source = source
            elif source != self._first_source:
                self._join_repeats()
        if self._joined:
            self._changed = True
        self._add_rows(self._merging_insert if self._joined else self._INSERT, rows)

    def _join_repeats(self) -> None:
        """Builds the identity index; rows of one identity written until now
        first become one, the first of them holding the evidence of all."""
        if self._joined or self.distinct:
            return
        self._joined = True
        if not self.identity:
            return
        self._flush()
        table, columns = self.main_table, ", ".join(self.identity)
        where = f" WHERE {self.identity_where}" if self.identity_where else ""
        create = f"CREATE UNIQUE INDEX {self.identity_index} ON {table}({columns}){where}"
        # Without a journal a failed statement cannot be undone: this one gets
        # one in memory, which holds little more than the schema page, since
        # the index goes to new pages.
        self._conn.execute("COMMIT")
        self._conn.execute("PRAGMA journal_mode=MEMORY")
        self._conn.execute("BEGIN")
        try:
            self._conn.execute(create)
            repeated = False
        except sqlite3.IntegrityError:
            repeated = True
        self._conn.execute("COMMIT")
        self._conn.execute("PRAGMA journal_mode=OFF")
        self._conn.execute("BEGIN")
        if repeated:
            self._changed = True
            self._merge_repeats(columns)
            self._conn.execute(create)

    def _merge_repeats(self, columns: str) -> None:
        table, conn = self.main_table, self._conn
        # Like the unique index, rows with an empty part of their identity are never one.
        covered = " AND ".join(
            [
                *(f"{column} IS NOT NULL" for column in self.identity),
                *([self.identity_where] if self.identity_where else []),
            ]
        )
        conn.execute(f"CREATE INDEX zarvo_repeats ON {table}({columns}, row_id) WHERE {covered}")
        # What becomes of the repeats goes to tables of its own while they are read, a batch at a time.
        conn.execute("CREATE TEMP TABLE zarvo_merged(row_id INTEGER PRIMARY KEY, payload TEXT NOT NULL)")
        conn.execute("CREATE TEMP TABLE zarvo_removed(row_id INTEGER PRIMARY KEY)")
        merged: list[tuple[int, str]] = []
        removed: list[tuple[int]] = []

        def keep() -> None:
            conn.executemany("INSERT INTO zarvo_merged VALUES (?, ?)", merged)
            conn.executemany("INSERT INTO zarvo_removed VALUES (?)", removed)
            merged.clear()
            removed.clear()

        repeats = conn.execute(
            f"SELECT row_id, payload, {columns} FROM {table} WHERE {covered} AND ({columns}) IN"
            f" (SELECT {columns} FROM {table} WHERE {covered} GROUP BY {columns} HAVING COUNT(*) > 1)"
            f" ORDER BY {columns}, row_id"
        )
        for _identity, group in itertools.groupby(repeats, key=lambda row: row[2:]):
            (first, payload, *_), *later = group
            for row_id, later_payload, *_ in later:
                payload = merge_evidence(payload, later_payload)
                removed.append((row_id,))
            merged.append((first, payload))
            if len(merged) + len(removed) >= BATCH_ROWS:
                keep()
        keep()
        conn.execute(
            f"UPDATE {table} SET payload = (SELECT payload FROM zarvo_merged WHERE row_id = {table}.row_id)"
            f" WHERE row_id IN (SELECT row_id FROM zarvo_merged)"
        )
        conn.execute("DROP INDEX zarvo_repeats")
        for held in (table, *self.side_tables):
            conn.execute(f"DELETE FROM {held} WHERE row_id IN (SELECT row_id FROM zarvo_removed)")
        # Rows had the numbers 1, 2, ...; those after the first removed one close the gaps.
        (start,) = conn.execute("SELECT MIN(row_id) FROM zarvo_removed").fetchone()
        conn.execute("CREATE TEMP TABLE zarvo_numbers(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)")
        conn.execute(
            f"INSERT INTO zarvo_numbers SELECT row_id, ? + ROW_NUMBER() OVER (ORDER BY row_id)"
            f" FROM {table} WHERE row_id > ?",
            (start - 1, start),
        )
        for held in (table, *self.side_tables):
            conn.execute(
                f"UPDATE {held} SET row_id = -(SELECT new FROM zarvo_numbers WHERE old = {held}.row_id)"
                f" WHERE row_id > ?",
                (start,),
            )
            conn.execute(f"UPDATE {held} SET row_id = -row_id WHERE row_id < 0")
        for temporary in ("zarvo_merged", "zarvo_removed", "zarvo_numbers"):
            conn.execute(f"DROP TABLE {temporary}")

    @property
    def merged(self) -> bool:
        """Whether a row may have been merged into another or changed after it
        went in: unless so, the store holds the rows given, one for one."""
        return self._changed

    def execute(self, sql: str, params: Iterable = ()) -> sqlite3.Cursor:
        """A statement run after the pending rows are written and joined."""
        if sql.lstrip()[:6].upper() != "SELECT":
            self._changed = True
        self._join_repeats()
        if self._pending_rows:
            self._flush()
        return self._conn.execute(sql, tuple(params))

    def first_payloads(self, limit: int, where: str = "1", params: Iterable = ()) -> list[Any]:
        """The payloads of the first rows written (as stored, evidence merged),
        for the samples a parse result carries beside its stores."""
        rows = self.execute(
            f"SELECT payload FROM {self.main_table} WHERE {where} ORDER BY row_id LIMIT {int(limit)}", params
        )
        return [json.loads(row[0]) for row in rows]

    # -- completion -------------------------------------------------------
    def _before_finish(self) -> None:
        """Work a store kind does once all rows are in (counts, derived columns)."""

    def descriptor_extras(self) -> dict[str, Any]:
        return {}

    def finish(self) -> dict[str, Any]:
        """Completes the store and returns its descriptor for the parse result."""
        self._join_repeats()
        self._flush()
        self._before_finish()
        if self._joined and self.identity and not self.keep_identity_index:
            self._conn.execute(f"DROP INDEX {self.identity_index}")
        for statement in self._indexes:
            self._conn.execute(statement)
        created = datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        self._conn.executemany(
            "INSERT OR REPLACE INTO store_meta(key, value) VALUES (?, ?)",
            [("owner_key", self.owner_key), ("store_kind", self.kind), ("created_at", created)],
        )
        count = self._conn.execute(f"SELECT COUNT(*) FROM {self.main_table}").fetchone()[0]
        extras = self.descriptor_extras()
        self._conn.execute("COMMIT")
        self._conn.execute("PRAGMA journal_mode=DELETE")
        self._conn.close()
        try:
            self.path = publish_store(self.path)
        except OSError as error:
            raise StoreError(
                f"A store could not be completed in {self.path.parent}: {error.strerror or error}"
            ) from error
        descriptor = {"path": str(self.path), "count": count, "format": "sqlite", "owner_key": self.owner_key}
        descriptor.update(extras)
        return descriptor

    def abort(self) -> None:
        try:
            if self._inserter is not None:
                inserter, self._inserter = self._inserter, None
                inserter.kill()
            self._db.close()
        finally:
            for suffix in ("", "-journal", "-wal", "-shm"):
                try:
                    os.unlink(f"{self.path}{suffix}")
                except FileNotFoundError:
                    pass
