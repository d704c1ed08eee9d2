"""The rows of a carrier's report file as cells that remember whether the
spreadsheet kept them in number cells: CSV and other delimited text, XLSX
and XLS, every sheet, and the tables of an HTML page (which the tower-dump
reader takes; a return's parse looks at the others only)."""

from __future__ import annotations

import csv
from itertools import chain, groupby
from typing import AbstractSet, BinaryIO, Iterator

from zarvo_backend.readers.csvtable import sniff_delimiter, text_stream
from zarvo_backend.readers.htmltable import html_rows
from zarvo_backend.readers.workbook import XLS_EXTENSIONS, XLSX_EXTENSIONS, workbook_sheets

from .cells import Cell, number_cell, packed

TEXT_EXTENSIONS = {"csv", "tsv", "txt"}
REPORT_EXTENSIONS = TEXT_EXTENSIONS | XLSX_EXTENSIONS | XLS_EXTENSIONS
HTML_EXTENSIONS = {"html", "htm"}

Row = tuple[int, list[Cell]]  # the row's line in its sheet, from 1, and its cells


class TextRows:
    """The rows of delimited text as cells, none of them a number cell; or, from
    any row on, the filled ones as `packed` gives them (see `packed_rows`)."""

    def __init__(self, stream: BinaryIO):
        self._stream = stream
        self._rows: Iterator[tuple[int, list[str]]] | None = None

    def _read(self) -> Iterator[tuple[int, list[str]]]:
        if self._rows is None:
            text, sample = text_stream(self._stream)
            self._rows = enumerate(csv.reader(text, delimiter=sniff_delimiter(sample[:50])), 1)
        return self._rows

    def __iter__(self) -> "TextRows":
        return self

    def __next__(self) -> Row:
        line, cells = next(self._read())
        return line, [Cell(cell.strip()) for cell in cells]

    def packed(self) -> Iterator[tuple[int, list[str], AbstractSet[int]]]:
        # One empty set for every row: it is never changed, and pickles once for all the rows of a job.
        strip, none = str.strip, frozenset()
        for line, cells in self._read():
            texts = list(map(strip, cells))
            if any(texts):
                yield line, texts, none


def packed_rows(rows: Iterator[Row]) -> Iterator[tuple[int, list[str], AbstractSet[int]]]:
    """The filled rows of a sheet as (line, *`packed` cells), for the workers
    that build rows: a text file's without making cells only to unmake them."""
    if isinstance(rows, TextRows):
        return rows.packed()
    return ((line, *packed(cells)) for line, cells in rows if any(cells))


def _workbook_sheets(stream: BinaryIO, extension: str) -> Iterator[tuple[str, Iterator[Row]]]:
    for title, rows in workbook_sheets(stream, extension):
        yield title, ((line, [number_cell(value) for value in values]) for line, values in rows)


def _html_sheets(stream: BinaryIO) -> Iterator[tuple[str, Iterator[Row]]]:
    """Each table of the page as a sheet named by its heading: the heading as
    its title line, then its first row as the header and its other rows."""
    for number, (_, table) in enumerate(groupby(html_rows(stream), key=lambda row: (row.title, row.header)), 1):
        first = next(table)

        def rows(first=first, table=table) -> Iterator[Row]:
            header = first.header
            if first.title:
                yield 0, [Cell(first.title)]
            yield 1, [Cell(text) for text in header]
            for row in chain([first], table):
                cells = [Cell(row.values.get(name, "")) for name in header]
                cells += [
                    Cell(text) for name, text in row.values.items() if name.startswith("column ") and name not in header
                ]
                yield row.line, cells

        yield first.title or f"table {number}", rows()


def sheets(entry) -> Iterator[tuple[str, Iterator[Row]]]:
    """(sheet name, rows) of a report file; a text file is one sheet named ""."""
    with entry.open() as stream:
        if entry.extension in HTML_EXTENSIONS:
            yield from _html_sheets(stream)
        elif entry.extension in XLSX_EXTENSIONS | XLS_EXTENSIONS:
            yield from _workbook_sheets(stream, entry.extension)
        else:
            yield "", TextRows(stream)
