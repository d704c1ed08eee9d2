"""Pinger's place in the provider registry: which files are Pinger's, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from ..columns import WORKBOOK_EXTENSIONS, first_rows
from .letter import APPLICATIONS, letter_lines, looks_like_letter
from .parser import ProductionReader, kind_of_header, kind_of_name


def _is_letter(entry: Entry) -> bool:
    try:
        with entry.open() as stream:
            return looks_like_letter(letter_lines(stream))
    except Exception:  # a document that cannot be opened is no letter this parser knows
        return False


def _is_production_workbook(entry: Entry) -> bool:
    """A title row over a header row of one of the production's tables, in a
    workbook named as the production names them or whose title names the application."""
    rows = first_rows(entry, 2)
    if len(rows) < 2 or len([cell for cell in rows[0] if cell]) != 1 or not kind_of_header(rows[1]):
        return False
    title = rows[0][0].lower() if rows[0][0] else next(cell for cell in rows[0] if cell).lower()
    return bool(kind_of_name(entry.base_name)) or any(name in title for name in APPLICATIONS)


class PingerParser(ProviderParser):
    key = "pinger"
    reads = frozenset({"pinger"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        if entry.extension == "docx":
            return head.startswith(b"PK\x03\x04") and _is_letter(entry)
        return (
            entry.extension in WORKBOOK_EXTENSIONS and head.startswith(b"PK\x03\x04") and _is_production_workbook(entry)
        )

    def names_match(self, name: str) -> bool:
        extension = name.rsplit(".", 1)[-1].lower() if "." in name else ""
        return extension in WORKBOOK_EXTENSIONS and bool(kind_of_name(name))

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in WORKBOOK_EXTENSIONS or entry.extension == "docx"

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        hint = name_hint(unit, "pinger")
        reader = ProductionReader(unit.entries, context.store_root, context.progress, hint)
        return reader.run()
