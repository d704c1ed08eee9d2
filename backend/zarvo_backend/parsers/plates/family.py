"""Plate-read exports' place in the provider registry: which files are theirs, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from ..columns import TABLE_EXTENSIONS, first_rows, is_table_file
from ..meta.parser import media_kind
from .reads import LEONARDO_WORDS, PlateReads, is_read_header


def _is_picture(entry: Entry) -> bool:
    return media_kind(entry.extension) == "image"


class PlateReadsParser(ProviderParser):
    key = "flock"
    reads = frozenset({"flock", "leonardo"})
    # The image folder lies beside the export, a top-level folder of its own.
    input_is_one_return = True

    def claims(self, entry: Entry, head: bytes) -> bool:
        return is_table_file(entry, head) and any(is_read_header(cells) for cells in first_rows(entry, 6))

    def names_match(self, name: str) -> bool:
        lower = name.lower()
        return any(word in lower for word in ("flock", *LEONARDO_WORDS))

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The pictures of the same return: the export's image folder."""
        return [entry for entry in others if _is_picture(entry)]

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in TABLE_EXTENSIONS or _is_picture(entry)

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        exports = [entry for entry in unit.entries if not _is_picture(entry)]
        images = [entry for entry in unit.entries if _is_picture(entry)]
        reader = PlateReads(exports, images, context.store_root, context.progress, context.input_root)
        profiles = reader.run()
        return UnitOutcome(
            profiles=profiles,
            parsed_inputs=reader.parsed_inputs,
            used=reader.used,
            unread=reader.unread,
            warnings=reader.warnings,
        )
