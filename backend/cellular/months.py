"""The cells a return's records use: every cell they name, and month by
month the cells that place them with how many records began on each. Which
of these cells have places is known only once every file is read, and a long
return names a great many (month, cell) pairs, so the counts are held in
memory only a batch at a time and added up in a private scratch database
that lives on disk as it grows."""

from __future__ import annotations

import sqlite3
from typing import Container, Iterator

# Records counted in memory before their counts are added to the scratch database.
_HELD_RECORDS = 50_000


class CellMonths:
    def __init__(self) -> None:
        # month -> cell -> records that began on it (a cell a record placed but did not begin on counts 0)
        self._months: dict[str, dict[str, int]] = {}
        self._used: set[str] = set()
        self._held = 0
        self._db: sqlite3.Connection | None = None

    def add(self, start: str, unplaced: bool, cells: list[tuple[str, bool]]) -> None:
        """One stored record: its start, whether it is unplaced, and its cells with whether each is unplaced."""
        used = self._used
        for cell, cell_unplaced in cells:
            used.add(cell)
        if start and not unplaced:
            placed = [cell for cell, cell_unplaced in cells if not cell_unplaced]
            if placed:
                month = start[:7]
                counts = self._months.get(month)
                if counts is None:
                    counts = self._months[month] = {}
                first = placed[0]
                counts[first] = counts.get(first, 0) + 1
                for cell in placed[1:]:
                    counts.setdefault(cell, 0)
        self._held += 1
        if self._held >= _HELD_RECORDS:
            self._spill()

    def _spill(self) -> None:
        if self._db is None:
            # An empty name is a temporary database of this connection's own, removed when it closes.
            self._db = sqlite3.connect("", isolation_level=None)
            self._db.execute("PRAGMA journal_mode=OFF")
            self._db.execute("PRAGMA synchronous=OFF")
            self._db.execute("CREATE TABLE months(month TEXT, cell TEXT, records INTEGER, PRIMARY KEY(month, cell))"
                             " WITHOUT ROWID")
            self._db.execute("CREATE TABLE used(cell TEXT PRIMARY KEY) WITHOUT ROWID")
        db = self._db
        db.execute("BEGIN")
        db.executemany("INSERT INTO months VALUES (?, ?, ?) ON CONFLICT(month, cell) DO UPDATE SET"
                       " records = records + excluded.records",
                       ((month, cell, count) for month, counts in self._months.items()
                        for cell, count in counts.items()))
        db.executemany("INSERT OR IGNORE INTO used VALUES (?)", ((cell,) for cell in self._used))
        db.execute("COMMIT")
        self._months.clear()
        self._used.clear()
        self._held = 0

    def used(self, places: Container[str]) -> list[str]:
        """The cells the records name that `places` holds, sorted."""
        if self._db is None:
            return sorted(cell for cell in self._used if cell in places)
        self._spill()
        return sorted(cell for (cell,) in self._db.execute("SELECT cell FROM used") if cell in places)

    def months(self, places: Container[str]) -> Iterator[tuple[str, list[str], int]]:
        """Month by month in order, the cells `places` holds that placed records (sorted), and how many
        records began on them; months without such a cell are left out."""
        if self._db is None:
            entries = ((month, cell, count) for month in sorted(self._months)
                       for cell, count in self._months[month].items())
        else:
            self._spill()
            entries = self._db.execute("SELECT month, cell, records FROM months ORDER BY month")
        month, cells, records = None, [], 0
        for entry_month, cell, count in entries:
            if entry_month != month:
                if cells:
                    yield month, sorted(cells), records
                month, cells, records = entry_month, [], 0
            if cell in places:
                cells.append(cell)
                records += count
        if cells:
            yield month, sorted(cells), records

    def close(self) -> None:
        if self._db is not None:
            self._db.close()
            self._db = None
