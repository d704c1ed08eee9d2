"""TextNow's place in the provider registry: which files are TextNow's, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from ..columns import TABLE_EXTENSIONS, first_rows, is_table_file
from .parser import ProductionReader, kind_of_header

_TABLES = TABLE_EXTENSIONS - {"xls"}


def table_kind(entry: Entry) -> str:
    """The kind of a TextNow table: a header row of one of the production's tables
    under or beside a title that names TextNow (else in a folder so named)."""
    rows = first_rows(entry, 4)
    for number, cells in enumerate(rows):
        kind = kind_of_header(cells)
        if kind:
            above = " ".join(" ".join(row) for row in rows[: number + 1]).lower()
            named = "textnow" in above.replace(" ", "") or "textnow" in entry.name.lower().replace(" ", "")
            return kind if named else ""
    return ""


class TextNowParser(ProviderParser):
    key = "textnow"
    reads = frozenset({"textnow"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        return is_table_file(entry, head, _TABLES) and bool(table_kind(entry))

    def names_match(self, name: str) -> bool:
        return "textnow" in name.lower().replace(" ", "") and name.rsplit(".", 1)[-1].lower() in _TABLES

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in _TABLES

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        hint = name_hint(unit, "textnow")
        reader = ProductionReader(unit.entries, context.store_root, context.progress, hint)
        kinds = {id(entry): table_kind(entry) for entry in unit.entries}
        return reader.run(kinds)
