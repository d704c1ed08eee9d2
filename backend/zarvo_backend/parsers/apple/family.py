"""Apple's place in the provider registry: which files are Apple's, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from . import details, layout
from ..meta.parser import MEDIA_EXTENSIONS
from .parser import AppleReturnParser

_SQLITE = b"SQLite format 3\x00"
_OLE = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"


def _table_content(entry: Entry, head: bytes) -> bool:
    """A workbook (a ZIP of sheets, or an XLS) or readable text, as the extension says."""
    if entry.extension in layout.WORKBOOK_EXTENSIONS:
        return head.startswith((b"PK\x03\x04", _OLE))
    return bool(head.strip()) and b"\0" not in head[:4096]


def _is_guide(entry: Entry) -> bool:
    """Apple's data guide: a workbook whose sheets are the guide's reports."""
    from ...readers.workbook import sheet_names

    try:
        with entry.open() as stream:
            return bool(details.guide_sheets(sheet_names(stream, entry.extension)))
    except Exception:  # a workbook that cannot be opened is no guide this parser knows
        return False


class AppleParser(ProviderParser):
    key = "apple"
    reads = frozenset({"apple"})
    input_is_one_return = True

    def claims(self, entry: Entry, head: bytes) -> bool:
        if layout.report_kind(entry):
            return _table_content(entry, head)
        if layout.folder_kind(entry):
            return _table_content(entry, head)
        if entry.content_name.lower() == "manifest.db":
            return head.startswith(_SQLITE)
        if (
            entry.extension in layout.WORKBOOK_EXTENSIONS
            and not layout.dsid_of(entry)
            and head.startswith(b"PK\x03\x04")
        ):
            return _is_guide(entry)
        return False

    def names_match(self, name: str) -> bool:
        probe = Entry(name=name, size=0)
        return bool(layout.report_kind(probe) or layout.folder_kind(probe)) or name.lower() == "manifest.db"

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The files of a backup beside its Manifest.db, the notes and photos
        below a Metadata.txt, and the attachments in a messages folder beside
        the Messages in iCloud export."""

        def folder_of(entry: Entry) -> tuple[str, str]:
            return entry.archive_source, "".join(part + "/" for part in layout.parts_of(entry)[:-1])

        folders = {
            folder_of(entry)
            for entry in claimed
            if entry.content_name.lower() == "manifest.db" or layout.folder_kind(entry)
        }
        media_folders = {folder_of(entry) for entry in claimed if layout.messages_folder(entry)}

        def below(entry: Entry, held: set[tuple[str, str]]) -> bool:
            return any(
                entry.archive_source == archive and "/".join(layout.parts_of(entry)).startswith(folder)
                for archive, folder in held
            )

        return [
            entry
            for entry in others
            if below(entry, folders) or entry.extension in MEDIA_EXTENSIONS and below(entry, media_folders)
        ]

    def takes_when_forced(self, entry: Entry) -> bool:
        return True

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        parser = AppleReturnParser(unit.entries, context.input_root, context.store_root, context.progress)
        outcome = UnitOutcome(profiles=parser.run())
        outcome.parsed_inputs = parser.parsed_inputs
        outcome.used = set(parser.used)
        outcome.unread = parser.unread
        outcome.warnings = parser.warnings
        return outcome
