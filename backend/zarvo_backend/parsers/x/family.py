"""X's place in the provider registry: which files are X's, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from . import layout
from .parser import XReturnParser


def _folder(entry: Entry, up: int) -> tuple[str, str]:
    segments = layout.parts(entry.name)
    return entry.archive_source, "/".join(segments[: len(segments) - up]).lower()


class XParser(ProviderParser):
    key = "x"
    reads = frozenset({"x"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        if layout.production_name(entry.base_name) is not None:
            return layout.is_signed_text(head)
        return layout.archive_kind(entry.name) is not None and layout.is_archive_script(head)

    def names_match(self, name: str) -> bool:
        return layout.production_name(name) is not None

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The media folders beside the claimed record files."""
        folders = {_folder(entry, 1) for entry in claimed}
        return [
            entry for entry in others if layout.media_place(entry.name) is not None and _folder(entry, 2) in folders
        ]

    def takes_when_forced(self, entry: Entry) -> bool:
        return (
            layout.production_name(entry.base_name) is not None
            or layout.archive_kind(entry.name) is not None
            or layout.media_place(entry.name) is not None
        )

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        parser = XReturnParser(unit.entries, context.input_root, context.store_root, context.progress)
        return parser.outcome(parser.run())
