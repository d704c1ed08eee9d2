"""The text of a PDF through pypdf: page by page, or as lines of positioned
texts from which the tables of a report are read back, a table that goes on
over several pages joined into one."""

from __future__ import annotations

import io
import re
from dataclasses import dataclass, field
from typing import BinaryIO, Callable, Iterable, Iterator

# Texts closer than this (in points) share a line; a text this far left of a
# column's start still belongs to it.
_SAME_LINE = 2.0
_COLUMN_SLACK = 3.0
_PAGE_FOOTER = re.compile(r"^(?:page\s*)?\d+\s*(?:(?:of|/)\s*\d+)?$", re.IGNORECASE)


class PdfPasswordError(Exception):
    """The PDF is protected and the password given does not open it."""


def _reader(stream: BinaryIO, password: bytes | None):
    from pypdf import PdfReader

    if not getattr(stream, "seekable", lambda: False)():
        stream = io.BytesIO(stream.read())  # archive members cannot seek, which the reader needs
    reader = PdfReader(stream)
    if reader.is_encrypted:
        if password is None or not reader.decrypt(password):
            raise PdfPasswordError("the PDF is password-protected")
    return reader


def pdf_pages(stream: BinaryIO, password: bytes | None = None) -> Iterator[str]:
    for page in _reader(stream, password).pages:
        yield page.extract_text() or ""


@dataclass(slots=True)
class PdfLine:
    """The texts drawn on one baseline of a page, left to right, each with its left edge."""

    page: int
    y: float
    size: float
    cells: list[tuple[float, str]]

    @property
    def texts(self) -> list[str]:
        return [text for _x, text in self.cells]


def _page_lines(number: int, pieces: list[tuple[float, float, float, str]]) -> list[PdfLine]:
    """Pieces (x, y, size, text) as lines from the top of the page. A text
    written in parts stays in parts: the parts of one cell meet again in the
    column they start in."""
    lines: list[PdfLine] = []
    for x, y, size, text in sorted(pieces, key=lambda piece: (-piece[1], piece[0])):
        if lines and abs(lines[-1].y - y) <= _SAME_LINE:
            lines[-1].cells.append((x, text))
            lines[-1].size = max(lines[-1].size, size)
        else:
            lines.append(PdfLine(number, y, size, [(x, text)]))
    for line in lines:
        line.cells = [(x, " ".join(text.split())) for x, text in sorted(line.cells)]
    return lines


def pdf_lines(stream: BinaryIO, password: bytes | None = None) -> Iterator[tuple[int, list[PdfLine]]]:
    """(page number from 1, its lines) of each page."""
    for number, page in enumerate(_reader(stream, password).pages, 1):
        pieces: list[tuple[float, float, float, str]] = []

        def visit(text, cm, tm, _font, size, pieces=pieces):
            text = text.replace("\n", " ")
            if text.strip():
                x = tm[4] * cm[0] + tm[5] * cm[2] + cm[4]
                y = tm[4] * cm[1] + tm[5] * cm[3] + cm[5]
                pieces.append((x, y, (size or 10) * abs(tm[3] * cm[3] or 1), text))

        page.extract_text(visitor_text=visit)
        yield number, _page_lines(number, pieces)


def column_of(starts: list[float], x: float) -> int:
    """The column a text starting at `x` belongs to, of columns starting at `starts`."""
    index = 0
    for number, start in enumerate(starts):
        if start <= x + _COLUMN_SLACK:
            index = number
    return index


@dataclass(slots=True)
class PdfRow:
    page: int
    header: list[str]
    values: dict[str, str]  # by header cell


@dataclass
class PdfTable:
    """The rows of the tables of a PDF report, streamed. A line that
    `is_header` accepts opens a table and fixes its columns by where its texts
    start; the same header again (repeated at the top of the next page) goes
    on with the same table. Each text of a row goes to the column it starts
    in; a line of one text just below a row continues that row's cell (a
    wrapped caption), and page numbers are not rows. After reading,
    `pages_without_rows` holds every page that gave none."""

    pages: Iterable[tuple[int, list[PdfLine]]]
    is_header: Callable[[list[str]], bool]
    pages_without_rows: list[int] = field(default_factory=list)

    def rows(self) -> Iterator[PdfRow]:
        header: list[str] = []
        starts: list[float] = []
        key: list[str] = []
        for number, lines in self.pages:
            given = 0
            pending: tuple[PdfRow, PdfLine] | None = None
            for line in lines:
                texts = line.texts
                if self.is_header(texts):
                    if pending is not None:
                        yield pending[0]
                        pending = None
                    spelled = [text.lower() for text in texts]
                    if spelled != key:
                        header, starts, key = texts, [x for x, _text in line.cells], spelled
                    continue
                if not header or (len(texts) == 1 and _PAGE_FOOTER.match(texts[0])):
                    continue
                if len(texts) == 1:
                    if pending is not None and pending[1].y - line.y <= line.size * 1.6:
                        column = header[column_of(starts, line.cells[0][0])]
                        row = pending[0]
                        row.values[column] = f"{row.values.get(column, '')} {texts[0]}".strip()
                        pending = (row, line)
                    continue
                values: dict[str, str] = {}
                for x, text in line.cells:
                    column = header[column_of(starts, x)]
                    values[column] = f"{values[column]} {text}" if column in values else text
                if pending is not None:
                    yield pending[0]
                pending = (PdfRow(number, header, values), line)
                given += 1
            if pending is not None:
                yield pending[0]
            if not given:
                self.pages_without_rows.append(number)
