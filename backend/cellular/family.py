"""The six carriers' places in the provider registry: a file is a carrier's
when its title block names that carrier and a header below it opens a report
this package reads (or its first line names a subscriber); a return's files
are read into one profile."""

from __future__ import annotations

from zarvo_backend.inputs import Entry
from zarvo_backend.parsers import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from zarvo_backend.parsers.columns import FIRST_ROWS, first_rows

from .carrier_return import CarrierReturn
from .cells import Cell
from .reports import carrier_of_text, reports_of
from .sheets import REPORT_EXTENSIONS

CARRIERS = ("att", "tmobile", "verizon", "boost", "digicel", "flow")


def carrier_of_file(entry: Entry) -> str:
    """The carrier a report file is by the title and header among its first
    rows (those every parser shares, so the file is opened once for all); "" for none."""
    rows = ((number, [Cell(text) for text in cells]) for number, cells in enumerate(first_rows(entry, FIRST_ROWS), 1))
    for report in reports_of("", rows):
        return report.carrier
    return ""


class CarrierParser(ProviderParser):
    def __init__(self, key: str):
        self.key = key
        self.reads = frozenset({key})

    def claims(self, entry: Entry, head: bytes) -> bool:
        if entry.extension not in REPORT_EXTENSIONS:
            return False
        if entry.extension in ("xlsx", "xlsm") and not head.startswith(b"PK\x03\x04"):
            return False
        return carrier_of_file(entry) == self.key

    def names_match(self, name: str) -> bool:
        extension = name.rsplit(".", 1)[-1].lower() if "." in name else ""
        return extension in REPORT_EXTENSIONS and carrier_of_text(name.replace("_", " ")) == self.key

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in REPORT_EXTENSIONS

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        return CarrierReturn(
            self.key, unit.entries, context.store_root, context.progress, name_hint(unit, self.key), unit.return_path
        ).run()


def carrier_parsers() -> list[ProviderParser]:
    return [CarrierParser(key) for key in CARRIERS]
