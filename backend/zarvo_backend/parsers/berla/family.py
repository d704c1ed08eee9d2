"""The vehicle report's place in the provider registry: which files are its tables, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from ...readers.workbook import seekable, sheet_names
from .. import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from ..columns import TABLE_EXTENSIONS, XLSX_EXTENSIONS, first_rows, is_table_file
from .parser import NAMED_KINDS, OWN_WORDS, XML_EXTENSIONS, ReportReader, singular, has_own_words

_TABLES = TABLE_EXTENSIONS - {"xls"}
# Tables that name no one else's records: a workbook holding one of them and two more of
# the report's tables is a report.
_OWN_TABLES = frozenset({"attached_devices", "velocity_logs", "velocity_points", "tracklogs", "trackpoints"})


def _named_kind(name: str) -> str:
    return NAMED_KINDS.get(singular(name.rsplit(".", 1)[0]), "")


class BerlaParser(ProviderParser):
    key = "berla"
    reads = frozenset({"berla"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        """An XML export or a table whose first rows write the report's own column
        names, or a workbook with the report's own sheets."""
        if entry.extension in XML_EXTENSIONS:
            return any(word in head.lower() for word in (w.encode() for w in OWN_WORDS))
        if not is_table_file(entry, head, _TABLES):
            return False
        if entry.extension in XLSX_EXTENSIONS:
            try:
                with entry.open() as stream:
                    kinds = {_named_kind(name) for name in sheet_names(seekable(stream), entry.extension)} - {""}
            except Exception:  # a workbook that cannot be opened is no report's
                return False
            if kinds & _OWN_TABLES and len(kinds) >= 3:
                return True
        return any(has_own_words(cells) for cells in first_rows(entry, 4))

    def names_match(self, name: str) -> bool:
        return "berla" in name.lower() and name.rsplit(".", 1)[-1].lower() in _TABLES | XML_EXTENSIONS

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The report's other tables beside the claimed ones, named for what they hold."""
        folders = {entry.folder for entry in claimed}
        return [
            entry
            for entry in others
            if entry.extension in _TABLES and entry.folder in folders and _named_kind(entry.base_name)
        ]

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in _TABLES | XML_EXTENSIONS

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        reader = ReportReader(
            unit.entries,
            context.input_root or unit.return_path,
            context.store_root,
            context.progress,
            name_hint(unit, "berla"),
        )
        return reader.run()
