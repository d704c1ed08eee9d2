"""Writers of the case's SQLite stores.

Every store is created from its file in the schema folder beside this package,
in the store folder that the program scans ("message-stores", "record-stores",
"ip-log-stores", "media-stores") under `ZARVO_STORE_DIR`. Rows are written in
batched transactions, so a store of millions of rows costs a few hundred
commits and no memory beyond one batch.

A store is written as "NAME.sqlite.partial", without a journal or syncing
(nothing in it is worth keeping until it is whole), and renamed to
"NAME.sqlite" once it is complete: the program reads only files of that name,
so a store cut short by a killed parse is never taken for a finished one.

A record seen twice in one return (a preservation copy beside the final
production, for example) is one row, holding the evidence members of both.
Rows go in without an index on their identity, which would take every row at
a random place, for as long as they come from the place the first row was read
from (its first evidence source). The unique index is built in one sorted pass
when a row from another place comes, which may repeat earlier ones, or before
the store is first read or completed; only when it finds repeats are the later
rows of each identity merged into the first and the rows numbered again,
exactly as if each repeat had been merged on its way in. Rows written after
that are merged as they come.

Message rows built by the parse's worker processes are inserted, while they
come from the first place, by a process of the store's own (`_Inserter`),
so that the parse's process only hands them on.
"""

from __future__ import annotations

import collections
import itertools
import json
import os
import pickle
import queue
import secrets
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
from datetime import datetime, timezone
from multiprocessing.connection import Connection
from pathlib import Path
from typing import Any, Iterable

from . import timeutil
from .workers import available_cores, die_with_parent, inserts_apart, make_pipe

SCHEMA_DIR = Path(__file__).resolve().parent.parent / "schema"

# kind -> (schema file, store folder)
STORE_KINDS = {
    "messages": ("messages.sql", "message-stores"),
    "records": ("records.sql", "record-stores"),
    "ip_logs": ("ip_logs.sql", "ip-log-stores"),
    "media": ("media.sql", "media-stores"),
    # E-mail stores live with the record stores: the program's store-file
    # checks know the four folders above only.
    "emails": ("emails.sql", "record-stores"),
    # Written by the cellular package, one store per tower-dump operation.
    "tower_dump": ("tower_dump.sql", "tower-dump-stores"),
}

BATCH_ROWS = 20_000
# Rows given together, from this many on, are inserted as they come.
_WRITTEN_AT_ONCE = 16
PARTIAL_SUFFIX = ".partial"

_EVIDENCE_LISTS = ("evidence_sources", "source_locations")


class StoreError(Exception):
    """A store file could not be created. Unlike a file of the return that
    cannot be read, this ends the parse: nothing more could be kept."""


# Payloads are trees of plain values, never cyclic, so no check for cycles. A
# NaN or infinity is no JSON the store's queries can read: refused as it is
# written, it costs the row's file, not the whole store when it is queried.
_ENCODER = json.JSONEncoder(ensure_ascii=False, separators=(",", ":"), check_circular=False, allow_nan=False)


def to_json(value: Any) -> str:
    return _ENCODER.encode(value)


# A string as `to_json` writes it, for JSON written in pieces.
json_string = json.encoder.encode_basestring


def schema_statements(kind: str) -> tuple[list[str], list[str]]:
    """The schema file's statements split into (tables, indexes).

    Indexes are built after the rows are in, which is several times faster
    than keeping them current through a bulk load."""
    text = (SCHEMA_DIR / STORE_KINDS[kind][0]).read_text(encoding="utf-8")
    tables: list[str] = []
    indexes: list[str] = []
    pending = ""
    for line in text.splitlines(keepends=True):
        if not pending and line.lstrip().startswith("--"):
            continue
        pending += line
        if sqlite3.complete_statement(pending):
            statement = pending.strip()
            pending = ""
            head = " ".join(statement.split()[:3]).upper()
            (indexes if "INDEX" in head else tables).append(statement)
    return tables, indexes


def merge_evidence(old_text: str, new_text: str) -> str:
    """SQL function: the stored payload with the evidence of a second sighting added."""
    try:
        old = json.loads(old_text)
        new = json.loads(new_text)
    except (TypeError, ValueError):
        return old_text
    if not isinstance(old, dict) or not isinstance(new, dict):
        return old_text
    for key in _EVIDENCE_LISTS:
        merged = list(old.get(key) or [])
        for item in new.get(key) or []:
            if item not in merged:
                merged.append(item)
        if merged:
            old[key] = merged
    presence_old = old.get("source_presence") if isinstance(old.get("source_presence"), dict) else {}
    presence_new = new.get("source_presence") if isinstance(new.get("source_presence"), dict) else {}
    if presence_old or presence_new:
        present = sorted({*presence_old.get("present_in", []), *presence_new.get("present_in", []),
                          *old.get("evidence_sources", [])})
        missing = sorted({*presence_old.get("missing_from", []), *presence_new.get("missing_from", [])} - set(present))
        old["source_presence"] = {"present_in": present, "missing_from": missing}
    return to_json(old)


def first_source(payload: dict[str, Any]) -> object:
    """The first evidence source a row's payload names, or None."""
    sources = payload.get("evidence_sources")
    return sources[0] if isinstance(sources, list) and sources else None


def source_label(section: str, file: str) -> str:
    """How a row names one place it was read from: the section, then the file
    in parentheses, which is where readers look for the file's name."""
    return f"{section} ({file})"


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


def new_partial_store(directory: Path, hint: str) -> Path:
    """A new empty file "HINT-TOKEN.sqlite.partial" in `directory` (made if need be)."""
    directory.mkdir(parents=True, exist_ok=True)
    while True:
        path = directory / f"{hint}-{secrets.token_hex(6)}.sqlite{PARTIAL_SUFFIX}"
        try:
            os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o600))
            return path
        except FileExistsError:
            continue


def publish_store(partial: Path) -> Path:
    """Gives a complete store its name without ".partial", which makes it one
    that the program reads; another name when that one is taken."""
    final = partial.with_name(partial.name.removesuffix(PARTIAL_SUFFIX))
    while final.exists():
        final = partial.with_name(f"{final.stem}-{secrets.token_hex(3)}.sqlite")
    os.rename(partial, final)
    return final


def default_store_root() -> Path:
    """`ZARVO_STORE_DIR`, or a private folder in the temporary folder when the
    program runs the back end without a parse-run folder."""
    configured = os.environ.get("ZARVO_STORE_DIR", "").strip()
    if configured:
        return Path(configured)
    return Path(tempfile.mkdtemp(prefix="zarvodesk-stores-"))


# Pages of 8 KiB hold the rows of most stores (a message's is about 1.3 KB)
# with less room left over than 4 KiB ones: the store is smaller, and its rows
# and indexes are written faster. The index builds sort with helper threads on
# the cores the page's reading has left.
_PRAGMAS = ("PRAGMA page_size=8192", "PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF", "PRAGMA temp_store=FILE",
            f"PRAGMA threads={min(available_cores() - 1, 8)}")


def _connect(path: Path | str) -> sqlite3.Connection:
    conn = sqlite3.connect(str(path), isolation_level=None, check_same_thread=False)
    for pragma in _PRAGMAS:
        conn.execute(pragma)
    return conn


# Messages read ahead by an inserting process, at most: rows come in bursts (a
# stretch of the page built by the workers at once) that a pipe cannot hold.
_QUEUED_INSERTS = 48


def serve_inserts() -> None:
    """The inserting process of a store (see `_Inserter`): opens the store
    named first on standard input with a connection of its own, runs the
    writes that follow in order and, when told to end, commits, closes the
    store and answers the first failure it met (nothing after that ran).
    A thread reads what comes while the rows before it are inserted, so that
    the parse is not held up by a full pipe."""
    die_with_parent(int(sys.argv[1]))
    jobs, answers = Connection(0, writable=False), Connection(1, readable=False)
    waiting: queue.Queue[bytes | None] = queue.Queue(_QUEUED_INSERTS)

    def read() -> None:
        try:
            while True:
                waiting.put(jobs.recv_bytes())
        except (EOFError, OSError):  # the writer has gone without a word: nothing is kept
            waiting.put(None)
    threading.Thread(target=read, daemon=True).start()

    def next_message() -> tuple:
        data = waiting.get()
        if data is None:
            sys.exit(1)
        return pickle.loads(data)
    failure: BaseException | None = None
    next_row_id: int | None = None  # messages are numbered here from the first number given on
    try:
        path, statements = next_message()
        conn = _connect(path)
        conn.create_function("zarvo_merge_evidence", 2, merge_evidence, deterministic=True)
        conn.execute("BEGIN")
        for statement in statements:
            conn.execute(statement)
    except sqlite3.Error as error:
        failure = error
    while True:
        message = next_message()
        if message[0] == "end":
            break
        if failure is not None:
            continue
        try:
            if message[0] == "commit":
                conn.execute("COMMIT")
                conn.execute("BEGIN")
            elif message[0] == "messages":
                _, first, sql, rows = message
                held = MessageStoreWriter.held_identities(conn, sql, rows)
                numbered, searched, next_row_id = MessageStoreWriter.numbered(
                    rows, first if next_row_id is None else next_row_id, held)
                conn.executemany(sql, numbered)
                conn.executemany(MessageStoreWriter._SEARCH, searched)
            else:
                conn.executemany(message[1], message[2])
        except Exception as error:  # answered at the end, where the writer raises it
            failure = error
    if failure is None:
        try:
            conn.execute("COMMIT")
            conn.close()
        except sqlite3.Error as error:
            failure = error
    try:
        answer = pickle.dumps(failure, pickle.HIGHEST_PROTOCOL)
    except Exception:  # a failure that does not pickle is told by its text
        answer = pickle.dumps(StoreError(f"{type(failure).__name__}: {failure}"), pickle.HIGHEST_PROTOCOL)
    answers.send_bytes(answer)


class _Inserter:
    """A process of its own that writes a store's rows while the parse goes
    on. It is started afresh (not forked), after the writer has committed and
    closed its connection, and opens the file with its own; the writer opens
    the file again only after it has committed, closed and ended. So the file
    is never open in both, and no connection crosses from one process to the
    other. It shares the parse's process group, and the kernel ends it when
    the parse's process dies."""

    def __init__(self, path: Path, statements: list[str]):
        job_read, self._jobs_end, _ = make_pipe()
        answer_read, answer_write, _ = make_pipe()
        # The interpreter alone, as the back end runs (without writing
        # bytecode), with this package and the standard library.
        code = "import sys; sys.path[:0] = [sys.argv.pop(2)]; from zarvo_backend.stores import serve_inserts; " \
               "serve_inserts()"
        package = str(Path(__file__).resolve().parent.parent)
        try:
            self._process = subprocess.Popen([sys.executable, "-I", "-S", "-B", "-c", code, str(os.getpid()), package],
                                             stdin=job_read, stdout=answer_write, close_fds=True)
        except BaseException:
            os.close(self._jobs_end)
            os.close(answer_read)
            raise
        finally:
            os.close(job_read)
            os.close(answer_write)
        self._jobs = Connection(self._jobs_end, readable=False)
        self._answers = Connection(answer_read, writable=False)
        self.send((str(path), statements))

    def send(self, message: object) -> None:
        try:
            self._jobs.send_bytes(pickle.dumps(message, pickle.HIGHEST_PROTOCOL))
        except OSError:
            self.end()  # raises what stopped the process
            raise

    def end(self) -> None:
        """Waits for the process to complete the store's writes and end; raises the failure it met."""
        try:
            self._jobs.send_bytes(pickle.dumps(("end",), pickle.HIGHEST_PROTOCOL))
            failure = pickle.loads(self._answers.recv_bytes())
        except (EOFError, OSError):
            code = self._process.wait()
            failure = StoreError("The process writing a store stopped ("
                                 + (f"killed by signal {-code})" if code < 0 else f"exit status {code})"))
        finally:
            self._close()
        if failure is not None:
            raise failure

    def kill(self) -> None:
        try:
            self._process.send_signal(signal.SIGKILL)
        finally:
            self._close()

    def _close(self) -> None:
        self._jobs.close()
        self._answers.close()
        self._process.wait()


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
        schema_file, folder = STORE_KINDS[self.kind]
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
        # Whether a row may have been merged into another or changed after it went in.
        self._changed = False
        self._first_source: object = None
        where = f" WHERE {self.identity_where}" if self.identity_where else ""
        self._merging_insert = self._INSERT + (
            f" ON CONFLICT({', '.join(self.identity)}){where} DO UPDATE SET"
            f" payload = zarvo_merge_evidence({self.main_table}.payload, excluded.payload)" if self.identity else "")
        # The process writing the rows while they come, if any (see `_hand_out`).
        self._inserter: _Inserter | None = None
        self._db = self._open()
        tables, self._indexes = schema_statements(self.kind)
        for statement in tables:
            self._conn.execute(statement)
        self._conn.execute("BEGIN")

    def _open(self) -> sqlite3.Connection:
        conn = _connect(self.path)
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
            self._inserter = _Inserter(self.path, self._kept_current())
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
        if self._joined:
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
        covered = " AND ".join([*(f"{column} IS NOT NULL" for column in self.identity),
                                *([self.identity_where] if self.identity_where else [])])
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
            f" ORDER BY {columns}, row_id")
        for _identity, group in itertools.groupby(repeats, key=lambda row: row[2:]):
            (first, payload, *_), *later = group
            for row_id, later_payload, *_ in later:
                payload = merge_evidence(payload, later_payload)
                removed.append((row_id,))
            merged.append((first, payload))
            if len(merged) + len(removed) >= BATCH_ROWS:
                keep()
        keep()
        conn.execute(f"UPDATE {table} SET payload = (SELECT payload FROM zarvo_merged WHERE row_id = {table}.row_id)"
                     f" WHERE row_id IN (SELECT row_id FROM zarvo_merged)")
        conn.execute("DROP INDEX zarvo_repeats")
        for held in (table, *self.side_tables):
            conn.execute(f"DELETE FROM {held} WHERE row_id IN (SELECT row_id FROM zarvo_removed)")
        # Rows had the numbers 1, 2, ...; those after the first removed one close the gaps.
        (start,) = conn.execute("SELECT MIN(row_id) FROM zarvo_removed").fetchone()
        conn.execute("CREATE TEMP TABLE zarvo_numbers(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)")
        conn.execute(f"INSERT INTO zarvo_numbers SELECT row_id, ? + ROW_NUMBER() OVER (ORDER BY row_id)"
                     f" FROM {table} WHERE row_id > ?", (start - 1, start))
        for held in (table, *self.side_tables):
            conn.execute(f"UPDATE {held} SET row_id = -(SELECT new FROM zarvo_numbers WHERE old = {held}.row_id)"
                         f" WHERE row_id > ?", (start,))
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
        rows = self.execute(f"SELECT payload FROM {self.main_table} WHERE {where} ORDER BY row_id LIMIT {int(limit)}",
                            params)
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
        if self.identity and not self.keep_identity_index:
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
            raise StoreError(f"A store could not be completed in {self.path.parent}: "
                             f"{error.strerror or error}") from error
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


# What the program's readers build for every message of a store the back end
# did not finish (stores/message_migrations.cpp, messages/text_index.cpp) is
# built here on the way in, to the same rules, and the store carries their
# markers: its first read prepares nothing. A test compares such a store with
# the same messages prepared by the program.
MESSAGE_MARKERS = ("chronology_identity_v1", "direction_v1", "content_missing_v1", "message_text_v1",
                   "message_text_v2")
# Folds an Instagram call record into its call message (a record and a message
# of the same call in one store); the program does that on first read.
_CALLS_MARKER = "meta_call_labels_v1"
_DIRECTION_INDEX = "CREATE INDEX IF NOT EXISTS messages_direction_idx ON messages(direction)"
_CALL_MESSAGE_BODIES = ("You missed an audio call", "You missed a video chat", "Video chat ended", "Audio call ended")
# The direction of a row that the program's migration reads from its payload
# when the column is empty: its text trimmed of spaces, ASCII lower-cased.
_PAYLOAD_DIRECTION = (
    "UPDATE messages SET direction = lower(trim(COALESCE(json_extract(payload, '$.direction'), ''))) "
    "WHERE direction = '' AND json_valid(payload) AND trim(COALESCE(json_extract(payload, '$.direction'), '')) <> ''")


def message_search_row(payload: dict[str, Any]) -> tuple | None:
    """(body, share_text, present, kind) of the message's row in the search
    table, or None for a message without one (no text, or a call)."""
    body, share_text = payload.get("body"), payload.get("share_text")
    has_body, has_share = isinstance(body, str), isinstance(share_text, str)
    category = payload.get("category")
    if not (has_body or has_share) or payload.get("artifact_type") == "call" or category == "Calls":
        return None
    # A category that is anything but absent, null or "" makes an activity.
    kind = "like" if payload.get("artifact_type") in ("like", "comment_like") else \
        "activity" if category is not None and category != "" else "message"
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
        str(payload["message_id"]), str(payload.get("thread_id") or ""), str(payload.get("platform") or ""),
        payload["app"] if isinstance(payload.get("app"), str) else "", str(payload.get("author") or ""),
        sent, timeutil.sent_sort_key(sent) if sent_sort is None else sent_sort,
        str(payload.get("artifact_type") or ""), str(payload.get("source_section") or ""), direction,
        1 if payload.get("content_missing") in (True, 1) else 0,
        to_json(payload) if payload_text is None else payload_text,
        (message_search_row(payload), call, not direction and raw_direction is not None and raw_direction != ""))


def message_row_of(message_id: str, thread_id: str, platform: str, app: str, author: str, sent: str,
                   sort_key: str, artifact_type: str, section: str, direction: str, content_missing: int,
                   payload: str, facts: tuple) -> tuple:
    """A `message_row` of its columns' texts: `sort_key` is `sent`'s
    `timeutil.sent_sort_key`, the payload's JSON and the facts beside it as
    `message_row` has them; the date is read from `sent`."""
    dated = len(sent) >= 10 and sent[4:5] == "-" and sent[7:8] == "-"
    return (message_id, thread_id, platform, app, author, sent, sent[:10] if dated else "", sort_key,
            artifact_type, section, direction, content_missing, payload, facts)


# Places in a `message_row`.
_DIRECTION, _CONTENT_MISSING, _FACTS = 10, 11, 13


class MessageRows:
    """`message_row`s built in a worker process, or a stretch of them, which
    the parse's process hands to the store as they came: their pickle, with
    a byte of facts per row for the store's counts. Only a writer that
    inserts them itself unpickles them."""

    __slots__ = ("_rows", "_data", "_facts", "_start", "_end")

    def __init__(self, rows: list[tuple]):
        self._rows: list[tuple] | None = rows
        self._data: bytes | None = None
        self._facts = bytes(row[_CONTENT_MISSING] | (not row[_DIRECTION]) << 1 | row[_FACTS][1] << 2
                            | row[_FACTS][2] << 4 for row in rows)
        self._start, self._end = 0, len(rows)

    @classmethod
    def _of(cls, data: bytes, facts: bytes, start: int, end: int) -> MessageRows:
        part = cls.__new__(cls)
        part._rows, part._data, part._facts, part._start, part._end = None, data, facts, start, end
        return part

    def __reduce__(self):
        if self._data is None:
            self._data = pickle.dumps(self._rows, pickle.HIGHEST_PROTOCOL)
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
            self._rows = pickle.loads(self._data)
        return self._rows[self._start:self._end]

    def counts(self) -> tuple[int, int, list[int], int]:
        """(content missing, without a direction, [neither, call records, call messages], odd directions)."""
        missing = undirected = odd = 0
        calls = [0, 0, 0]
        for facts, times in collections.Counter(self._facts[self._start:self._end]).items():
            missing += times * (facts & 1)
            undirected += times * (facts >> 1 & 1)
            calls[facts >> 2 & 3] += times
            odd += times * (facts >> 4)
        return missing, undirected, calls, odd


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
    _SEARCH = "INSERT INTO zarvo_message_text(row_id, body, share_text, present, kind) VALUES (?,?,?,?,?)"
    _THREAD = (
        "INSERT INTO threads(thread_id, label, member_count, members) VALUES (?,?,?,?)"
        " ON CONFLICT(thread_id) DO NOTHING"
    )

    def __init__(self, root: Path, name_hint: str, owner_key: str):
        super().__init__(root, name_hint, owner_key)
        # The program's tables of a prepared store, as it makes them.
        self._conn.execute("CREATE TABLE zarvo_store_migrations (name TEXT PRIMARY KEY)")
        self._conn.execute("CREATE TABLE zarvo_message_text(row_id INTEGER PRIMARY KEY, body TEXT NOT NULL,"
                           " share_text TEXT NOT NULL, present INTEGER NOT NULL, kind TEXT NOT NULL)")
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
            self._missing += row[_CONTENT_MISSING]
            if not row[_DIRECTION]:
                self._undirected += 1
            _search, call, odd = row[_FACTS]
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
        numbered, searched, self._next_row_id = self.numbered(
            rows, self._next_row_id, self.held_identities(self._db, sql, rows))
        self._db.executemany(sql, numbered)
        self._db.executemany(self._SEARCH, searched)

    def _take_back(self) -> None:
        super()._take_back()
        (last,) = self._db.execute("SELECT COALESCE(MAX(row_id), 0) FROM messages").fetchone()
        self._next_row_id = last + 1

    @staticmethod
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
            held.update(found for (found,) in conn.execute(
                "SELECT message_id FROM messages WHERE message_id IN (SELECT value FROM json_each(?))"
                " AND message_id <> ''", (to_json(ids[start:start + 10_000]),)))
        return held

    @staticmethod
    def numbered(rows: Iterable[tuple] | MessageRows, first: int, held: set[str] | None) -> tuple[list, list, int]:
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
                    numbered.append((None, *row[:_FACTS]))
                    continue
                held.add(row[0])
            search = row[_FACTS][0]
            if search is not None:
                searched.append((row_id, *search))
            numbered.append((row_id, *row[:_FACTS]))
            row_id += 1
        return numbered, searched, row_id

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
        self._conn.executemany("INSERT OR IGNORE INTO zarvo_store_migrations(name) VALUES (?)",
                               [(name,) for name in markers])

    def _kept_current(self) -> list[str]:
        return [*self._indexes, _DIRECTION_INDEX]

    def undirected_authors(self) -> list[str]:
        """The authors of the messages stored without a direction."""
        if not self._changed and not self._undirected:
            return []
        return [row[0] for row in self.execute("SELECT DISTINCT author FROM messages WHERE direction = ''")]

    def add_thread(self, thread_id: str, label: str, members: list[dict[str, str]],
                   member_count: int | None = None) -> None:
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
        missing = self._missing if not self._changed else \
            self._conn.execute("SELECT COUNT(*) FROM messages WHERE content_missing = 1").fetchone()[0]
        threads = self._conn.execute("SELECT COUNT(*) FROM threads").fetchone()[0]
        return {"content_missing_count": missing, "thread_member_count": threads}


class RecordStoreWriter(StoreWriter):
    kind = "records"
    main_table = "records"
    identity_index = "records_build_identity"
    identity = ("bucket", "identity")
    _INSERT = "INSERT INTO records(bucket, identity, sort_key, payload) VALUES (?,?,?,?)"

    def __init__(self, root: Path, name_hint: str, owner_key: str, field: str):
        super().__init__(root, name_hint, owner_key)
        self.field = field

    def add_record(self, bucket: str, identity: str, sort_key: str, payload: dict[str, Any]) -> None:
        self._row((bucket, identity, sort_key, to_json(payload)), payload)

    def add_record_text(self, bucket: str, identity: str, sort_key: str, payload: str) -> None:
        """A record whose payload is already JSON text."""
        self._row((bucket, identity, sort_key, payload))

    def add_record_texts(self, rows: list[tuple[str, str, str, str]]) -> None:
        """`add_record_text` of many records, each (bucket, identity, sort key, payload)."""
        self._source_rows(rows, None)

    def descriptor_extras(self) -> dict[str, Any]:
        return {"field": self.field}


class IpLogStoreWriter(StoreWriter):
    kind = "ip_logs"
    main_table = "ip_logs"
    identity_index = "ip_logs_build_identity"
    identity = ("ip", "time", "kind", "source")
    _INSERT = (
        "INSERT INTO ip_logs(ip, port, kind, source, source_detail, time, time_sort, payload) VALUES (?,?,?,?,?,?,?,?)"
    )

    def add_log(self, *, ip: str, port: str, kind: str, source: str, source_detail: str, time: str,
                time_sort: str, payload: dict[str, Any]) -> None:
        self._row((ip, port, kind, source, source_detail, time, time_sort, to_json(payload)), payload)

    def descriptor_extras(self) -> dict[str, Any]:
        extras: dict[str, Any] = {
            "unique_ips": self._conn.execute("SELECT COUNT(DISTINCT ip) FROM ip_logs").fetchone()[0]}
        for name, order in (("first_seen", "ASC"), ("last_seen", "DESC")):
            row = self._conn.execute(
                f"SELECT time, source FROM ip_logs WHERE time_sort NOT IN ('', '!') ORDER BY time_sort {order} LIMIT 1"
            ).fetchone()
            if row:
                extras[name] = row[0]
                extras[f"{name}_source"] = row[1]
        return extras


class MediaStoreWriter(StoreWriter):
    kind = "media"
    main_table = "media_items"
    identity_index = "media_items_build_identity"
    identity = ("media_id",)
    _INSERT = (
        "INSERT INTO media_items(media_id, kind, source_name, archive_source, archive_member, local_path, url,"
        " extension, date_taken, date_modified, sort_date, from_url, collection, payload)"
        " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"
    )
    _ASSOCIATION = (
        "INSERT INTO media_associations(id, media_id, association_type, confidence, message_id, message_index,"
        " thread_id, thread_name, sent, sent_sort, author, payload) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"
    )

    def __init__(self, root: Path, name_hint: str, owner_key: str):
        super().__init__(root, name_hint, owner_key)
        self._conn.execute("CREATE UNIQUE INDEX media_associations_build_identity ON media_associations(id)")
        self._association_sql = self._ASSOCIATION + " ON CONFLICT(id) DO NOTHING"

    @staticmethod
    def item_row(payload: dict[str, Any], *, sort_date: str) -> tuple:
        """The row of a media item, built wherever it is (see `add_rows`)."""
        return (
            payload["media_id"], payload.get("kind") or "file", payload.get("source_name") or "",
            payload.get("archive_source") or "", payload.get("archive_member") or "",
            payload.get("local_path") or "", payload.get("url") or "", payload.get("extension") or "",
            payload.get("date_taken") or "", payload.get("date_modified") or "", sort_date,
            1 if payload.get("from_url") else 0, payload.get("collection") or "", to_json(payload),
        )

    @staticmethod
    def association_row(payload: dict[str, Any], *, sent_sort: str) -> tuple:
        """The row of an item's link to a message, built wherever it is (see `add_rows`)."""
        return (
            payload["id"], payload["media_id"], payload.get("association_type") or "message",
            payload.get("confidence") or "", payload.get("message_id") or "", payload.get("message_index"),
            payload.get("thread_id") or "", payload.get("thread_name") or "", payload.get("sent") or "",
            sent_sort, payload.get("author") or "", to_json(payload),
        )

    def add_item(self, payload: dict[str, Any], *, sort_date: str) -> None:
        self._row(self.item_row(payload, sort_date=sort_date), payload)

    def add_association(self, payload: dict[str, Any], *, sent_sort: str) -> None:
        self._add(self._association_sql, self.association_row(payload, sent_sort=sent_sort))

    def add_rows(self, items: list[tuple], associations: list[tuple]) -> None:
        """`item_row`s of items whose payloads name no evidence source, and `association_row`s."""
        self._source_rows(items, None)
        self._add_rows(self._association_sql, associations)

    def _before_finish(self) -> None:
        self._conn.execute("DROP INDEX IF EXISTS media_associations_build_identity")
        self._conn.execute("CREATE INDEX IF NOT EXISTS media_associations_media_idx ON media_associations(media_id)")
        self._conn.execute(
            "UPDATE media_items SET association_count ="
            " (SELECT COUNT(*) FROM media_associations a WHERE a.media_id = media_items.media_id)"
        )


class EmailStoreWriter(StoreWriter):
    kind = "emails"
    main_table = "emails"
    identity_index = "emails_build_identity"
    identity = ("email_id",)
    _INSERT = (
        "INSERT INTO emails(email_id, date_utc, date_raw, from_addr, to_addr, subject, domains, public_ips, payload)"
        " VALUES (?,?,?,?,?,?,?,?,?)"
    )
    _BODY = "INSERT OR IGNORE INTO email_bodies(email_id, html_z) VALUES (?, ?)"

    def add_email(self, payload: dict[str, Any], *, date_utc: str, domains: list[str], public_ips: list[str],
                  html_body: str | None = None) -> None:
        email_id = str(payload["id"])
        self._row((
            email_id, date_utc, str(payload.get("date_raw") or ""), str(payload.get("from") or ""),
            str(payload.get("to") or ""), str(payload.get("subject") or ""), " ".join(domains),
            " ".join(public_ips), to_json(payload),
        ), payload)
        if html_body is not None:
            import base64
            import zlib
            self._add(self._BODY, (email_id, base64.b64encode(zlib.compress(html_body.encode("utf-8"))).decode("ascii")))
