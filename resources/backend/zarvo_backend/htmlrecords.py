"""Streaming reader of the HTML record pages that providers produce.

A page is a run of sections, each headed by an h1 to h4 heading (also inside
a table that lays the page out), holding tables of field rows: the first cell of a row is the field's
label, the other cells its value. A value cell that holds a table holds nested
records. Within one table a new record begins when the record's first label
comes again, so both one-table-per-record and fields-listed-in-a-row layouts
read the same.

The page is fed in chunks and never held whole: each record is handed to the
handler when it closes, together with its still-open ancestors (a thread's
fields while its messages arrive). A record the handler consumes is dropped;
one it keeps becomes part of its parent's value, so small nested records
(attachments, shares) arrive inside their message.

Pages are decoded here, by their byte-order mark or declared character set,
and handed to the parser as UTF-8: an unknown character set, a byte the
character set does not allow and tables nested without end each cost a
warning, never the page.
"""

from __future__ import annotations

import codecs
import html
import re
from functools import lru_cache
from typing import Iterable, Protocol

from lxml import etree

_SPACE = re.compile(r"[ \t\r\f\v\u00a0\u200b]+")
_HEADINGS = {"h1", "h2", "h3", "h4"}
_BLOCKS = {"div", "p", "li", "tr"}
# Tables nested deeper than this are read as text of the cell that holds
# them: records are kept as nested values, and no page may nest them without end.
MAX_TABLE_DEPTH = 64


@lru_cache(maxsize=4096)
def label_key(label: str) -> str:
    return _SPACE.sub(" ", label.replace("\n", " ")).strip().rstrip(":").strip().lower()


def plain_text(markup: str) -> str:
    """An HTML text's words without its tags, scripts and styles, its entities read."""
    return html.unescape(re.sub(r"<[^>]+>", " ", re.sub(r"(?is)<(script|style).*?</\1>", " ", markup)))


def clean_text(parts: Iterable[str]) -> str:
    text = "".join(parts)
    if "\n" not in text and "\u200b" not in text:
        return " ".join(text.split())
    lines = []
    for line in text.split("\n"):
        line = _SPACE.sub(" ", line).strip()
        if line:
            lines.append(line)
    return "\n".join(lines)


class Record:
    """The fields of one record, in page order; labels repeat when a field does."""

    __slots__ = ("fields", "links", "_first_texts", "_indexed")

    def __init__(self) -> None:
        self.fields: list[tuple[str, str, object]] = []  # (key, label as written, value)
        self.links: list[str] = []
        self._first_texts: dict[str, str] = {}
        self._indexed = 0

    def add(self, label: str, value: object) -> None:
        self.fields.append((label_key(label), label.strip().rstrip(":").strip(), value))

    def __bool__(self) -> bool:
        return bool(self.fields)

    def first_key(self) -> str:
        return self.fields[0][0] if self.fields else ""

    def has(self, *keys: str) -> bool:
        wanted = set(keys)
        return any(key in wanted for key, _label, _value in self.fields)

    def text(self, *keys: str) -> str:
        """The first text value among the given labels (in the order given)."""
        if self._indexed != len(self.fields):
            for key, _label, value in self.fields[self._indexed:]:
                if isinstance(value, str) and value and key not in self._first_texts:
                    self._first_texts[key] = value
            self._indexed = len(self.fields)
        for wanted in keys:
            value = self._first_texts.get(wanted)
            if value:
                return value
        return ""

    def texts(self, *keys: str) -> list[str]:
        wanted = set(keys)
        return [value for key, _label, value in self.fields if key in wanted and isinstance(value, str) and value]

    def records(self, *keys: str) -> list["Record"]:
        wanted = set(keys)
        found: list[Record] = []
        for key, _label, value in self.fields:
            if key in wanted and isinstance(value, list):
                found.extend(value)
        return found

    def as_dict(self) -> dict[str, object]:
        """The record as it was written: label -> text, nested records as lists
        of dicts, repeated labels as lists."""
        result: dict[str, object] = {}
        for _key, label, value in self.fields:
            plain = [item.as_dict() for item in value] if isinstance(value, list) else value
            label = label or "value"
            if label in result:
                existing = result[label]
                if isinstance(existing, list) and existing and isinstance(plain, list) and isinstance(existing[0], dict):
                    existing.extend(plain)
                elif isinstance(existing, list) and not isinstance(plain, list):
                    existing.append(plain)
                else:
                    result[label] = [existing, plain]
            else:
                result[label] = plain
        return result


class Handler(Protocol):
    def section(self, title: str) -> None: ...

    def record(self, section: str, path: tuple[str, ...], record: Record, ancestors: list[Record]) -> bool:
        """Return True when the record was consumed (it is then not kept in its parent)."""


class _Table:
    __slots__ = ("path", "record", "kept", "cell", "label_parts", "value_parts", "value_records", "links",
                 "had_table")

    def __init__(self, path: tuple[str, ...]):
        self.path = path
        self.record = Record()
        self.kept: list[Record] = []
        self.cell = -1
        self.label_parts: list[str] = []
        self.value_parts: list[str] = []
        self.value_records: list[Record] = []
        self.links: list[str] = []
        self.had_table = False


class _Target:
    def __init__(self, handler: Handler, on_warning=None):
        self.handler = handler
        self.tables: list[_Table] = []
        self.in_cell = False
        self.heading: list[str] | None = None
        self.section = ""
        self.too_deep = 0  # tables open beyond MAX_TABLE_DEPTH
        self._on_warning = on_warning

    # parser target interface -------------------------------------------------
    def start(self, tag, attrib) -> None:
        if not isinstance(tag, str):
            return
        tag = tag.lower()
        if self.too_deep or (tag == "table" and len(self.tables) >= MAX_TABLE_DEPTH):
            self._start_too_deep(tag)
            return
        table = self.tables[-1] if self.tables else None
        if tag in _HEADINGS:
            self.heading = []
        elif tag == "table":
            label = ""
            if table is not None and self.in_cell:
                label = clean_text(table.label_parts) if table.cell >= 1 else ""
            self.tables.append(_Table((table.path + (label,)) if table is not None else ()))
            self.in_cell = False
        elif table is None:
            return
        elif tag == "tr":
            table.cell = -1
            table.label_parts, table.value_parts, table.value_records, table.links = [], [], [], []
            table.had_table = False
        elif tag in ("td", "th"):
            table.cell += 1
            self.in_cell = True
            if table.cell >= 2:
                table.value_parts.append("\n")
        elif tag == "br":
            self._text("\n")
        elif tag in ("a", "img", "video", "audio", "source") and self.in_cell:
            link = attrib.get("href") or attrib.get("src")
            if link:
                table.links.append(link)

    def end(self, tag) -> None:
        if not isinstance(tag, str):
            return
        tag = tag.lower()
        if self.too_deep:
            if tag == "table":
                self.too_deep -= 1
            elif tag in _BLOCKS or tag in ("td", "th"):
                self._text("\n")
            return
        if tag in _HEADINGS:
            if self.heading is not None:
                title = clean_text(self.heading)
                self.heading = None
                if title:
                    self.section = title
                    self.handler.section(title)
        elif tag == "table" and self.tables:
            table = self.tables.pop()
            parent = self.tables[-1] if self.tables else None
            self._close_record(table, has_parent=parent is not None)
            if parent is not None:
                parent.value_records.extend(table.kept)
                parent.had_table = True
                self.in_cell = True
        elif not self.tables:
            return
        elif tag == "tr":
            self._end_row(self.tables[-1])
        elif tag in ("td", "th"):
            self.in_cell = False
        elif tag in _BLOCKS:
            self._text("\n")

    def data(self, text: str) -> None:
        self._text(text)

    def comment(self, text) -> None:
        pass

    def close(self) -> None:
        while self.tables:
            self.end("table")

    # ------------------------------------------------------------------------
    def _start_too_deep(self, tag: str) -> None:
        if tag == "table":
            if not self.too_deep and self._on_warning:
                self._on_warning(f"holds tables nested more than {MAX_TABLE_DEPTH} deep; the deeper ones were "
                                 "read as text")
            self.too_deep += 1
        elif tag == "br":
            self._text("\n")

    def _text(self, text: str) -> None:
        if self.heading is not None:
            self.heading.append(text)
        elif self.tables and self.in_cell:
            table = self.tables[-1]
            (table.label_parts if table.cell == 0 else table.value_parts).append(text)

    def _end_row(self, table: _Table) -> None:
        if table.cell < 0:
            return
        if table.cell == 0:
            # One cell: a nested table without a label, or a label without a value.
            label, value_text = "", ""
            if not table.value_records:
                label = clean_text(table.label_parts)
        else:
            label = clean_text(table.label_parts)
            value_text = clean_text(table.value_parts)
        value: object = table.value_records if table.value_records else value_text
        table.cell = -1
        if not value and (table.had_table or not label):
            # Empty, or every nested record was consumed by the handler.
            return
        key = label_key(label)
        if table.record and key and key == table.record.first_key():
            self._close_record(table, has_parent=len(self.tables) > 1)
        table.record.add(label, value)
        table.record.links.extend(table.links)

    def _close_record(self, table: _Table, *, has_parent: bool) -> None:
        record = table.record
        table.record = Record()
        if not record:
            return
        ancestors = [outer.record for outer in self.tables if outer is not table]
        consumed = self.handler.record(self.section, table.path, record, ancestors)
        if not consumed and has_parent:
            table.kept.append(record)


# Where a page's character set is looked for.
_DECLARATION_BYTES = 4096
_DECLARED = re.compile(rb"charset\s*=\s*[\"']?([A-Za-z0-9_.:\-]+)", re.IGNORECASE)
# Labels that pages use for Windows-1252 text, as browsers read them.
_WINDOWS_1252 = {"iso-8859-1", "iso8859-1", "latin1", "latin-1", "l1", "us-ascii", "ascii"}
# Character sets a declaration found in the page's bytes cannot mean: a page
# in one of them would not show its declaration as ASCII text.
_NOT_DECLARABLE = {"utf_16", "utf_16_be", "utf_16_le", "utf_32", "utf_32_be", "utf_32_le"}
_META = re.compile(r"<meta\b[^>]*>", re.IGNORECASE)
_META_CHARSET = re.compile(r"(charset\s*=\s*[\"']?)[^\"'\s;>/]+", re.IGNORECASE)


def _page_encoding(head: bytes) -> tuple[str, str]:
    """The codec to decode a page with, from its byte-order mark or its declared
    character set, and a warning when the declaration cannot be followed."""
    for mark, codec in ((b"\xef\xbb\xbf", "utf-8-sig"), (b"\xff\xfe", "utf-16"), (b"\xfe\xff", "utf-16")):
        if head.startswith(mark):
            return codec, ""
    match = _DECLARED.search(head[:_DECLARATION_BYTES])
    if not match:
        return "utf-8", ""
    label = match.group(1).decode("ascii").lower()
    if label in _WINDOWS_1252:
        return "cp1252", ""
    try:
        info = codecs.lookup(label)
    except LookupError:
        info = None
    if info is None or not getattr(info, "_is_text_encoding", True):
        return "utf-8", f"declares the unknown character set {label!r}; it was read as UTF-8"
    return ("utf-8" if info.name.replace("-", "_") in _NOT_DECLARABLE else info.name), ""


_replaced = 0


def _replace_and_count(error: UnicodeDecodeError) -> tuple[str, int]:
    global _replaced
    _replaced += 1
    return "\ufffd", error.end


codecs.register_error("zarvo-replace", _replace_and_count)


class _Decoder:
    """Decodes a page chunk by chunk. Bytes its character set does not allow
    become U+FFFD, with one warning for the page, and never end the reading."""

    def __init__(self, codec: str, on_warning):
        self._decoder = codecs.getincrementaldecoder(codec)("zarvo-replace")
        self._codec = codec.removesuffix("-sig")
        self._on_warning = on_warning
        self._warned = False

    def decode(self, data: bytes, final: bool = False) -> str:
        before = _replaced
        text = self._decoder.decode(data, final)
        if _replaced != before and not self._warned and self._on_warning:
            self._warned = True
            self._on_warning(f"holds bytes that are not valid {self._codec} text; they are shown as "
                             "replacement characters")
        return text


def _undeclared(text: str) -> str:
    """The text with every charset declaration of its meta tags naming UTF-8,
    the encoding the parser is given: the parser would otherwise switch to the
    declared one part-way through."""
    return _META.sub(lambda tag: _META_CHARSET.sub(r"\1utf-8", tag.group(0)), text)


def feed_page(stream, target, chunk_size: int = 1 << 20, on_bytes=None, on_warning=None):
    """Feeds the page in `stream` to an lxml parser target chunk by chunk,
    decoded here (see the module's text); yields after each chunk, so that a
    reader can hand on what the target collected so far."""
    first = stream.read(max(chunk_size, _DECLARATION_BYTES))
    codec, warning = _page_encoding(first)
    if warning and on_warning:
        on_warning(warning)
    decoder = _Decoder(codec, on_warning)
    # The parser gets UTF-8 only; decoding is done here, where damaged bytes
    # can be replaced instead of ending the page.
    parser = etree.HTMLParser(target=target, encoding="utf-8", huge_tree=True, recover=True,
                              remove_comments=True, no_network=True)
    chunk = first
    carry = ""
    while chunk:
        text = carry + decoder.decode(chunk)
        # A tag cut by the chunk's end waits for the next chunk, so that its
        # declaration is seen whole.
        cut = text.rfind("<")
        carry, text = (text[cut:], text[:cut]) if cut >= 0 and ">" not in text[cut:] and len(text) - cut < 4096 \
            else ("", text)
        parser.feed(_undeclared(text).encode("utf-8"))
        if on_bytes:
            on_bytes(len(chunk))
        yield
        chunk = stream.read(chunk_size)
    parser.feed(_undeclared(carry + decoder.decode(b"", final=True)).encode("utf-8"))
    parser.close()
    yield


def read_records(stream, handler: Handler, chunk_size: int = 1 << 20, on_bytes=None, on_warning=None) -> None:
    """Feeds the page in `stream` through the handler. `on_bytes(n)` is told the
    size of every chunk read, for progress; `on_warning(text)` what of the page
    could not be read as it was written."""
    for _ in feed_page(stream, _Target(handler, on_warning), chunk_size, on_bytes, on_warning):
        pass
