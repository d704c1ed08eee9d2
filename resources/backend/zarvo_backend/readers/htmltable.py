"""HTML tables whose first row names the columns, streamed like the record
pages (`htmlrecords`): a page is decoded and fed in chunks, and each table's
rows come out as they close. The heading before a table is its title."""

from __future__ import annotations

from typing import BinaryIO, Iterator

from ..htmlrecords import clean_text, feed_page
from .tables import TableRow

_HEADINGS = {"h1", "h2", "h3", "h4", "caption"}


class _Tables:
    """lxml parser target: collects finished rows, innermost table first."""

    def __init__(self):
        self.done: list[TableRow] = []
        self._tables: list[dict] = []   # open tables: header, rows seen, current row
        self._cell: list[str] | None = None
        self._heading: list[str] | None = None
        self._title = ""

    def start(self, tag, attrib) -> None:
        if tag in _HEADINGS:
            self._heading = []
        elif tag == "table":
            self._tables.append({"header": None, "row": None, "title": self._title, "line": 0})
        elif tag == "tr" and self._tables:
            self._tables[-1]["row"] = []
        elif tag in ("td", "th") and self._tables and self._tables[-1]["row"] is not None:
            self._cell = []
        elif tag == "br" and self._cell is not None:
            self._cell.append("\n")

    def end(self, tag) -> None:
        if tag in _HEADINGS and self._heading is not None:
            self._title = clean_text(self._heading)
            self._heading = None
        elif tag in ("td", "th") and self._cell is not None and self._tables:
            row = self._tables[-1]["row"]
            if row is not None:
                row.append(clean_text(self._cell))
            self._cell = None
        elif tag == "tr" and self._tables:
            table = self._tables[-1]
            cells, table["row"] = table["row"], None
            if not cells or not any(cells):
                return
            table["line"] += 1
            if table["header"] is None:
                table["header"] = cells
                return
            header = table["header"]
            values = {(header[n] if n < len(header) and header[n] else f"column {n + 1}"): cell
                      for n, cell in enumerate(cells)}
            self.done.append(TableRow(table["title"], header, values, table["line"]))
        elif tag == "table" and self._tables:
            self._tables.pop()

    def data(self, text: str) -> None:
        if self._cell is not None:
            self._cell.append(text)
        if self._heading is not None:
            self._heading.append(text)

    def comment(self, text) -> None:
        pass

    def close(self) -> None:
        pass


def html_rows(stream: BinaryIO, on_warning=None, chunk_size: int = 1 << 20) -> Iterator[TableRow]:
    target = _Tables()
    for _ in feed_page(stream, target, chunk_size, on_warning=on_warning):
        if target.done:
            yield from target.done
            target.done = []
