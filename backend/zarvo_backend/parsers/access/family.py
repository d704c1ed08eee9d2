"""The door-access report's place in the provider registry: which files are its own, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from ..columns import first_rows
from ..notes import text_pages
from .report import AccessReport, is_event_header, looks_like_report

_TABLES = frozenset({"csv", "tsv"})


class AccessControlParser(ProviderParser):
    key = "access_control"
    reads = frozenset({"access_control"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        """A PDF whose first page prints the event columns and an event; a CSV with those columns."""
        if entry.extension == "pdf":
            if not head.startswith(b"%PDF") or entry.protected:
                return False
            try:
                pages = text_pages(entry, first_only=True)
            except Exception:  # a PDF that cannot be read is no report this parser knows
                return False
            return bool(pages) and looks_like_report(pages[0])
        return entry.extension in _TABLES and any(is_event_header(cells) for cells in first_rows(entry, 8))

    def names_match(self, name: str) -> bool:
        lower = name.lower()
        return "access" in lower and ("control" in lower or "door" in lower or "report" in lower)

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension == "pdf" or entry.extension in _TABLES

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        hint = name_hint(unit, "access")
        report = AccessReport(unit.entries, context.store_root, context.progress, context.input_root, hint)
        return report.run()
