"""Meta's place in the provider registry: which files are Meta's, and one unit's parse."""

from __future__ import annotations

import posixpath

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from .detect import looks_like_meta_page
from .chat_export import is_chat_export_name, looks_like_chat_export
from .parser import MEDIA_EXTENSIONS, PAGE_EXTENSIONS, MetaReturnParser

# The names Meta gives the pages of a production.
_PAGE_NAMES = ("records", "preservation", "index")


def _folder(entry: Entry) -> str:
    return posixpath.dirname((entry.local_path or entry.name).replace("\\", "/"))


class _UnitFiles:
    """The files of one unit as the Meta parser reads them; what it says of
    them goes into the unit's outcome."""

    def __init__(self, unit: Unit, root: str, outcome: UnitOutcome):
        self.entries = unit.entries
        self.root = root
        self._outcome = outcome

    def mark_unread(self, entry: Entry, reason: str) -> None:
        self._outcome.unread.append((entry, reason))

    def warn(self, entry: Entry, text: str) -> None:
        self._outcome.warnings.append(f"{entry.display}: {text}")


class MetaParser(ProviderParser):
    key = "meta"
    reads = frozenset({"meta", "whatsapp"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        if entry.extension == "txt":
            return looks_like_chat_export(head)
        return entry.extension in PAGE_EXTENSIONS and looks_like_meta_page(head)

    def names_match(self, name: str) -> bool:
        base = name.lower()
        return (base.rsplit(".", 1)[-1] in PAGE_EXTENSIONS and base.startswith(_PAGE_NAMES)) or is_chat_export_name(
            base
        )

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """Media files, and every file in the folder of a chat export (the files it attaches)."""
        folders = {(entry.archive_source, _folder(entry)) for entry in claimed if entry.extension == "txt"}
        return [
            entry
            for entry in others
            if entry.extension in MEDIA_EXTENSIONS or (entry.archive_source, _folder(entry)) in folders
        ]

    def takes_when_forced(self, entry: Entry) -> bool:
        return (
            entry.extension in PAGE_EXTENSIONS
            or entry.extension in MEDIA_EXTENSIONS
            or is_chat_export_name(entry.base_name)
        )

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        outcome = UnitOutcome(profiles=[])
        files = _UnitFiles(unit, context.input_root, outcome)
        parser = MetaReturnParser(files, context.store_root, context.progress, context.media_scope, forced=unit.forced)
        outcome.profiles = parser.run()
        outcome.parsed_inputs = parser.parsed_inputs
        outcome.used = set(parser.used)
        outcome.unread.extend(parser.unread_entries())
        return outcome
