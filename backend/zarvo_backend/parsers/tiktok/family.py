"""TikTok's place in the provider registry: which files are TikTok's, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from ..columns import first_rows
from ..meta.parser import media_kind
from . import layout
from .parser import TikTokReturnParser


def _is_video(entry: Entry) -> bool:
    return layout.in_video_folder(entry.name) and media_kind(entry.extension) in ("video", "image")


class TikTokParser(ProviderParser):
    key = "tiktok"
    reads = frozenset({"tiktok"})
    # A PDF production spreads over "Profile/", "App/" and "Content/".
    input_is_one_return = True

    def claims(self, entry: Entry, head: bytes) -> bool:
        """A file of the production's names whose content is of its kind: a
        workbook whose first rows hold a header of its table, or a PDF (whose
        text, perhaps behind a password, is read only when the file is parsed)."""
        kind = layout.file_kind(entry.name)
        if kind is None:
            return False
        if kind[1] == "pdf":
            return head.startswith(b"%PDF-")
        return head.startswith(b"PK\x03\x04") and any(
            layout.header_of(kind[0], cells) for cells in first_rows(entry, 6)
        )

    def names_match(self, name: str) -> bool:
        return layout.file_kind(name) is not None

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The videos beside the claimed files ("Video Content/", "Content/")."""
        roots = {(entry.archive_source, layout.production_root(entry.name)) for entry in claimed}
        return [
            entry
            for entry in others
            if _is_video(entry) and (entry.archive_source, layout.production_root(entry.name)) in roots
        ]

    def takes_when_forced(self, entry: Entry) -> bool:
        return layout.file_kind(entry.name) is not None or _is_video(entry)

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        parser = TikTokReturnParser(unit.entries, context.input_root, context.store_root, context.progress)
        return parser.outcome(parser.run())
