"""Life360's place in the provider registry: which files are Life360's, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from ..columns import TABLE_EXTENSIONS, first_rows, is_table_file
from .parser import ExportReader, is_location_header, mentions_life360

_TABLES = TABLE_EXTENSIONS - {"xls"}


class Life360Parser(ProviderParser):
    key = "life360"
    reads = frozenset({"life360"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        """A table of located points (a time, a latitude and a longitude) that
        names Life360 in its first rows or in its file name."""
        if not is_table_file(entry, head, _TABLES):
            return False
        rows = first_rows(entry, 6)
        if not any(is_location_header(cells) for cells in rows):
            return False
        return self.names_match(entry.base_name) or any(mentions_life360(" ".join(cells)) for cells in rows)

    def names_match(self, name: str) -> bool:
        return mentions_life360(name) and name.rsplit(".", 1)[-1].lower() in _TABLES

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in _TABLES

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        reader = ExportReader(
            unit.entries,
            context.input_root or unit.return_path,
            context.store_root,
            context.progress,
            name_hint(unit, "life360"),
        )
        return reader.run()
