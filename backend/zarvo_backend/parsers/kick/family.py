"""Kick's place in the provider registry: which files are Kick's, and one unit's parse."""

from __future__ import annotations

import hashlib

from ...inputs import Entry
from ...readers.text import read_head
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from ..columns import TABLE_EXTENSIONS, XLSX_EXTENSIONS, first_rows
from . import layout
from .parser import KickReturnParser

_FILES = (TABLE_EXTENSIONS - {"xls"}) | {"json"}


def table_kinds(entry: Entry, head: bytes) -> list[str]:
    """The kinds of Kick table a file holds, by its header words, when Kick is
    named in its path or in the lines above its header; [] otherwise."""
    if entry.extension == "json":
        return layout.json_kinds(head) if layout.named_kick(entry.name) else []
    rows = first_rows(entry, 4)
    for number, cells in enumerate(rows):
        kind = layout.kind_of_header(cells)
        if kind:
            above = [" ".join(row) for row in rows[:number]]
            return [kind] if layout.named_kick(entry.name, *above) else []
    return []


class KickParser(ProviderParser):
    key = "kick"
    reads = frozenset({"kick"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        if entry.extension not in _FILES or (entry.extension in XLSX_EXTENSIONS and not head.startswith(b"PK\x03\x04")):
            return False
        return bool(table_kinds(entry, head))

    def names_match(self, name: str) -> bool:
        return layout.named_kick(name) and name.rsplit(".", 1)[-1].lower() in _FILES

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in _FILES

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        scope = hashlib.sha256(unit.return_path.encode("utf-8", "surrogateescape")).hexdigest()[:16]
        parser = KickReturnParser(unit.entries, context.input_root, context.store_root, context.progress, scope)
        kinds = {}
        for entry in unit.entries:
            try:
                with entry.open() as stream:
                    kinds[id(entry)] = table_kinds(entry, read_head(stream, 65536))
            except Exception:  # the reader says why a file cannot be read
                kinds[id(entry)] = []
        return parser.outcome(parser.run(kinds))
