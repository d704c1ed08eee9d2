"""The geofence production's place in the provider registry: which files are its own, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from ..columns import TABLE_EXTENSIONS, first_rows, is_table_file
from ..notes import NOTE_EXTENSIONS
from .production import GeofenceProduction, is_step_header


class GeofenceParser(ProviderParser):
    key = "geofence"
    reads = frozenset({"geofence"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        """A table whose header, under its title block, names the Reverse Location Obfuscated ID."""
        if not is_table_file(entry, head):
            return False
        return any(is_step_header(cells) for cells in first_rows(entry, 12))

    def names_match(self, name: str) -> bool:
        return "geofence" in name.lower()

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The cover letters beside the step tables (a document that is no letter stays unread)."""
        folders = {entry.folder for entry in claimed}
        return [entry for entry in others if entry.extension in NOTE_EXTENSIONS and entry.folder in folders]

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in TABLE_EXTENSIONS or entry.extension in NOTE_EXTENSIONS

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        hint = name_hint(unit, "geofence")
        production = GeofenceProduction(unit.entries, context.store_root, context.progress, context.input_root, hint)
        return production.run()
