"""The cells a return's records use: every cell they name, and month by
month the cells that place them with how many records began on each. Which
of these cells have places is known only once every file is read, and a long
return names a great many (month, cell) pairs, so the counts are held in
memory only a batch at a time and kept in a private scratch database that
lives on disk as it grows, each batch's counts of a month as one value."""

from __future__ import annotations

import marshal
import sqlite3
from itertools import groupby
from operator import itemgetter
from typing import Any, Collection, Iterator

# (month, cell) pairs, and cells, held in memory at most before they are added to the scratch database.
_HELD = 100_000


def count_cells(
    months: dict[str, dict[str, int]], used: set[str], start: str, unplaced: bool, cells: list[dict[str, Any]]
) -> None:
    """Counts one record, by its start, whether it is unplaced and its cells (`CellRef`s): every cell it
    names in `used`, and when it is placed, its placed cells in its month (`months`: month -> cell -> the
    records that began on it; a cell a record placed but did not begin on counts 0)."""
    month = start[:7] if start and not unplaced else ""
    counts = None
    for ref in cells:
        cell = ref["cell"]
        used.add(cell)
        if not month or ref.get("unplaced"):
            continue
        if counts is None:  # its first placed cell, which it began on
            counts = months.get(month)
            if counts is None:
                counts = months[month] = {}
            counts[cell] = counts.get(cell, 0) + 1
        elif cell not in counts:
            counts[cell] = 0


class CellMonths:
    """The cells of a return's records as `count_cells` counts them, added up
    over all its files; `close` removes the scratch database."""

    def __init__(self) -> None:
        # month -> cell -> records that began on it (a cell a record placed but did not begin on counts 0)
        self._months: dict[str, dict[str, int]] = {}
        self._pairs = 0
        self._used: set[str] = set()
        self._db: sqlite3.Connection | None = None

    def add(self, months: dict[str, dict[str, int]], used: set[str]) -> None:
        """The cells of more records, as `count_cells` counts them (the dictionaries become this tally's)."""
        held = self._months
        for month, counts in months.items():
            earlier = held.get(month)
            if earlier is None:
                held[month] = counts
                self._pairs += len(counts)
                continue
            for cell, count in counts.items():
                if cell in earlier:
                    earlier[cell] += count
                else:
                    earlier[cell] = count
                    self._pairs += 1
        self._used |= used
        if self._pairs >= _HELD:
            self._spill_months()
        if len(self._used) >= _HELD:
            self._spill_used()

    def _scratch(self) -> sqlite3.Connection:
        if self._db is None:
            # An empty name is a temporary database of this connection's own, removed when it closes.
            self._db = sqlite3.connect("", isolation_level=None)
            self._db.execute("PRAGMA journal_mode=OFF")
            self._db.execute("PRAGMA synchronous=OFF")
            # What each spill holds is appended as it is, and added up once, when it is read: a month's
            # counts as their marshal (a row a pair would cost far more to write than the counting itself).
            self._db.execute("CREATE TABLE months(month TEXT, counts BLOB)")
            self._db.execute("CREATE TABLE used(cell TEXT)")
        return self._db

    def _spill_months(self) -> None:
        db = self._scratch()
        db.execute("BEGIN")
        db.executemany(
            "INSERT INTO months VALUES (?, ?)",
            ((month, marshal.dumps(counts)) for month, counts in self._months.items()),
        )
        db.execute("COMMIT")
        self._months.clear()
        self._pairs = 0

    def _spill_used(self) -> None:
        db = self._scratch()
        db.execute("BEGIN")
        db.executemany("INSERT INTO used VALUES (?)", ((cell,) for cell in self._used))
        db.execute("COMMIT")
        self._used.clear()

    def used(self, places: Collection[str]) -> list[str]:
        """The cells the records name that `places` holds, sorted."""
        if not places:
            return []
        if self._db is None:
            return sorted(cell for cell in self._used if cell in places)
        self._spill_used()
        return sorted(cell for (cell,) in self._db.execute("SELECT DISTINCT cell FROM used") if cell in places)

    def months(self, places: Collection[str]) -> Iterator[tuple[str, list[str], int]]:
        """Month by month in order, the cells `places` holds that placed records (sorted), and how many
        records began on them; months without such a cell are left out."""
        if not places:
            return
        if self._db is None:
            batches: Iterator[tuple[str, dict[str, int]]] = iter(sorted(self._months.items()))
        else:
            self._spill_months()
            batches = (
                (month, marshal.loads(counts))
                for month, counts in self._db.execute("SELECT month, counts FROM months ORDER BY month, rowid")
            )
        for month, batch in groupby(batches, key=itemgetter(0)):
            # Only the cells with places are added up: no more is held than the places themselves.
            placed: dict[str, int] = {}
            for _, counts in batch:
                for cell, count in counts.items():
                    if cell in places:
                        placed[cell] = placed.get(cell, 0) + count
            if placed:
                yield month, sorted(placed), sum(placed.values())

    def close(self) -> None:
        if self._db is not None:
            self._db.close()
            self._db = None
