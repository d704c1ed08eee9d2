"""OnStar's place in the provider registry: which files are OnStar's, and one unit's parse."""

from __future__ import annotations

import posixpath

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from ..columns import TABLE_EXTENSIONS, XLSX_EXTENSIONS, first_rows
from .parser import ExportReader, is_export_header

_TABLES = TABLE_EXTENSIONS - {"xls"}


class OnStarParser(ProviderParser):
    key = "onstar"
    reads = frozenset({"onstar"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        """A table whose header (among its first rows) names the export's own columns."""
        if entry.extension not in _TABLES or (entry.extension in XLSX_EXTENSIONS and
                                              not head.startswith(b"PK\x03\x04")):
            return False
        return any(is_export_header(cells) for cells in first_rows(entry, 4))

    def names_match(self, name: str) -> bool:
        return "onstar" in name.lower() and name.rsplit(".", 1)[-1].lower() in _TABLES

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in _TABLES

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        hint = posixpath.basename(unit.return_path.replace("\\", "/").rstrip("/")) or "onstar"
        reader = ExportReader(unit.entries, context.input_root or unit.return_path, context.store_root,
                              context.progress, hint)
        return reader.outcome([reader.run()])
