"""The tower-dump store as the back end writes it.

The program may hand over two actions on one store at once, so every change
is one `BEGIN IMMEDIATE` transaction that waits for the other writer rather
than failing on its lock: a file with all its sections and records, a
forget, a clear. A file that fails part-way is rolled back whole. The store
is in WAL mode, so the program's read-only searches go on while a file is
written.

Device keys: a record that gives a number is that number's; one that gives
only an IMSI takes the number the store's other records tie that IMSI to
(`device_from` "imsi"), unless they tie it to two or more numbers (a
conflict) or to none, when it is "imsi:{imsi}" ("imsi-only"); one with only
an IMEI is "imei:{imei}". The ties are worked out again after every change,
for the IMSIs it touched, so a later file can resolve an earlier one's
records and forgetting a file can undo that."""

from __future__ import annotations

import hashlib
import os
import sqlite3
import threading
import time
from datetime import datetime, timezone
from typing import Container, Iterable

from zarvo_backend.stores import schema_statements, sort_threads, to_json

from .rows import Stored, source_columns

# Long enough for another hand-over's file of millions of rows to go in first.
BUSY_TIMEOUT_MS = 600_000
# Records written at once: the records of one worker's job (see `reading`), so that a batch takes well
# less time than a worker's queue of jobs, and the workers that build the records go on while it is
# written rather than wait for their next job (a batch of 4,000 left them waiting: 2.79 s against 2.66 s
# for 100,000 records on two cores).
BATCH_ROWS = 1_000


def _insert(table: str, columns: tuple[str, ...]) -> str:
    return f"INSERT INTO {table} ({', '.join(columns)}) VALUES ({', '.join('?' * len(columns))})"


# The device key of a record from its own columns and its IMSI's tie.
_DEVICE_OF_IMSI = """
UPDATE records SET
  device = CASE WHEN i.numbers = 1 THEN i.number ELSE 'imsi:' || records.imsi END,
  device_from = CASE WHEN i.numbers = 1 THEN 'imsi' ELSE 'imsi-only' END
FROM (SELECT t.imsi, COALESCE(d.number, '') AS number, COALESCE(d.numbers, 0) AS numbers
      FROM temp.touched t LEFT JOIN identities d ON d.imsi = t.imsi) AS i
WHERE records.imsi = i.imsi AND (records.number IS NULL OR records.number = '')
"""


class StoreFailure(Exception):
    """The store cannot be made or changed: the action fails with this text."""


def digest(path: str) -> str:
    sha = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            sha.update(block)
    return sha.hexdigest()


def _copy_log(path: str) -> None:
    """A passive checkpoint of the store: the log's committed pages copied in as far as no search still
    reads the older ones (the next copy takes the rest). The change is in the log and synced, so a copy
    that fails loses nothing and is made by the next one, as after SQLite's own."""
    try:
        db = sqlite3.connect(path, isolation_level=None)
        try:
            db.execute("PRAGMA wal_checkpoint(PASSIVE)")
        finally:
            db.close()
    except sqlite3.Error:
        pass


class DumpStore:
    def __init__(self, path: str, create: bool):
        if not create and not os.path.isfile(path):
            raise StoreFailure("There are no tower dump records in this store yet.")
        try:
            self.path = path
            self._copying: threading.Thread | None = None
            self.db = sqlite3.connect(path, isolation_level=None, timeout=BUSY_TIMEOUT_MS / 1000)
            self.db.execute(f"PRAGMA busy_timeout = {BUSY_TIMEOUT_MS}")
            # The log is copied into the store by `commit`, not by SQLite at the end of the commit itself.
            self.db.execute("PRAGMA wal_autocheckpoint = 0")
            # The large sorts (the records' indexes once a file is in, and describing) take helper threads on
            # the cores the workers that built the records are done with, where there are two or more.
            self.db.execute(f"PRAGMA threads = {sort_threads()}")
            if create:
                # A new store's pages are of 8 KiB, as the message stores': a record with its cells as written
                # and its uses is about 550 bytes, and the store's writes, its indexes and its log's copy
                # take fewer pages.
                self.db.execute("PRAGMA page_size = 8192")
                self._use_wal()
            # A store made before the back end kept the carriers' cells gets their tables when next used; the
            # check is a read, so a describe does not wait on another action's write for nothing.
            if create or (self._has("records") and not self._has("source_cells")):
                tables, indexes = schema_statements("tower_dump")
                self.db.execute("BEGIN IMMEDIATE")
                for statement in tables + indexes:
                    self.db.execute(statement)
                self.db.execute("COMMIT")
        except sqlite3.Error as error:
            raise StoreFailure(f"The tower dump store {path} could not be opened: {error}") from None

    def _has(self, table: str) -> bool:
        return (
            self.db.execute("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", (table,)).fetchone()
            is not None
        )

    def _use_wal(self) -> None:
        """Switches a new store to WAL. The switch needs the file to itself and SQLite answers "locked" at
        once, without waiting out the busy timeout, when another hand-over is making the same store: so it
        is tried again until the other is done (after which the store is in WAL already)."""
        deadline = time.monotonic() + BUSY_TIMEOUT_MS / 1000
        while True:
            try:
                if (
                    self.db.execute("PRAGMA journal_mode").fetchone()[0].lower() == "wal"
                    or self.db.execute("PRAGMA journal_mode = WAL").fetchone()[0].lower() == "wal"
                ):
                    return
            except sqlite3.OperationalError as error:
                if "locked" not in str(error) and "busy" not in str(error):
                    raise
            if time.monotonic() > deadline:
                raise sqlite3.OperationalError("database is locked")
            time.sleep(0.02)

    def close(self) -> None:
        self._copied()
        self.db.close()

    # -- files -----------------------------------------------------------------------
    def known_file(self, sha256: str) -> int | None:
        """The file read before with these contents, under whatever name: a copy ("site-a (1).csv") is the
        same evidence and read again would count every record twice."""
        row = self.db.execute("SELECT file_id FROM file_facts WHERE sha256 = ?", (sha256,)).fetchone()
        return row[0] if row else None

    def begin(self) -> None:
        # (Done copying first: the read forks its workers only with no other thread running.)
        self._copied()
        self.db.execute("BEGIN IMMEDIATE")

    def commit(self) -> None:
        """Commits the change, then copies it from the write-ahead log into the store, as SQLite would at the
        end of the commit, but on a connection of its own in a thread: a file's records fill the log with
        most of the store, and the copy, mostly the disk's time, goes on while this connection describes the
        store for the answer. `close` (and the next change) waits for it."""
        self._copied()
        self.db.execute("COMMIT")
        self._copying = threading.Thread(target=_copy_log, args=(self.path,))
        self._copying.start()

    def _copied(self) -> None:
        if self._copying is not None:
            self._copying.join()
            self._copying = None

    def rollback(self) -> None:
        if self.db.in_transaction:
            self.db.execute("ROLLBACK")

    def add_file(self, name: str, path: str, size: int, sha256: str, carrier: str, kind: str, fmt: str) -> int:
        file_id = self.db.execute("INSERT INTO files (name) VALUES (?)", (name,)).lastrowid
        self.db.execute(
            "INSERT INTO file_facts (file_id, size, sha256, path, carrier, kind, format, read_utc)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            (
                file_id,
                size,
                sha256,
                path,
                carrier,
                kind,
                fmt,
                datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            ),
        )
        return file_id

    def set_file_kind(self, file_id: int, carrier: str, kind: str) -> None:
        self.db.execute("UPDATE file_facts SET carrier = ?, kind = ? WHERE file_id = ?", (carrier, kind, file_id))

    def add_section(
        self, file_id: int, carrier: str, kind: str, sheet: str, title: str, columns: Container[str]
    ) -> int:
        """A section of the file, with the columns its header has (the report's canonical names)."""
        section_id = self.db.execute(
            "INSERT INTO sections (file_id, carrier, kind, sheet, title) VALUES (?, ?, ?, ?, ?)",
            (file_id, carrier, kind, sheet, title),
        ).lastrowid
        self.db.execute(
            "INSERT INTO source_columns (section_id, columns) VALUES (?, ?)",
            (section_id, to_json(list(source_columns(columns)))),
        )
        return section_id

    def set_skipped_rows(self, section_id: int, count: int) -> None:
        self.db.execute("UPDATE sections SET skipped_rows = ? WHERE id = ?", (count, section_id))

    def add_records(
        self,
        section_id: int,
        file_id: int,
        carrier: str,
        kind: str,
        columns: tuple[str, ...],
        use_columns: tuple[str, ...],
        records: Iterable[Stored],
    ) -> int:
        """Writes a section's records (as `read_row` gives them, of these columns of `records` and of `uses`)
        in batches, their IMSIs marked for `settle_identities`; the count written. They take the ids of one
        range, after every record the store holds, so that no two sections' ranges meet (describing reads a
        section's uses by its range)."""
        inserts = (
            _insert("records", ("id", "section_id", "file_id", "kind", "carrier", *columns)),
            _insert("uses", ("record_id", *use_columns)),
        )
        next_id = self.db.execute("SELECT COALESCE(MAX(id), 0) + 1 FROM records").fetchone()[0]
        first_id = next_id
        # Into a store without records, the records' indexes are built once they are in, several times faster
        # than keeping them current row by row.
        indexes = self._drop_record_indexes() if first_id == 1 else []
        section = (section_id, file_id, kind, carrier)
        rows: list[tuple] = []
        uses: list[tuple] = []
        sources: list[tuple] = []
        places: dict[str, tuple] = {}
        for columns, record_uses, source, place, _untimed in records:
            rows.append((next_id, *section, *columns))
            for use in record_uses:
                uses.append((next_id, *use))
            if source is not None:
                sources.append((next_id, source))
            if place is not None:
                places.setdefault(*place)
            next_id += 1
            if len(rows) >= BATCH_ROWS:
                self._write(inserts, rows, uses, sources)
        self._write(inserts, rows, uses, sources)
        self.db.executemany(
            "INSERT OR IGNORE INTO cell_places (carrier, cell, section_id, latitude, longitude,"
            " azimuth, beamwidth) VALUES (?, ?, ?, ?, ?, ?, ?)",
            [(carrier, cell, section_id, *place) for cell, place in places.items()],
        )
        for statement in indexes:
            self.db.execute(statement)
        self.touch_sections([section_id])
        return next_id - first_id

    def _drop_record_indexes(self) -> list[str]:
        """Drops the indexes of the records and their uses; the statements that make them again."""
        indexes = self.db.execute(
            "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
            " AND tbl_name IN ('records', 'uses')"
        ).fetchall()
        for name, _ in indexes:
            self.db.execute(f'DROP INDEX "{name}"')
        return [statement for _, statement in indexes]

    def _write(self, inserts: tuple[str, str], rows: list[tuple], uses: list[tuple], sources: list[tuple]) -> None:
        self.db.executemany(inserts[0], rows)
        self.db.executemany(inserts[1], uses)
        self.db.executemany("INSERT INTO source_cells (record_id, cells) VALUES (?, ?)", sources)
        rows.clear()
        uses.clear()
        sources.clear()

    # -- identities ------------------------------------------------------------------
    def _touched(self) -> None:
        """Makes the table of the IMSIs marked for `settle_identities`."""
        self.db.execute("CREATE TEMP TABLE IF NOT EXISTS touched (imsi TEXT PRIMARY KEY)")

    def touch_sections(self, section_ids: list[int]) -> None:
        """Marks the IMSIs of these sections' records for `settle_identities`."""
        self._touched()
        for section_id in section_ids:
            # (Each IMSI once by the table's key, not by a sort for DISTINCT first: 0.055 against 0.085 s for
            # 100,000 records of 50,000 IMSIs.)
            self.db.execute(
                "INSERT OR IGNORE INTO temp.touched SELECT imsi FROM records"
                " WHERE section_id = ? AND imsi IS NOT NULL AND imsi <> '' AND imsi <> '-1'",
                (section_id,),
            )

    def settle_identities(self) -> None:
        """The ties of the touched IMSIs worked out again, and their records' device keys with them."""
        self.db.execute("DELETE FROM identities WHERE imsi IN (SELECT imsi FROM temp.touched)")
        self.db.execute(
            "INSERT INTO identities (imsi, number, numbers)"
            " SELECT r.imsi, MIN(r.number), COUNT(DISTINCT r.number) FROM records r"
            " WHERE r.imsi IN (SELECT imsi FROM temp.touched) AND r.number IS NOT NULL AND r.number <> ''"
            " GROUP BY r.imsi"
        )
        self.db.execute(_DEVICE_OF_IMSI)
        self.db.execute("DELETE FROM temp.touched")

    # -- removal ---------------------------------------------------------------------
    def forget_sections(self, section_ids: list[int]) -> int:
        """Removes the sections with their records (and a file none of whose sections is left)."""
        self.begin()
        try:
            self.touch_sections(section_ids)
            removed = 0
            for section_id in section_ids:
                for table in ("uses", "source_cells"):
                    self.db.execute(
                        f"DELETE FROM {table} WHERE record_id IN (SELECT id FROM records WHERE section_id = ?)",
                        (section_id,),
                    )
                self.db.execute("DELETE FROM source_columns WHERE section_id = ?", (section_id,))
                removed += self.db.execute("DELETE FROM records WHERE section_id = ?", (section_id,)).rowcount
                self.db.execute("DELETE FROM cell_places WHERE section_id = ?", (section_id,))
                self.db.execute("DELETE FROM sections WHERE id = ?", (section_id,))
            gone = "SELECT f.id FROM files f WHERE NOT EXISTS (SELECT 1 FROM sections s WHERE s.file_id = f.id)"
            self.db.execute(f"DELETE FROM file_facts WHERE file_id IN ({gone})")
            self.db.execute(f"DELETE FROM files WHERE id IN ({gone})")
            self.settle_identities()
            self.commit()
            return removed
        except BaseException:
            self.rollback()
            raise

    def clear(self) -> int:
        self.begin()
        try:
            removed = self.db.execute("DELETE FROM records").rowcount
            for table in (
                "uses",
                "source_cells",
                "cell_places",
                "source_columns",
                "sections",
                "identities",
                "file_facts",
                "files",
            ):
                self.db.execute(f"DELETE FROM {table}")
            self.commit()
            return removed
        except BaseException:
            self.rollback()
            raise
