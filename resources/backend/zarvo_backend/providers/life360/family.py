"""Life360's place in the provider registry: which files are Life360's, and one unit's parse."""

from __future__ import annotations

import posixpath

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from ..columns import TABLE_EXTENSIONS, XLSX_EXTENSIONS, first_rows
from .parser import ExportReader, is_location_header, mentions_life360

_TABLES = TABLE_EXTENSIONS - {"xls"}


class Life360Parser(ProviderParser):
    key = "life360"
    reads = frozenset({"life360"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        """A table of located points (a time, a latitude and a longitude) that
        names Life360 in its first rows or in its file name."""
        if entry.extension not in _TABLES or (entry.extension in XLSX_EXTENSIONS and
                                              not head.startswith(b"PK\x03\x04")):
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
        hint = posixpath.basename(unit.return_path.replace("\\", "/").rstrip("/")) or "life360"
        reader = ExportReader(unit.entries, context.input_root or unit.return_path, context.store_root,
                              context.progress, hint)
        return reader.outcome(reader.run())
