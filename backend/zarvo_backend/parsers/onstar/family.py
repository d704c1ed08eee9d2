"""OnStar's place in the provider registry: which files are OnStar's, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from ..columns import TABLE_EXTENSIONS, first_rows, is_table_file
from .parser import ExportReader, is_export_header

_TABLES = TABLE_EXTENSIONS - {"xls"}


class OnStarParser(ProviderParser):
    key = "onstar"
    reads = frozenset({"onstar"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        """A table whose header (among its first rows) names the export's own columns."""
        if not is_table_file(entry, head, _TABLES):
            return False
        return any(is_export_header(cells) for cells in first_rows(entry, 4))

    def names_match(self, name: str) -> bool:
        return "onstar" in name.lower() and name.rsplit(".", 1)[-1].lower() in _TABLES

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in _TABLES

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        reader = ExportReader(
            unit.entries,
            context.input_root or unit.return_path,
            context.store_root,
            context.progress,
            name_hint(unit, "onstar"),
        )
        return reader.run()
