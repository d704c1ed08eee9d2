"""Rows of a table as providers write them, whatever the file: a title block
above the header row, and sometimes several tables one after another, each
opened by a legend line (one cell of text) and a header row of its own."""

from __future__ import annotations

from typing import Callable, Iterable, Iterator


class TableRow:
    """A data row: the title block or legend above its header (lines joined by
    " / "), the header, the row's cells, and its number in the file (from 1).
    `values` are its cells by header cell, cells beyond the header under
    "column {n}"; `names` what the header calls each place (see `header_names`)."""

    __slots__ = ("title", "header", "names", "cells", "line", "_values")

    def __init__(self, title: str, header: list[str], names: list[str], cells: list[str], line: int):
        self.title, self.header, self.names, self.cells, self.line = title, header, names, cells, line
        self._values: dict[str, str] | None = None

    @property
    def values(self) -> dict[str, str]:
        if self._values is None:
            names, cells = self.names, self.cells
            self._values = dict(zip(names, cells))
            if len(cells) > len(names):
                self._values.update(
                    (f"column {number}", cell) for number, cell in enumerate(cells[len(names) :], len(names) + 1)
                )
        return self._values


def _cells(row: Iterable[object]) -> list[str]:
    cells = list(row)
    try:
        return list(map(str.strip, cells))
    except TypeError:  # not all of them text
        return ["" if cell is None else str(cell).strip() for cell in cells]


def _filled(cells: list[str]) -> list[str]:
    return [cell for cell in cells if cell]


def _looks_like_header(cells: list[str]) -> bool:
    """Two or more filled cells, none of them a number: labels, not values."""
    filled = _filled(cells)
    if len(filled) < 2:
        return False
    for cell in filled:
        try:
            float(cell.replace(",", ""))
            return False
        except ValueError:
            continue
    return True


def header_names(header: list[str]) -> list[str]:
    """The name of each header cell's values: the cell, or "column {n}" for an empty one."""
    return [cell or f"column {number}" for number, cell in enumerate(header, 1)]


def table_rows(
    rows: Iterable, is_header: Callable[[list[str]], bool] | None = None, *, numbered: bool = False
) -> Iterator[TableRow]:
    """The data rows of `rows`, streamed. The first row with two filled cells
    after a title block is the header; with `is_header`, the first such row it
    accepts (a title block may hold "label: value" pairs of two cells, which
    then join the title as "label: value"). Once a header is known, a row of
    one filled cell that the next row follows as a new header is a legend
    line: it ends the table, and the next one begins. With `numbered`, the
    rows come as (line, cells), for a reader that passes over rows it need not
    hold."""
    title: list[str] = []
    header: list[str] | None = None
    names: list[str] = []
    heading = ""  # the title as the rows carry it
    legend: tuple[list[str], int] | None = None
    for line, raw in rows if numbered else enumerate(rows, 1):
        cells = _cells(raw)
        if header is None:
            filled = _filled(cells)
            if len(filled) >= 2 and (is_header is None or is_header(cells)):
                header, names, heading = cells, header_names(cells), " / ".join(title)
            elif filled:
                title.append(filled[0] if len(filled) == 1 else f"{filled[0].rstrip(':')}: {' '.join(filled[1:])}")
            continue
        if legend is not None:
            legend_cells, legend_line = legend
            legend = None
            if _looks_like_header(cells) and cells != header:
                title, header, names = [_filled(legend_cells)[0]], cells, header_names(cells)
                heading = title[0]
                continue
            yield TableRow(heading, header, names, legend_cells, legend_line)
        filled_count = len(cells) - cells.count("")
        if not filled_count:
            continue
        if filled_count == 1 and cells[0] and len(header) > 1:
            legend = (cells, line)
            continue
        yield TableRow(heading, header, names, cells, line)
    if legend is not None and header is not None:
        yield TableRow(heading, header, names, legend[0], legend[1])
