"""Reading a production's files one after another into one account.

A file that cannot be read is reported unread with its reason and costs only
itself; a fault of the store being written ends the parse, since the store
belongs to the whole return.
"""

from __future__ import annotations

import posixpath
import sqlite3
from typing import Any, Callable

from ..events import Progress
from ..inputs import Entry, error_text
from ..stores import StoreError
from . import Unit, UnitOutcome


def name_hint(unit: Unit, fallback: str) -> str:
    """The name a profile takes until its account names it: the return's own."""
    return posixpath.basename(unit.return_path.replace("\\", "/").rstrip("/")) or fallback


class ProductionFiles:
    """What one unit read: the files it used, the ones it could not read and
    why, and the inputs it parsed. `account` has `add_source`."""

    stage = ""
    provider = ""

    def __init__(self, entries: list[Entry], account: Any, progress: Progress):
        self.entries = entries
        self.account = account
        self.progress = progress
        self.used: set[int] = set()
        self.unread: list[tuple[Entry, str]] = []
        self.parsed_inputs: list[str] = []

    def read_each(self, files: list[Entry], read: Callable[[Entry], None]) -> None:
        for number, entry in enumerate(files):
            self.progress.report(stage=self.stage, current_path=entry.display, provider=self.provider,
                                 artifact=entry.base_name, current=number, total=len(files))
            self.used.add(id(entry))
            try:
                read(entry)
            except (StoreError, sqlite3.Error):
                raise
            except Exception as error:  # one file that cannot be read costs that file, not the production
                self.unread.append((entry, f"cannot be read: {error_text(error)}"))
                continue
            self.parsed_inputs.append(entry.display)
            self.account.add_source(entry.display)

    def outcome(self, profile: dict[str, Any], **more: Any) -> UnitOutcome:
        return UnitOutcome(profiles=[profile], parsed_inputs=self.parsed_inputs, used=self.used,
                           unread=self.unread, **more)
