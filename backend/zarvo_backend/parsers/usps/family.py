"""The USPS parcel-tracking report's place in the provider registry: which files are its own, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from ..columns import TABLE_EXTENSIONS, first_rows, is_table_file
from ..notes import NOTE_EXTENSIONS
from .report import TrackingReport, kind_of_header


class UspsParser(ProviderParser):
    key = "usps"
    reads = frozenset({"usps"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        """A table of tracking events (a tracking number, its Central time, who tracked it)."""
        if not is_table_file(entry, head):
            return False
        return any(kind_of_header(cells) == "events" for cells in first_rows(entry, 8))

    def names_match(self, name: str) -> bool:
        return "usps" in name.lower()

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The search notes beside the report, and its table of IP addresses."""
        folders = {entry.folder for entry in claimed}
        return [
            entry
            for entry in others
            if entry.folder in folders
            and (
                entry.extension in NOTE_EXTENSIONS
                or entry.extension in TABLE_EXTENSIONS
                and any(kind_of_header(cells) for cells in first_rows(entry, 8))
            )
        ]

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in TABLE_EXTENSIONS or entry.extension in NOTE_EXTENSIONS

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        hint = name_hint(unit, "usps")
        report = TrackingReport(unit.entries, context.store_root, context.progress, context.input_root, hint)
        return report.run()
