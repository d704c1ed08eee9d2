"""Snapchat's place in the provider registry: which files are Snapchat's, and one unit's parse."""

from __future__ import annotations

import re

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome, name_hint
from .media import is_media
from .mydata import NAMES, looks_like_my_data
from .parser import ProductionReader
from .production import READERS, file_stem
from .sections import EQUALS_LINE


def looks_like_production_csv(head: bytes) -> bool:
    """A legend, then a row of "=" characters, then a header row."""
    match = EQUALS_LINE.search(head)
    if match is None or not head[: match.start()].strip():
        return False
    after = head[match.end() :].lstrip(b"\r\n")
    return b"," in re.split(rb"[\r\n]", after, maxsplit=1)[0]


class SnapchatParser(ProviderParser):
    key = "snapchat"
    reads = frozenset({"snapchat"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        if entry.extension == "csv":
            return looks_like_production_csv(head)
        return entry.extension == "json" and looks_like_my_data(entry.base_name, head)

    def names_match(self, name: str) -> bool:
        lower = name.lower()
        return (lower.endswith(".csv") and file_stem(lower) in READERS) or lower in NAMES or "~media_v4~" in lower

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        return [entry for entry in others if is_media(entry)]

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in ("csv", "json") or is_media(entry)

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        hint = name_hint(unit, "snapchat")
        reader = ProductionReader(unit.entries, context.input_root, context.store_root, context.progress, hint)
        return reader.run()
