"""The files of one unit read one after another, as most table providers read
them: a file that cannot be read, or that holds none of the provider's
records, is reported and costs that file only; a store that cannot be written
ends the parse."""

from __future__ import annotations

import sqlite3
from typing import Any, Callable

from ..inputs import Entry, error_text
from ..stores import StoreError
from . import UnitOutcome


class UnitFiles:
    def __init__(self, entries: list[Entry]):
        self.entries = entries
        self.used: set[int] = set()
        self.unread: list[tuple[Entry, str]] = []
        self.parsed_inputs: list[str] = []
        self.warnings: list[str] = []

    def read_each(self, read: Callable[[Entry], bool], nothing: str,
                  order: Callable[[Entry], Any] = lambda entry: entry.name.lower(),
                  before: Callable[[int, int, Entry], None] | None = None) -> list[Entry]:
        """Reads every file in `order` with `read`, which answers whether the file held
        any records (`nothing` says why one did not); the files read, in that order.
        `before` hears (number, count, file) as each file begins."""
        files = sorted(self.entries, key=order)
        done: list[Entry] = []
        for number, entry in enumerate(files):
            if before is not None:
                before(number, len(files), entry)
            self.used.add(id(entry))
            try:
                found = read(entry)
            except (StoreError, sqlite3.Error):
                raise
            except Exception as error:  # one file that cannot be read costs that file, not the return
                self.unread.append((entry, f"cannot be read: {error_text(error)}"))
                continue
            if not found:
                self.unread.append((entry, nothing))
                continue
            self.parsed_inputs.append(entry.display)
            done.append(entry)
        return done

    def outcome(self, profiles: list[dict[str, Any]]) -> UnitOutcome:
        return UnitOutcome(profiles=profiles, parsed_inputs=self.parsed_inputs, used=self.used, unread=self.unread,
                           warnings=self.warnings)
