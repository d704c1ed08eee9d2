"""The rows of a carrier's report file as cells that remember whether the
spreadsheet kept them in number cells: CSV and other delimited text, XLSX
and XLS, every sheet, and the tables of an HTML page (which the tower-dump
reader takes; a return's parse looks at the others only)."""

from __future__ import annotations

import collections
import csv
import functools
import io
import operator
from itertools import chain, groupby, islice
from typing import AbstractSet, BinaryIO, Iterable, Iterator, NamedTuple

from zarvo_backend.readers.csvtable import sniff_delimiter, text_stream
from zarvo_backend.readers.workbook import XLS_EXTENSIONS, XLSX_EXTENSIONS, workbook_sheets

from .cells import Cell, number_cell, packed

TEXT_EXTENSIONS = {"csv", "tsv", "txt"}
REPORT_EXTENSIONS = TEXT_EXTENSIONS | XLSX_EXTENSIONS | XLS_EXTENSIONS
HTML_EXTENSIONS = {"html", "htm"}

Row = tuple[int, list[Cell]]  # the row's line in its sheet, from 1, and its cells


# A sheet's filled row as `packed` gives it, with its line: (line, texts, places of its number cells).
PackedRow = tuple[int, list[str], AbstractSet[int]]
# One empty set for every text row: it is never changed, and pickles once for all the rows of a job.
_NO_NUMBERS: AbstractSet[int] = frozenset()


class TextRun(NamedTuple):
    """Lines of delimited text that hold no quote, each one row, as they were
    read: the rows of a run for the workers that build rows, which split them
    themselves (see `run_rows`) rather than be handed them split."""

    first_line: int  # the line of the first row
    text: str
    delimiter: str


class TextRows:
    """The rows of delimited text as cells, none of them a number cell; or, from
    any row on, the filled ones as `packed` gives them (see `packed_rows`) or
    in runs (see `packed_runs`)."""

    def __init__(self, stream: BinaryIO):
        self._stream = stream
        self._lines: Iterator[str] = iter(())
        self._reader: Iterator[list[str]] | None = None
        self._delimiter = ","
        self._line = 0  # the rows read so far

    def _read(self) -> Iterator[list[str]]:
        if self._reader is None:
            self._lines, sample = text_stream(self._stream)
            self._delimiter = sniff_delimiter(sample[:50])
            self._reader = csv.reader(self._lines, delimiter=self._delimiter)
        return self._reader

    def __iter__(self) -> "TextRows":
        return self

    def __next__(self) -> Row:
        cells = next(self._read())
        self._line += 1
        return self._line, [Cell(cell.strip()) for cell in cells]

    def packed(self) -> Iterator[PackedRow]:
        strip = str.strip
        for cells in self._read():
            self._line += 1
            texts = list(map(strip, cells))
            if any(texts):
                yield self._line, texts, _NO_NUMBERS

    def runs(self, size: int) -> Iterator["TextRun | list[PackedRow]"]:
        """The rest in runs of `size` lines: lines without a quote as they are,
        each line one row; lines with one (or with what the csv module refuses,
        a NUL or a field past its limit) split here into their filled rows,
        with the lines a quoted field carries on into."""
        self._read()
        lines = self._lines
        strip = str.strip
        while True:
            taken = list(islice(lines, size))
            if not taken:
                return
            text = "".join(taken)
            if '"' not in text and "\0" not in text and max(map(len, taken)) <= csv.field_size_limit():
                yield TextRun(self._line + 1, text, self._delimiter)
                self._line += len(taken)
                continue
            # The reader takes the lines taken, then those a row's quoted field goes on into.
            pending = collections.deque(taken)
            reader = csv.reader(_taken_then(pending, lines), delimiter=self._delimiter)
            rows: list[PackedRow] = []
            try:
                while pending:
                    self._line += 1
                    texts = list(map(strip, next(reader)))
                    if any(texts):
                        rows.append((self._line, texts, _NO_NUMBERS))
            except csv.Error:
                if rows:  # the rows before the one that cannot be read are given, as one by one
                    yield rows
                raise
            yield rows


def _taken_then(pending: collections.deque[str], lines: Iterator[str]) -> Iterator[str]:
    while pending:
        yield pending.popleft()
    # Not `yield from`: this generator's end must not close the file's lines.
    for line in lines:
        yield line


def run_rows(runs: Iterable["TextRun | list[PackedRow]"]) -> Iterator[PackedRow]:
    """The filled rows of runs as `packed_runs` gives them."""
    strip = str.strip
    for run in runs:
        if not isinstance(run, TextRun):
            yield from run
            continue
        text = run.text
        if "\r" in text:
            rows: Iterable[list[str]] = csv.reader(io.StringIO(text, newline=""), delimiter=run.delimiter)
        else:
            # Lines that hold no quote and no NUL, each ended by "\n" (the last perhaps not), are split into
            # their cells at the delimiter, as the csv module splits them.
            lines = text.split("\n")
            if not lines[-1]:
                lines.pop()
            rows = map(operator.methodcaller("split", run.delimiter), lines)
        for line, cells in enumerate(rows, run.first_line):
            texts = list(map(strip, cells))
            if any(texts):
                yield line, texts, _NO_NUMBERS


def packed_rows(rows: Iterator[Row]) -> Iterator[PackedRow]:
    """The filled rows of a sheet as (line, *`packed` cells), for the workers
    that build rows: a text file's without making cells only to unmake them."""
    if isinstance(rows, TextRows):
        return rows.packed()
    return ((line, *packed(cells)) for line, cells in rows if any(cells))


def packed_runs(rows: Iterator[Row], size: int) -> Iterator["TextRun | list[PackedRow]"]:
    """The filled rows of a sheet in runs of `size` (read back by `run_rows`),
    for the workers that build rows: a text file's mostly as its lines."""
    if isinstance(rows, TextRows):
        return rows.runs(size)
    return iter(functools.partial(_run, packed_rows(rows), size), [])


def _run(rows: Iterator[PackedRow], size: int) -> list[PackedRow]:
    return list(islice(rows, size))


def _workbook_sheets(stream: BinaryIO, extension: str) -> Iterator[tuple[str, Iterator[Row]]]:
    for title, rows in workbook_sheets(stream, extension):
        yield title, ((line, [number_cell(value) for value in values]) for line, values in rows)


def _html_sheets(stream: BinaryIO) -> Iterator[tuple[str, Iterator[Row]]]:
    """Each table of the page as a sheet named by its heading: the heading as
    its title line, then its first row as the header and its other rows."""
    # (The page reader, with lxml, is imported for a page only: about 20 ms of every other read's start.)
    from zarvo_backend.readers.htmltable import html_rows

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
