"""The six carriers' places in the provider registry: a file is a carrier's
when its title block or header names that carrier and its header opens a
report this package reads; a return's files are read into one profile."""

from __future__ import annotations

from itertools import islice

from zarvo_backend.inputs import Entry
from zarvo_backend.providers import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint

from .carrier_return import CarrierReturn
from .reports import carrier_of_text, reports_of
from .sheets import REPORT_EXTENSIONS, sheets

CARRIERS = ("att", "tmobile", "verizon", "boost", "digicel", "flow")
_HEAD_ROWS = 60
_detected: tuple[tuple[int, str, int], str] | None = None


def _carrier_of_file(entry: Entry) -> str:
    """The carrier a report file is by its first sheet's title and header; "" for none."""
    try:
        for sheet, rows in sheets(entry):
            for report in reports_of(sheet, islice(rows, _HEAD_ROWS)):
                return report.carrier
            return ""
    except Exception:  # a file that cannot be opened as a table is no carrier's report
        return ""
    return ""


def carrier_of_file(entry: Entry) -> str:
    # Every carrier's parser asks of the same file in turn: it is read once.
    global _detected
    key = (id(entry), entry.display, entry.size)
    if _detected is None or _detected[0] != key:
        _detected = (key, _carrier_of_file(entry))
    return _detected[1]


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
        return CarrierReturn(self.key, unit.entries, context.store_root, context.progress,
                             name_hint(unit, self.key), unit.return_path).run()


def carrier_parsers() -> list[ProviderParser]:
    return [CarrierParser(key) for key in CARRIERS]
