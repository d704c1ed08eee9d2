"""Columns of a provider's table found by their header words: each column a
list of header spellings (compared without case, blanks or punctuation), the
first header cell that spells one taking it."""

from __future__ import annotations

import csv
import io
import re
from typing import Iterator

from ..inputs import CountedStream
from ..readers.csvtable import csv_rows, head_text, sniff_delimiter
from ..readers.tables import TableRow
from ..readers.workbook import XLS_EXTENSIONS, XLSX_EXTENSIONS, WorkbookRefused, workbook_rows, workbook_sheets
from .. import timeutil

WORKBOOK_EXTENSIONS = XLSX_EXTENSIONS | XLS_EXTENSIONS
TABLE_EXTENSIONS = WORKBOOK_EXTENSIONS | {"csv", "tsv", "txt"}


_ZONE_NOTE = re.compile(r"\([^)]*\)|\b(?:utc|gmt)\b", re.IGNORECASE)


def squash(text: str) -> str:
    return re.sub(r"[^a-z0-9]", "", text.lower())


def header_name(cell: str) -> str:
    """A header cell as its column is named, without the zone note ("Time (UTC)", "Date UTC")."""
    return squash(_ZONE_NOTE.sub("", cell)) or squash(cell)


class Columns:
    """The columns of one header, worked out once per table."""

    def __init__(self, header: list[str], spellings: dict[str, tuple[str, ...]]):
        self.header_of: dict[str, str] = {}
        taken: dict[str, str] = {}
        for cell in header:
            name = header_name(cell)
            for column, names in spellings.items():
                if column not in self.header_of and name in names:
                    self.header_of[column] = cell
                    taken[cell] = column
                    break
        self._taken = taken

    def has(self, *columns: str) -> bool:
        return any(column in self.header_of for column in columns)

    def placed(self, row: dict, column: str):
        """Puts the row's time in `column` in UTC where the value or its header
        states the zone, else leaves it as written with why beside it
        (`timestamp_issues`); returns its moment, or None."""
        members, moment = timeutil.row_time(row.get(column, ""), header=self.header_of.get(column, ""))
        row[column] = members.pop("time")
        for key, value in members.items():
            row.setdefault(key, value)
        return moment

    def split(self, values: dict[str, str]) -> tuple[dict[str, str], dict[str, str]]:
        """(the row's known columns, every filled cell as written)."""
        row: dict[str, str] = {}
        raw: dict[str, str] = {}
        for cell, value in values.items():
            if not value:
                continue
            raw[cell] = value
            column = self._taken.get(cell)
            if column is not None:
                row[column] = value
        return row, raw


def is_table_file(entry, head: bytes, extensions=TABLE_EXTENSIONS) -> bool:
    """Whether a file is a table by its name, and a workbook of those names a ZIP package by its first bytes."""
    return entry.extension in extensions and not (
        entry.extension in XLSX_EXTENSIONS and not head.startswith(b"PK\x03\x04")
    )


def table_rows_of(entry, is_header=None, on_bytes=None) -> Iterator[tuple[str, TableRow]]:
    """(sheet, row) of a CSV or workbook file (a CSV's sheet is ""); `is_header`
    as `tables.table_rows` takes it; `on_bytes` hears how much of the file was read."""
    with entry.open() as raw:
        stream = raw if on_bytes is None else CountedStream(raw, on_bytes)
        if entry.extension in WORKBOOK_EXTENSIONS:
            yield from workbook_rows(stream, entry.extension, is_header)
        else:
            for row in csv_rows(stream, is_header=is_header):
                yield "", row


# The most first rows any provider asks for; one file's are kept while every
# parser in turn asks for them, so a workbook is opened once, not once a parser.
FIRST_ROWS = 8
_first_rows_of: tuple[tuple[int, str, int], list[list[str]]] | None = None


def first_rows(entry, count: int = 3) -> list[list[str]]:
    """The first filled rows of a table file as cells (at most `FIRST_ROWS`), a
    workbook's first sheet only; [] for a file that is no table this reader can open."""
    global _first_rows_of
    key = (id(entry), entry.display, entry.size)
    if _first_rows_of is None or _first_rows_of[0] != key:
        _first_rows_of = (key, _read_first_rows(entry, FIRST_ROWS))
    return _first_rows_of[1][:count]


def _read_first_rows(entry, count: int) -> list[list[str]]:
    rows: list[list[str]] = []
    try:
        with entry.open() as stream:
            if entry.extension in WORKBOOK_EXTENSIONS:
                for _, sheet_rows in workbook_sheets(stream, entry.extension):
                    for number, values in sheet_rows:
                        cells = ["" if value is None else str(value).strip() for value in values]
                        if any(cells):
                            rows.append(cells)
                        if len(rows) == count or number >= count * 3:
                            break
                    break
            elif entry.extension in TABLE_EXTENSIONS - WORKBOOK_EXTENSIONS:
                text = head_text(stream.read(65536))
                delimiter = sniff_delimiter(text.splitlines()[: count * 3])
                # Records as RFC 4180 has them: a quoted field may hold line breaks.
                for number, cells in enumerate(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter), 1):
                    cells = [cell.strip() for cell in cells]
                    if any(cells):
                        rows.append(cells)
                    if len(rows) == count or number >= count * 3:
                        break
    except WorkbookRefused:
        raise  # a workbook too costly to read is no one's: the file is unread, with why
    except Exception:  # a file that cannot be opened as a table is none of these providers' tables
        return []
    return rows
