"""The shapes of Google's files: JSON records of no fixed layout; and, in text
and HTML files, "Label: value" lines (list items, paragraphs, plain text
lines) under headings, and tables whose first row names the columns. HTML is
streamed through the shared page feeder; a table's rows come out as they close."""

from __future__ import annotations

import re
from dataclasses import dataclass
from typing import Any, BinaryIO, Iterator

import ijson

from ...htmlrecords import clean_text, feed_page, label_key
from ...readers.csvtable import csv_rows
from ...readers.htmltable import TableRows
from ...readers.jsonstream import json_arrays
from ...readers.tables import TableRow
from ...readers.text import open_text, read_head, utf8_bytes

HTML_EXTENSIONS = {"html", "htm", "xhtml"}
TABLE_EXTENSIONS = {"csv", "tsv"}
_HEADINGS = {"h1", "h2", "h3", "h4", "h5", "caption"}
_BLOCKS = {"li", "p", "div", "dt", "dd", "pre", "section", "body", "ul", "ol"}
_KEY_VALUE = re.compile(r"^\s*([^:\n]{1,80}?)\s*:\s*(.*)$", re.DOTALL)
# Where a line ends: after an LF, or after a CR that no LF follows.
_AFTER_LINE_END = re.compile(rb"(?<=\n)|(?<=\r)(?!\n)")


@dataclass(slots=True)
class Line:
    heading: str
    text: str


class _Collector:
    """lxml target: lines outside tables and rows of tables, in page order."""

    def __init__(self) -> None:
        self.done: list[Line | TableRow] = []
        self._heading = ""
        self._heading_parts: list[str] | None = None
        self._parts: list[str] = []
        self._rows = TableRows(self.done)

    def _flush(self) -> None:
        if self._parts and not self._rows.tables:
            for text in clean_text(self._parts).split("\n"):
                if text:
                    self.done.append(Line(self._heading, text))
        self._parts = []

    def start(self, tag, attrib) -> None:
        if tag in _HEADINGS:
            self._flush()
            self._heading_parts = []
        elif tag == "table":
            self._flush()
            self._rows.start(tag, self._heading)
        elif self._rows.start(tag, self._heading):
            pass
        elif tag == "br":
            if not self._rows.tables:
                self._parts.append("\n")
        elif tag in _BLOCKS:
            self._flush()

    def end(self, tag) -> None:
        if tag in _HEADINGS and self._heading_parts is not None:
            self._heading = clean_text(self._heading_parts)
            self._heading_parts = None
        elif self._rows.end(tag):
            pass
        elif tag in _BLOCKS:
            self._flush()

    def data(self, text: str) -> None:
        if self._heading_parts is not None:
            self._heading_parts.append(text)
        elif self._rows.cell is not None:
            self._rows.cell.append(text)
        elif not self._rows.tables:
            self._parts.append(text)

    def comment(self, text) -> None:
        pass

    def close(self) -> None:
        self._flush()


def html_items(stream: BinaryIO, on_warning=None) -> Iterator[Line | TableRow]:
    target = _Collector()
    for _ in feed_page(stream, target, on_warning=on_warning):
        if target.done:
            yield from target.done
            target.done.clear()
    target.close()
    yield from target.done


def byte_lines(stream: BinaryIO, chunk_size: int = 1 << 20) -> Iterator[bytes]:
    """The lines of a stream read in chunks, each with its end (LF, CRLF kept
    whole, or CR alone); archive members offer no line iteration of their own."""
    carry = b""
    while chunk := stream.read(chunk_size):
        data = carry + chunk
        # One kind of line end is split at directly; a mix by the pattern.
        if data.count(b"\r") == data.count(b"\r\n") + data.endswith(b"\r"):  # LF or CRLF
            end = b"\n"
        elif b"\n" not in data:  # CR alone
            end = b"\r"
        else:
            end = b""
        lines = data.split(end) if end else _AFTER_LINE_END.split(data)
        carry = lines.pop()
        if end != b"\n" and lines and data.endswith(b"\r"):
            carry = lines.pop() + end  # its CR may begin a CRLF that the next chunk ends
        for line in lines:
            yield line + end
    if carry:
        yield carry


def text_lines(stream: BinaryIO) -> Iterator[Line]:
    heading = ""
    for raw in open_text(stream):
        text = raw.strip()
        if text:
            if (
                not _KEY_VALUE.match(text)
                and text == text.strip("-=#* ").strip()
                and len(text) < 80
                and not any(ch.isdigit() for ch in text)
            ):
                heading = text
            yield Line(heading, text)


def items(stream: BinaryIO, extension: str, on_warning=None) -> Iterator[Line | TableRow]:
    """Every line and table row of a file, by its kind."""
    if extension in HTML_EXTENSIONS:
        yield from html_items(stream, on_warning)
    elif extension in TABLE_EXTENSIONS:
        yield from csv_rows(stream)
    else:
        yield from text_lines(stream)


def key_value(text: str) -> tuple[str, str, str] | None:
    """(key, label, value) of a "Label: value" line, or None."""
    match = _KEY_VALUE.match(text)
    if not match or "://" in match.group(1) + ":" + match.group(2)[:2]:
        return None
    label = match.group(1).strip()
    return label_key(label), label, match.group(2).strip()


def blocks(lines: Iterator[Line | TableRow]) -> Iterator[dict[str, str]]:
    """Runs of "Label: value" lines as records (key -> value): a record ends
    where one of its keys comes again. Table rows are records of their own."""
    current: dict[str, str] = {}
    for item in lines:
        if isinstance(item, TableRow):
            if current:
                yield current
                current = {}
            yield {label_key(name): value for name, value in item.values.items()}
            continue
        found = key_value(item.text)
        if found is None:
            continue
        key, _label, value = found
        if key in current:
            yield current
            current = {}
        if value:
            current[key] = value
        else:
            current.setdefault(key, "")
    if current:
        yield current


def json_records(ctx) -> Iterator[Any]:
    """The records of a JSON file whose layout is not fixed: a top-level array's
    items, or the items of every array below the top-level object."""
    with ctx.entry.open() as stream:
        head = read_head(stream, 256).lstrip()[:1]
    with ctx.open() as stream:
        if head == b"[":
            yield from ijson.items(utf8_bytes(stream), "item")
        elif head == b"{":
            for _path, item in json_arrays(stream):
                yield item
        else:
            raise ValueError("it holds no JSON array or object")
