"""HTML tables whose first row names the columns, streamed like the record
pages (`htmlrecords`): a page is decoded and fed in chunks, and each table's
rows come out as they close. The heading before a table is its title."""

from __future__ import annotations

from typing import BinaryIO, Iterator

from ..htmlrecords import clean_text, feed_page
from .tables import TableRow, header_names

_HEADINGS = {"h1", "h2", "h3", "h4", "caption"}


class TableRows:
    """The open tables of a page being fed, innermost last: each row closed
    comes out as a TableRow keyed by the first row's names. A parser target
    hands it its table tags and reads `cell` for the text of the open cell."""

    def __init__(self, done: list):
        self.done = done
        self.tables: list[dict] = []  # open tables: header, rows seen, current row
        self.cell: list[str] | None = None

    def start(self, tag, title: str) -> bool:
        """Takes a start tag of a table; false for any other."""
        if tag == "table":
            self.tables.append({"header": None, "row": None, "title": title, "line": 0})
        elif tag == "tr" and self.tables:
            self.tables[-1]["row"] = []
        elif tag in ("td", "th") and self.tables and self.tables[-1]["row"] is not None:
            self.cell = []
        elif tag == "br" and self.cell is not None:
            self.cell.append("\n")
        else:
            return False
        return True

    def end(self, tag) -> bool:
        """Takes an end tag of a table; false for any other."""
        if tag in ("td", "th") and self.cell is not None and self.tables:
            row = self.tables[-1]["row"]
            if row is not None:
                row.append(clean_text(self.cell))
            self.cell = None
        elif tag == "tr" and self.tables:
            table = self.tables[-1]
            cells, table["row"] = table["row"], None
            if not cells or not any(cells):
                return True
            table["line"] += 1
            if table["header"] is None:
                table["header"] = cells
                return True
            header = table["header"]
            self.done.append(TableRow(table["title"], header, header_names(header), cells, table["line"]))
        elif tag == "table" and self.tables:
            self.tables.pop()
        else:
            return False
        return True


class _Tables:
    """lxml parser target: collects finished rows, innermost table first."""

    def __init__(self):
        self.done: list[TableRow] = []
        self._rows = TableRows(self.done)
        self._heading: list[str] | None = None
        self._title = ""

    def start(self, tag, attrib) -> None:
        if tag in _HEADINGS:
            self._heading = []
        else:
            self._rows.start(tag, self._title)

    def end(self, tag) -> None:
        if tag in _HEADINGS and self._heading is not None:
            self._title = clean_text(self._heading)
            self._heading = None
        else:
            self._rows.end(tag)

    def data(self, text: str) -> None:
        if self._rows.cell is not None:
            self._rows.cell.append(text)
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
            target.done.clear()
