"""Lyft's place in the provider registry: which files are Lyft's, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from ..columns import TABLE_EXTENSIONS, first_rows, is_table_file
from .parser import ProductionReader, column_name, kind_of_header

_TABLES = TABLE_EXTENSIONS - {"xls"}
# Tables whose header words are the production's own (a GPS log's with its local time); the others go with them.
_OWN_KINDS = frozenset({"rides", "account", "gps_logs"})


def _first_header(entry: Entry) -> tuple[str, list[str]]:
    """The kind and header of the first header among a table's first rows that
    opens one of the production's tables; ("", []) for none."""
    rows = first_rows(entry, 4)
    for number, cells in enumerate(rows):
        above = " ".join([entry.base_name, *(" ".join(row) for row in rows[:number])])
        kind = kind_of_header(cells, above)
        if kind:
            return kind, cells
    return "", []


def table_kind(entry: Entry) -> str:
    return _first_header(entry)[0]


class LyftParser(ProviderParser):
    key = "lyft"
    reads = frozenset({"lyft"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        """A rides, account or GPS-log table; another of the production's tables
        only when its file is named for Lyft."""
        if not is_table_file(entry, head, _TABLES):
            return False
        kind, header = _first_header(entry)
        if kind in _OWN_KINDS and (kind != "gps_logs" or "recorded_at_local" in map(column_name, header)):
            return True
        return bool(kind) and self.names_match(entry.base_name)

    def names_match(self, name: str) -> bool:
        return "lyft" in name.lower() and name.rsplit(".", 1)[-1].lower() in _TABLES

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The contact history, name changes and messages beside the claimed tables, and
        any table there named for Lyft (one that cannot be read is then reported as such)."""
        folders = {entry.folder for entry in claimed}
        return [
            entry
            for entry in others
            if entry.extension in _TABLES
            and entry.folder in folders
            and (self.names_match(entry.base_name) or table_kind(entry))
        ]

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in _TABLES

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        hint = name_hint(unit, "lyft")
        reader = ProductionReader(unit.entries, context.store_root, context.progress, hint)
        kinds = {id(entry): table_kind(entry) for entry in unit.entries}
        return reader.run(kinds)
