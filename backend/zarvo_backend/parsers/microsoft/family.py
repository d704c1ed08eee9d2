"""Microsoft's place in the provider registry: which files are Microsoft's, and one unit's parse."""

from __future__ import annotations

import hashlib
import posixpath

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from ..columns import TABLE_EXTENSIONS, XLSX_EXTENSIONS, first_rows
from .parser import HEADER_SUFFIX, MicrosoftReturnParser, is_header_message, names_subscriber

_TABLES = TABLE_EXTENSIONS - {"xls"}


class MicrosoftParser(ProviderParser):
    key = "microsoft"
    reads = frozenset({"microsoft"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        """A header-only message, or a table that names the subscriber report's PUID or sign-in name."""
        if is_header_message(entry.base_name, head):
            return True
        if entry.extension not in _TABLES or (
            entry.extension in XLSX_EXTENSIONS and not head.startswith(b"PK\x03\x04")
        ):
            return False
        return any(names_subscriber(cells) for cells in first_rows(entry, 6))

    def names_match(self, name: str) -> bool:
        return name.lower().endswith(HEADER_SUFFIX)

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The report's other tables beside it (a sign-in table names no PUID)."""
        folders = {
            posixpath.dirname(entry.display.replace("\\", "/"))
            for entry in claimed
            if not entry.base_name.lower().endswith(HEADER_SUFFIX)
        }
        return [
            entry
            for entry in others
            if entry.extension in _TABLES and posixpath.dirname(entry.display.replace("\\", "/")) in folders
        ]

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.base_name.lower().endswith(HEADER_SUFFIX) or entry.extension in _TABLES

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        scope = hashlib.sha256(unit.return_path.encode("utf-8", "surrogateescape")).hexdigest()[:16]
        parser = MicrosoftReturnParser(unit.entries, context.input_root, context.store_root, context.progress, scope)
        return parser.outcome(*parser.run())
