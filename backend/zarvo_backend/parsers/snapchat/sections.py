"""The CSV files of a Snapchat production. Each file is one or more sections:
a legend (usually one quoted cell of several lines), a row of "=" characters,
a header row and the data rows. Columns are known by their header name,
lower-cased with runs of blanks and underscores as one "_", so that the older
headers ("first seen time") and the newer ones ("first_seen_time") read alike.

A section's header holds until the next legend: two sections of one file
with different headers each keep their own. Blank lines, legend lines and
rows shorter than their header are never data; cells beyond the header are
kept under "column {n}" as the row's surplus."""

from __future__ import annotations

import csv
import operator
import re
from dataclasses import dataclass, field
from typing import BinaryIO, Iterator

from ...readers.csvtable import text_stream

_EQUALS = re.compile(r"^={3,}$")
# An equals row near the top of a file, alone on its line (quoted or not).
EQUALS_LINE = re.compile(rb'(?:^|(?<=[\r\n]))"?={3,}"?,*(?=[\r\n]|$)')
NO_DATA = "NO RESPONSIVE DATA FOUND"
_NONE = [""]


def header_key(cell: str) -> str:
    return re.sub(r"[\s_]+", "_", cell.strip().lower()).strip("_")


@dataclass
class Section:
    number: int
    legend: list[str]
    header: list[str]
    keys: list[str]
    rows: int = 0

    def raw(self, cells: list[str]) -> dict[str, str]:
        """`Row.raw` of a row of this section's by its cells."""
        values = dict(zip(self.header, cells))
        if len(cells) > len(self.keys):
            values.update(surplus(self, cells))
        return values


class Picks:
    """`Row.pick` of several fields at once from a section's rows by their
    cells: each field is the first non-empty cell of its columns, or ""."""

    def __init__(self, section: Section, fields: tuple[tuple[str, ...], ...]):
        places = [[section.keys.index(key) for key in keys if key in section.keys] for keys in fields]
        # A field of no column is the "" put after the row's cells (_NONE).
        self._first = operator.itemgetter(*(found[0] if found else -1 for found in places))
        self._several = [(at, tuple(found)) for at, found in enumerate(places) if len(found) > 1]

    def __call__(self, cells: list[str]) -> list[str] | tuple[str, ...]:
        """The fields of a row by its cells."""
        picked = self._first(cells + _NONE)
        if self._several:
            picked = list(picked)
            for at, found in self._several:
                picked[at] = _first_filled(cells, found)
        return picked


def _first_filled(cells: list[str], places: tuple[int, ...]) -> str:
    for place in places:
        if cells[place]:
            return cells[place]
    return ""


@dataclass(slots=True)
class Row:
    section: Section
    values: dict[str, str]  # by header key
    surplus: dict[str, str]  # cells beyond the header, by "column {n}"
    line: int

    def pick(self, *keys: str) -> str:
        """The first non-empty cell of the columns named."""
        for key in keys:
            value = self.values.get(key)
            if value:
                return value
        return ""

    def has(self, *keys: str) -> bool:
        return any(key in self.values for key in keys)

    def raw(self) -> dict[str, str]:
        """Every cell of the row by its header as written, the surplus after."""
        values = {header: self.values.get(key, "") for header, key in zip(self.section.header, self.section.keys)}
        values.update(self.surplus)
        return values


@dataclass
class SectionFile:
    """One file read section by section; `rows()` streams its data rows."""

    stream: BinaryIO
    sections: list[Section] = field(default_factory=list)
    short_rows: int = 0
    first_short_line: int = 0

    def _section(self, legend: list[list[str]], header: list[str]) -> Section:
        while header and not header[-1]:
            header.pop()
        keys: list[str] = []
        for number, cell in enumerate(header, 1):
            key = header_key(cell) or f"column_{number}"
            while key in keys:
                key += "_2"
            keys.append(key)
        lines = [line.strip() for cells in legend for cell in cells for line in cell.splitlines() if line.strip()]
        section = Section(len(self.sections) + 1, lines, header, keys)
        self.sections.append(section)
        return section

    def _row(self, section: Section, cells: list[str], line: int) -> Row:
        return Row(section, dict(zip(section.keys, cells)), surplus(section, cells), line)

    def _short(self, line: int) -> None:
        if not self.short_rows:
            self.first_short_line = line
        self.short_rows += 1

    def rows(self) -> Iterator[Row]:
        for section, cells, line in self.cells():
            yield self._row(section, cells, line)

    def cells(self) -> Iterator[tuple[Section, list[str], int]]:
        """The data rows as their section, their cells (never fewer than the
        section's columns) and their line."""
        text, _sample = text_stream(self.stream)
        section: Section | None = None
        pending: list[tuple[list[str], int]] = []  # rows that may be the next legend
        awaiting_header = False
        legend: list[list[str]] = []
        strip = str.strip
        for line, raw in enumerate(csv.reader(text), 1):
            cells = list(map(strip, raw))
            filled = len(cells) - cells.count("")
            if not filled:
                continue
            if filled == 1 and _EQUALS.match(next(cell for cell in cells if cell)):
                # The rows held since the last data row: the first short one
                # and all after it are the legend; full rows before it are data.
                cut = next(
                    (n for n, (held, _l) in enumerate(pending) if section is None or _is_short(held, section)),
                    len(pending),
                )
                for held, held_line in pending[:cut]:
                    section.rows += 1
                    yield section, held, held_line
                legend = [held for held, _l in pending[cut:]]
                pending = []
                awaiting_header = True
                continue
            if awaiting_header:
                section = self._section(legend, cells)
                awaiting_header = False
                continue
            if section is None or filled == 1 or len(cells) < len(section.keys):
                pending.append((cells, line))
                continue
            if pending:
                yield from self._flush(section, pending)
                pending = []
            section.rows += 1
            yield section, cells, line
        if section is not None:
            yield from self._flush(section, pending)

    def _flush(
        self, section: Section, pending: list[tuple[list[str], int]]
    ) -> Iterator[tuple[Section, list[str], int]]:
        for cells, line in pending:
            if _is_short(cells, section):
                self._short(line)
            else:
                section.rows += 1
                yield section, cells, line


def parts(cell: str) -> list[str]:
    """The values of a cell of several joined by ";" or ",", each trimmed; none empty."""
    cell = cell or ""
    if ";" not in cell and "," not in cell:
        value = cell.strip()
        return [value] if value else []
    return [part.strip() for part in re.split(r"[;,]", cell) if part.strip()]


def surplus(section: Section, cells: list[str]) -> dict[str, str]:
    """The cells of a row beyond its section's columns, by "column {n}"."""
    width = len(section.keys)
    return {f"column {n}": cell for n, cell in enumerate(cells[width:], width + 1) if cell}


def _is_short(cells: list[str], section: Section) -> bool:
    return len(cells) < len(section.keys)


# -- the data guide -----------------------------------------------------------------------------

_DEFINITION = re.compile(
    r"^[\"'\-*•\s]*(?P<name>[A-Za-z0-9][A-Za-z0-9 _()/.#-]{0,79}?)\s*(?::|\s[-–—=]\s)\s*(?P<text>.+)$"
)
_ACRONYMS = {"ip": "IP", "ai": "AI", "id": "ID", "ids": "IDs"}


def report_name(stem: str) -> str:
    """ "ip_data" -> "IP Data", "accounts_associated_by_id" -> "Accounts Associated By ID"."""
    words = [word for word in re.split(r"[_\s-]+", stem) if word]
    return " ".join(_ACRONYMS.get(word.lower(), word[:1].upper() + word[1:].lower()) for word in words)


def guide_report(file_name: str, sections: list[Section]) -> dict:
    """The data guide's report of one file: its sheet the file's name, its
    fields "{position}:{header}" from position 1 with the legend's words for
    each, and the legend's other lines as its description and notes."""
    fields: dict[str, dict[str, str]] = {}
    notes: list[str] = []
    for section in sections:
        definitions: dict[str, str] = {}
        for line in section.legend:
            match = _DEFINITION.match(line)
            key = header_key(match["name"]) if match else ""
            if match and key in section.keys and key not in definitions:
                definitions[key] = match["text"].strip()
            elif line not in notes:
                notes.append(line)
        for position, (header, key) in enumerate(zip(section.header, section.keys), 1):
            fields.setdefault(
                f"{position}:{header.lower()}",
                {"header": header, "position": str(position), "description": definitions.get(key, "")},
            )
    has_data = any(section.rows for section in sections)
    description = notes[0] if notes and has_data else ("" if has_data else NO_DATA)
    if not has_data:
        notes = [note for note in notes if note.upper() != NO_DATA]
    elif notes:
        notes = notes[1:]
    return {"sheet": file_name, "description": description, "notes": notes, "fields": fields}
