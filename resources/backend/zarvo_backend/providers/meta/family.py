"""Meta's place in the provider registry: which files are Meta's, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from .detect import looks_like_meta_page
from .parser import MEDIA_EXTENSIONS, PAGE_EXTENSIONS, MetaReturnParser

# The names Meta gives the pages of a production.
_PAGE_NAMES = ("records", "preservation", "index")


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
        return entry.extension in PAGE_EXTENSIONS and looks_like_meta_page(head)

    def names_match(self, name: str) -> bool:
        base = name.lower()
        return base.rsplit(".", 1)[-1] in PAGE_EXTENSIONS and base.startswith(_PAGE_NAMES)

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        return [entry for entry in others if entry.extension in MEDIA_EXTENSIONS]

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in PAGE_EXTENSIONS or entry.extension in MEDIA_EXTENSIONS

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        outcome = UnitOutcome(profiles=[])
        files = _UnitFiles(unit, context.input_root, outcome)
        parser = MetaReturnParser(files, context.store_root, context.progress, context.media_scope,
                                  forced=unit.forced)
        outcome.profiles = parser.run()
        outcome.parsed_inputs = parser.parsed_inputs
        outcome.used = set(parser.used)
        outcome.unread.extend(parser.unread_entries())
        return outcome
