"""Streaming reader of the HTML record pages that providers produce.

A page is a run of sections, each headed by an h1 to h4 heading (also inside
a table that lays the page out), holding tables of field rows: the first cell of a row is the field's
label, the other cells its value. A value cell that holds a table holds nested
records. Within one table a new record begins when the record's first label
comes again, so both one-table-per-record and fields-listed-in-a-row layouts
read the same.

Runs of plain field rows, the bulk of a large return (label and value cells
of text, or a label and one table of such rows), are read here by pattern
instead of tag by tag: the parser sees one empty row standing in for the run,
and the rows are applied to the open table as their tags would have been.
Only markup whose reading is certain takes this way (see `_RowRuns`).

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

import bisect
import codecs
import collections
import html
import itertools
import re
import secrets
from functools import lru_cache
from typing import Iterable, Protocol

from lxml import etree

from .readers.text import UNDEFINED_AS_LATIN_1, declared_codec, encoding, marked
from .workers import WorkerError, WorkerPool, builders, processes_beside

_SPACE = re.compile(r"[ \t\r\f\v\u00a0\u200b]+")
_HEADINGS = {"h1", "h2", "h3", "h4"}
_BLOCKS = {"div", "p", "li", "tr"}
# Tables nested deeper than this are read as text of the cell that holds
# them: records are kept as nested values, and no page may nest them without end.
MAX_TABLE_DEPTH = 64


@lru_cache(maxsize=4096)
def label_key(label: str) -> str:
    return _SPACE.sub(" ", label.replace("\n", " ")).strip().rstrip(":").strip().lower()


@lru_cache(maxsize=4096)
def _label_forms(label: str) -> tuple[str, str]:
    """A field label's key and the label as a record shows it."""
    return label_key(label), label.strip().rstrip(":").strip()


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

    __slots__ = ("fields", "links", "_first_texts", "_keys", "_indexed")

    def __init__(self) -> None:
        self.fields: list[tuple[str, str, object]] = []  # (key, label as written, value)
        self.links: list[str] = []
        # The first text of each key and every key, for the fields up to
        # `_indexed`, made when first asked for (records built in a worker
        # mostly never are).
        self._first_texts: dict[str, str]
        self._keys: set[str]
        self._indexed = -1

    def add(self, label: str, value: object) -> None:
        key, shown = _label_forms(label)
        self.fields.append((key, shown, value))

    def __bool__(self) -> bool:
        return bool(self.fields)

    def _index(self) -> None:
        if self._indexed < 0:
            self._first_texts, self._keys, self._indexed = {}, set(), 0
        first, keys = self._first_texts, self._keys
        for key, _label, value in self.fields[self._indexed :]:
            keys.add(key)
            if value and isinstance(value, str) and key not in first:
                first[key] = value
        self._indexed = len(self.fields)

    def has(self, *keys: str) -> bool:
        if self._indexed != len(self.fields):
            self._index()
        present = self._keys
        for key in keys:
            if key in present:
                return True
        return False

    def text(self, *keys: str) -> str:
        """The first text value among the given labels (in the order given)."""
        if self._indexed != len(self.fields):
            self._index()
        first = self._first_texts
        for wanted in keys:
            value = first.get(wanted)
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
                if (
                    isinstance(existing, list)
                    and existing
                    and isinstance(plain, list)
                    and isinstance(existing[0], dict)
                ):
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

    # Optional, for handlers whose records of some tables can be built apart
    # from the handler, in worker processes:
    #
    # builder(section, path, ancestors) -> (function, context) or None
    #     for the records of the table at `path`, below `ancestors`, read
    #     next: a module-level function and a context it can be pickled with.
    #     `function(context, records)` gives (marks, built): a mark per record,
    #     None when the handler is to read the record itself through `record`,
    #     else whether `take` is to get the record too; and what it built of
    #     the others, as one value (it crosses from a worker as one).
    # take(built, start, end, {index: record}) -> None
    #     the records built from the `start`th to before the `end`th of
    #     `built` (counting the records built only), in page order, with the
    #     records of those that were to be kept by their index from `start`;
    #     they are consumed.


class _Table:
    __slots__ = ("path", "record", "kept", "cell", "label_parts", "value_parts", "value_records", "links", "had_table")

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
    def __init__(self, handler: Handler, on_warning=None, workers: "_Workers | None" = None):
        self.handler = handler
        self.workers = workers
        self.runs = _RowRuns()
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
            if tag == "tr" and attrib:
                run = self.runs.take(attrib)
                if run is not None:
                    self._replay(run[0])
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
            if tag == "tr" and attrib:
                run = self.runs.take(attrib)
                if run is not None:
                    self._replay(run[0])
            return
        elif tag == "tr":
            table.cell = -1
            table.label_parts, table.value_parts, table.value_records, table.links = [], [], [], []
            table.had_table = False
            if attrib:
                run = self.runs.take(attrib)
                if run is not None:
                    self._apply_run(*run)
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
                self._on_warning(
                    f"holds tables nested more than {MAX_TABLE_DEPTH} deep; the deeper ones were read as text"
                )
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
        table.cell = -1
        self._field(table, label, table.value_records or value_text, table.had_table, table.links)

    def _field(self, table: _Table, label: str, value: object, had_table: bool, links: list[str]) -> None:
        """One row's field, its texts cleaned, joins the table's record."""
        if not value and (had_table or not label):
            # Empty, or every nested record was consumed by the handler.
            return
        key, shown = _label_forms(label)
        record = table.record
        if key and record.fields and key == record.fields[0][0]:
            self._close_record(table, has_parent=len(self.tables) > 1)
            record = table.record
        record.fields.append((key, shown, value))
        if links:
            record.links.extend(links)

    def _apply_run(self, markup: str, rows: list[tuple[str, str, list[str] | None]]) -> None:
        """A run of rows (see `_RowRuns`) whose empty stand-in row just opened
        in the innermost table: each row is applied as its tags would have
        been. Where a row's tags would not land in a row of the open table
        (in a heading, a cell, text past the depth limit), they are replayed
        one by one instead."""
        if self.in_cell or self.heading is not None or len(self.tables) >= MAX_TABLE_DEPTH:
            self._replay(markup)
            return
        table = self.tables[-1]
        for label, value, nested in rows:
            if nested is None:
                self._field(table, label, value, False, ())
            else:
                self._nested_rows(table, label, nested)

    def _nested_rows(self, table: _Table, label: str, tables: list[str]) -> None:
        """Rows one after the other under the same label that each hold a
        table of plain rows (`tables`, their markup). A long stretch of them
        goes to the workers when the handler builds its records with a
        function of its own (`Handler.builder`); what is left of the stretch
        is looked at again after each row read here."""
        path = table.path + (label,)
        start = 0
        while start < len(tables):
            ancestors = [outer.record for outer in self.tables]
            builder = None
            if self.workers is not None and self.workers.takes(len(tables) - start):
                find = getattr(self.handler, "builder", None)
                builder = find(self.section, path, ancestors) if find is not None else None
            if builder is None:
                kept = [
                    record
                    for record in _table_records(tables[start])
                    if not self.handler.record(self.section, path, record, ancestors)
                ]
                self._field(table, label, kept or "", True, ())
                start += 1
                continue
            chunks = _chunks(tables[start:] if start else tables)
            pool = self.workers.pool()
            done = 0
            try:
                if pool is not None:
                    # This process builds a share of the rows too, whenever
                    # it would wait for the workers otherwise: rows built here
                    # cross no pipe from a worker, and its markup none to it.
                    for chunk in pool.map(_build_records, builder, chunks, idle=self.workers.idle, share=True):
                        self._take_built(table, label, path, ancestors, chunk)
                        done += 1
            except WorkerError as error:
                self.workers.failed(error)
            for chunk in chunks[done:]:
                self._take_built(table, label, path, ancestors, _build_records(builder, chunk))
            return

    def _take_built(
        self, table: _Table, label: str, path: tuple[str, ...], ancestors: list[Record], chunk: list[tuple]
    ) -> None:
        """Rows' records as `_build_records` left them: the records it built
        go to `Handler.take` (and are consumed), one it did not to
        `Handler.record`, as if it were read here, each in page order; the
        records of a row that the handler keeps become the row's field."""
        handler, section = self.handler, self.section
        items, built = chunk
        kept: list[Record] = []
        kept_row = -1
        for first, second, row in items:
            if row != kept_row:
                if kept:
                    self._field(table, label, kept, True, ())
                    kept = []
                kept_row = row
            if first is not None:
                handler.take(built, *first, second)
            elif not handler.record(section, path, second, ancestors):
                kept.append(second)
        if kept:
            self._field(table, label, kept, True, ())

    def _replay(self, markup: str) -> None:
        """The run's own markup as the parser would have reported it."""
        for match in _RUN_TOKEN.finditer(markup):
            closing, tag, text = match.groups()
            if text is not None:
                self.data(_cell_text(text))
            elif closing:
                self.end(tag)
            else:
                self.start(tag, {})
                if tag == "br":
                    self.end(tag)

    def _close_record(self, table: _Table, *, has_parent: bool) -> None:
        record = table.record
        table.record = Record()
        if not record:
            return
        ancestors = [outer.record for outer in self.tables if outer is not table]
        consumed = self.handler.record(self.section, table.path, record, ancestors)
        if not consumed and has_parent:
            table.kept.append(record)


# -- runs of plain rows ----------------------------------------------------------
# Only what the HTML parser reads one way: lower-case tags without attributes,
# text without control characters, carriage returns or entities other than
# these, and whitespace between tags.
_ENTITIES = {"&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": '"', "&#39;": "'", "&nbsp;": "\u00a0"}
_ENTITY = re.compile("|".join(_ENTITIES))
_BREAK = re.compile(r"<br ?/?>")
# Each repeat is possessive (never given back): what follows it begins with a
# character it cannot take, so the patterns match as they would without, with
# less for the matcher to keep.
_WS = r"[ \t\n]*+"
_CHARS = r"[^<&\x00-\x08\x0b-\x1f\x7f\ufffe\uffff]*+"
_TEXT = rf"{_CHARS}(?:(?:&(?:amp|lt|gt|quot|#39|nbsp);|<br ?/?>){_CHARS})*+"
_CELL = rf"(?:<th>({_TEXT})</th>|<td>({_TEXT})</td>)"
_PLAIN_CELL = rf"(?:<th>{_TEXT}</th>|<td>{_TEXT}</td>)"
_PLAIN_TABLE = rf"<table>{_WS}(?:<tr>{_WS}{_PLAIN_CELL}{_WS}{_PLAIN_CELL}{_WS}</tr>{_WS})*+</table>"
# One row: a label cell and a value cell of text, or a label cell and a cell
# holding nothing but a table of such rows. A run is a row and the rows that
# follow it with nothing but whitespace between.
_ROW_PATTERN = (
    rf"<tr>{_WS}{_CELL}{_WS}(?:{_CELL}|<th>{_WS}({_PLAIN_TABLE}){_WS}</th>"
    rf"|<td>{_WS}({_PLAIN_TABLE}){_WS}</td>){_WS}</tr>"
)
_ROW = re.compile(_ROW_PATTERN)
_NEXT_ROW = re.compile(_WS + _ROW_PATTERN)
_TEXT_ROW = re.compile(rf"<tr>{_WS}{_CELL}{_WS}{_CELL}{_WS}</tr>")
# Where the text stops being plain markup for the parser: a comment, a
# declaration or processing instruction, an element whose content is not
# markup, or a tag whose end is not its first ">" (quotes holding "<" or ">",
# a "<" inside it, no end in the chunk).
_UNCERTAIN = re.compile(
    r"<(?:(!--)|[!?]|(script|style|title|textarea|xmp|iframe|noembed|noframes|noscript)|(plaintext)"
    r"|[a-z/](?!(?:[^<>\"']|\"[^\"<>]*\"|'[^'<>]*')*>))",
    re.IGNORECASE,
)
_COMMENT_END = re.compile(r"-->")
_TAG_END = re.compile(r">")
_RUN_TOKEN = re.compile(r"<(/?)([a-z]+) ?/?>|([^<]+)")


def _cell_text(markup: str) -> str:
    """A cell's text as the parser gives it: breaks as new lines, entities read."""
    if "<" in markup:
        markup = _BREAK.sub("\n", markup)
    if "&" in markup:
        markup = _ENTITY.sub(lambda match: _ENTITIES[match.group(0)], markup)
    return markup


def _cleaned(markup: str) -> str:
    """A cell's text as `clean_text` leaves it."""
    text = _cell_text(markup)
    if "\n" not in text and "\u200b" not in text:
        return " ".join(text.split())
    return clean_text((text,))


# Labels come again and again.
_cleaned_label = lru_cache(maxsize=4096)(_cleaned)


@lru_cache(maxsize=4096)
def _label_of(markup: str) -> tuple[str, str, str]:
    """A label cell's text as `clean_text` leaves it, its key and the label as a record shows it."""
    label = _cleaned(markup)
    return (label, *_label_forms(label))


def _table_records(table: str) -> list[Record]:
    """The records of a nested table of plain rows, as `_Target._field` and
    `_Target._close_record` make them: a new one each time the first label
    comes again, rows without label and value left out."""
    records: list[Record] = []
    record = Record()
    fields = record.fields
    for label_th, label_td, value_th, value_td in _TEXT_ROW.findall(table):
        label, key, shown = _label_of(label_th or label_td)
        value = value_th or value_td
        # `_cleaned`, written out for the common text of one line without
        # breaks or entities: each record's values pass here.
        if "<" in value or "&" in value or "\n" in value or "\u200b" in value:
            value = _cleaned(value)
        else:
            value = " ".join(value.split())
        if not value and not label:
            continue
        if key and fields and key == fields[0][0]:
            records.append(record)
            record = Record()
            fields = record.fields
        fields.append((key, shown, value))
    if fields:
        records.append(record)
    return records


# -- building records in worker processes -----------------------------------------
# Rows of one label that hold a table, from this many on, go to the workers,
# and once the workers run, from the smaller number on (the end of a thread
# in one chunk of the page, say); a job holds at most so many rows or
# characters of them. Each job sent and each result read wakes a process:
# on a busy machine the reader then loses its core to the one woken, so jobs
# are large (a result of 256 messages, about 300 KB, still leaves room for
# the results queued behind it in a worker's pipe).
BATCH_RECORDS = 512
_RUNNING_RECORDS = 16
_JOB_ROWS = 256
_JOB_CHARACTERS = 64_000


def worker_count() -> int:
    """Processes beside this one (see workers.processes_beside): the workers and
    the message store's inserting process where there is one."""
    return processes_beside()


def _chunks(tables: list[str]) -> list[list[str]]:
    """The jobs of a stretch of rows: as many rows as a job holds, fewer when
    their characters pass the limit (never none). The first ones are small,
    so that the first rows come back soon after the workers start, and so are
    the last, so that the workers' last jobs end soon after the reading has
    given (or built) its own."""
    bounds = [0, *itertools.accumulate(map(len, tables))]  # the characters before each row, and in all
    front: list[list[str]] = []
    back: list[list[str]] = []
    start, end, rows = 0, len(tables), min(8, _JOB_ROWS)
    while start < end:  # a job at the front, then one at the back, each end's growing in turn
        stop = max(start + 1, min(start + rows, end, bisect.bisect_right(bounds, bounds[start] + _JOB_CHARACTERS) - 1))
        front.append(tables[start:stop])
        start = stop
        if start < end:
            begin = min(end - 1, max(end - rows, start, bisect.bisect_left(bounds, bounds[end] - _JOB_CHARACTERS)))
            back.append(tables[begin:end])
            end = begin
        rows = min(rows * 2, _JOB_ROWS)
    return front + back[::-1]


def _build_records(builder, tables: list[str]) -> tuple[list[tuple], object]:
    """The records of each nested table's markup as the handler's function
    built them: (items, built), `built` what the function made of those it
    built, and the items in page order, in as few as can be: ((start, end),
    {index: record to keep}, row) for the records built from the `start`th
    to before the `end`th of `built`, one after the other, (None, record,
    row) for one the handler is to read itself; `row` is the index of the
    table the first record is in. Records built after one that was not
    start a new item at the next table, where the records the handler kept
    become their row's field."""
    function, context = builder
    per_table = [_table_records(table) for table in tables]
    flat = [record for records in per_table for record in records]
    marks, built = function(context, flat)
    if flat and None not in marks:  # every record built, as most jobs' are: one item
        start = next(row for row, records in enumerate(per_table) if records)
        return [((0, len(flat)), {index: flat[index] for index, keep in enumerate(marks) if keep}, start)], built
    marks = iter(marks)
    out: list[tuple] = []
    kept: dict[int, Record] = {}
    begin = done = 0  # the first built record of the item under way, and the records built so far
    start = 0
    for row, records in enumerate(per_table):
        if done > begin and out and out[-1][0] is None and out[-1][2] == row - 1:
            out.append(((begin, done), kept, start))
            begin, kept = done, {}
        for record in records:
            keep = next(marks)
            if keep is None:
                if done > begin:
                    out.append(((begin, done), kept, start))
                    begin, kept = done, {}
                out.append((None, record, row))
                continue
            if done == begin:
                start = row
            if keep:
                kept[done - begin] = record
            done += 1
    if done > begin:
        out.append(((begin, done), kept, start))
    return out, built


class _Workers:
    """The worker processes of one page's reading, started when first needed;
    after one fails, the page's records are built in this process."""

    def __init__(self, count: int, on_warning=None):
        self._count = count
        self._pool: WorkerPool | None = None
        self._failed = False
        self._on_warning = on_warning
        self.idle = None  # work to do while the workers' next result is not there

    def while_waiting(self, work) -> None:
        """`work()` is done, as long as it says it did some, while a result is awaited."""
        self.idle = work

    def pool(self) -> WorkerPool | None:
        if self._pool is None and not self._failed:
            try:
                self._pool = WorkerPool(builders(self._count))
            except OSError as error:  # no processes to be had: this one reads on alone
                self.failed(WorkerError(f"worker processes could not be started ({error.strerror or error})"))
        return self._pool

    def takes(self, rows: int) -> bool:
        """Whether a stretch of so many rows is built by the workers."""
        return rows >= (BATCH_RECORDS if self._pool is None else min(BATCH_RECORDS, _RUNNING_RECORDS))

    def failed(self, error: WorkerError) -> None:
        self.close()
        self._failed = True
        if self._on_warning:
            self._on_warning(f"was read in one process from some point on: {error}; nothing was left out")

    def close(self) -> None:
        if self._pool is not None:
            self._pool.close()
            self._pool = None


class _RowRuns:
    """Finds the runs of plain rows in the text the parser is given and puts
    an empty row in each one's place, marked by an attribute no page can
    guess, and hands each run to the target when its stand-in opens.

    Runs are looked for only where the text is read as markup: from a
    comment, a declaration, a script or the like on, up to its end, the text
    goes to the parser as it is, and from a tag that might not end where it
    seems to, the rest of the page does."""

    def __init__(self) -> None:
        self._mark = f"zarvo-run-{secrets.token_hex(8)}"
        self._numbers = itertools.count()
        self._runs: dict[str, tuple[str, list]] = {}
        # The numbers of the runs of each piece of the page read ahead, of the
        # piece the parser is given and of the one before, which it may still
        # be reading; `_fed` pieces were given to the parser.
        self._pieces: collections.deque[list[str]] = collections.deque()
        self._prepared = 0
        self._fed = 0
        self._until: re.Pattern | None = None
        self._stopped = False

    def take(self, attrib) -> tuple[str, list] | None:
        number = attrib.get(self._mark)
        if number is None:
            return None
        run = self._runs.pop(number, None)
        if run is None:
            raise RuntimeError("the parser reached a run of rows after it was let go")
        return run

    def feeding(self) -> None:
        """The next piece goes to the parser: runs of the pieces before the one
        before it are let go."""
        self._fed += 1
        while self._prepared - len(self._pieces) < self._fed - 2:
            for number in self._pieces.popleft():
                self._runs.pop(number, None)

    def stand_in(self, text: str) -> str:
        """The next piece of the page as the parser is to be given it."""
        self._prepared += 1
        self._pieces.append([])
        if self._stopped:
            return text
        out: list[str] = []
        position = 0
        run = _ROW.search(text)  # the first row of the next run
        while True:
            if self._until is not None:
                end = self._until.search(text, position)
                if end is None:
                    out.append(text[position:])
                    break
                out.append(text[position : end.end()])
                position = end.end()
                self._until = None
                if run is not None and run.start() < position:
                    run = _ROW.search(text, position)
            gap_end = run.start() if run else len(text)
            uncertain = _UNCERTAIN.search(text, position, gap_end)
            if uncertain is not None:
                out.append(text[position : uncertain.end()])
                position = uncertain.end()
                comment, element, plaintext = uncertain.groups()
                if comment:
                    self._until = _COMMENT_END
                elif element:
                    self._until = re.compile(rf"</{element}[^>]*>", re.IGNORECASE)
                elif plaintext or uncertain.group(0)[1] not in "!?":
                    self._stopped = True
                    out.append(text[position:])
                    break
                else:
                    self._until = _TAG_END
                continue
            out.append(text[position:gap_end])
            if run is None:
                break
            position = self._keep(text, run, out)
            run = _ROW.search(text, position)
        return "".join(out)

    def _keep(self, text: str, first: re.Match, out: list[str]) -> int:
        """The stand-in of the run that begins with the row `first`, put in
        `out`, its rows kept until the parser reaches it: (label, text, None)
        of a row of text, (label, "", [markup, ...]) of rows one after the
        other under one label that each hold a table, whose rows are read
        when it is applied. Returns where the run ends."""
        rows: list[tuple[str, str, list[str] | None]] = []
        row, end = first, first.end()
        follow = _NEXT_ROW.match
        while row is not None:
            label_th, label_td, value_th, value_td, th_table, td_table = row.groups("")
            nested = th_table or td_table
            label = _cleaned_label(label_th or label_td)
            if not nested:
                rows.append((label, _cleaned(value_th or value_td), None))
            elif rows and rows[-1][2] is not None and rows[-1][0] == label:
                rows[-1][2].append(nested)
            else:
                rows.append((label, "", [nested]))
            end = row.end()
            row = follow(text, end)
        markup = text[first.start() : end]
        number = str(next(self._numbers))
        self._runs[number] = (markup, rows)
        self._pieces[-1].append(number)
        out.append(f'<tr {self._mark}="{number}"></tr>')
        return end


# Where a page's character set is looked for.
_DECLARATION_BYTES = 4096
_DECLARED = re.compile(rb"charset\s*=\s*[\"']?([A-Za-z0-9_.:\-]+)", re.IGNORECASE)
# Character sets a declaration found in the page's bytes cannot mean: a page
# in one of them would not show its declaration as ASCII text.
_NOT_DECLARABLE = {"utf_16", "utf_16_be", "utf_16_le", "utf_32", "utf_32_be", "utf_32_le"}
_META = re.compile(r"<meta\b[^>]*>", re.IGNORECASE)
_META_CHARSET = re.compile(r"(charset\s*=\s*[\"']?)[^\"'\s;>/]+", re.IGNORECASE)


def _page_encoding(head: bytes) -> tuple[str, str]:
    """The codec to decode a page with, from its byte-order mark or its declared
    character set, and a warning when the declaration cannot be followed."""
    if marked(head):
        return encoding(head)[0], ""
    match = _DECLARED.search(head[:_DECLARATION_BYTES])
    if not match:
        return "utf-8", ""
    label = match.group(1).decode("ascii").lower()
    try:
        info = codecs.lookup(label)
    except LookupError:
        info = None
    if info is None or not getattr(info, "_is_text_encoding", True):
        return "utf-8", f"declares the unknown character set {label!r}; it was read as UTF-8"
    if info.name.replace("-", "_") in _NOT_DECLARABLE:
        return "utf-8", ""
    # Pages that name Latin-1 or ASCII hold Windows-1252 text, as browsers read them.
    return declared_codec(info.name)[0], ""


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
        # Windows-1252 leaves five bytes undefined; they keep their Latin-1 code points.
        self._decoder = codecs.getincrementaldecoder(codec)(
            UNDEFINED_AS_LATIN_1 if codec == "cp1252" else "zarvo-replace"
        )
        self._codec = codec.removesuffix("-sig")
        self._on_warning = on_warning
        self._warned = False

    def decode(self, data: bytes, final: bool = False) -> str:
        before = _replaced
        text = self._decoder.decode(data, final)
        if _replaced != before and not self._warned and self._on_warning:
            self._warned = True
            self._on_warning(
                f"holds bytes that are not valid {self._codec} text; they are shown as replacement characters"
            )
        return text


def _undeclared(text: str) -> str:
    """The text with every charset declaration of its meta tags naming UTF-8,
    the encoding the parser is given: the parser would otherwise switch to the
    declared one part-way through."""
    return _META.sub(lambda tag: _META_CHARSET.sub(r"\1utf-8", tag.group(0)), text)


# Pieces of a page prepared ahead of the parser, at most.
_PIECES_AHEAD = 4


class _Pieces:
    """A page's pieces as the parser is given them, read, decoded and
    prepared in page order; `ahead` prepares one before the parser needs it
    (while the reader waits for its workers). What decoding a piece warns of
    is told when the piece is given, in its place among the parser's own."""

    def __init__(self, stream, chunk_size: int, on_warning, prepare):
        self._stream = stream
        self._chunk_size = chunk_size
        self._prepare = prepare
        self._on_warning = on_warning
        self._chunk = stream.read(max(chunk_size, _DECLARATION_BYTES))
        codec, warning = _page_encoding(self._chunk)
        if warning and on_warning:
            on_warning(warning)
        self._warnings: list[str] = []  # of the piece being prepared
        self._decoder = _Decoder(codec, self._warnings.append)
        self._carry = ""
        self._last_read = False
        # (bytes for the parser, bytes of the page they came from, whether the last, warnings)
        self._ready: collections.deque[tuple[bytes, int, bool, list[str]]] = collections.deque()

    def ahead(self) -> bool:
        """Prepares the next piece unless enough wait or none is left; whether it did."""
        if self._last_read or len(self._ready) >= _PIECES_AHEAD:
            return False
        chunk = self._chunk
        if chunk:
            text = self._carry + self._decoder.decode(chunk)
            # A tag cut by the chunk's end waits for the next chunk, so that its
            # declaration is seen whole.
            cut = text.rfind("<")
            self._carry, text = (
                (text[cut:], text[:cut])
                if cut >= 0 and ">" not in text[cut:] and len(text) - cut < 4096
                else ("", text)
            )
            self._chunk = self._stream.read(self._chunk_size)
        else:
            text = self._carry + self._decoder.decode(b"", final=True)
            self._last_read = True
        if self._prepare:
            text = self._prepare(text)
        warnings = self._warnings[:]
        self._warnings.clear()
        self._ready.append((_undeclared(text).encode("utf-8"), len(chunk), not chunk, warnings))
        return True

    def next(self) -> tuple[bytes, int, bool] | None:
        if not self._ready and not self.ahead():
            return None
        data, size, last, warnings = self._ready.popleft()
        if self._on_warning:
            for warning in warnings:
                self._on_warning(warning)
        return data, size, last


def feed_page(
    stream,
    target,
    chunk_size: int = 1 << 20,
    on_bytes=None,
    on_warning=None,
    prepare=None,
    on_feed=None,
    read_ahead=None,
):
    """Feeds the page in `stream` to an lxml parser target chunk by chunk,
    decoded here (see the module's text); yields after each chunk, so that a
    reader can hand on what the target collected so far. `prepare(text)`,
    when given, is what the parser gets of each decoded piece of the page;
    `on_feed()` is called before each piece goes to the parser, and
    `read_ahead` is given the function that prepares the next piece early."""
    pieces = _Pieces(stream, chunk_size, on_warning, prepare)
    if read_ahead:
        read_ahead(pieces.ahead)
    # The parser gets UTF-8 only; decoding is done here, where damaged bytes
    # can be replaced instead of ending the page.
    parser = etree.HTMLParser(
        target=target, encoding="utf-8", huge_tree=True, recover=True, remove_comments=True, no_network=True
    )
    while True:
        piece = pieces.next()
        if piece is None:
            return
        data, size, last = piece
        if on_feed:
            on_feed()
        parser.feed(data)
        if last:
            parser.close()
            yield
            return
        if on_bytes:
            on_bytes(size)
        yield


def read_records(stream, handler: Handler, chunk_size: int = 1 << 20, on_bytes=None, on_warning=None) -> None:
    """Feeds the page in `stream` through the handler. `on_bytes(n)` is told the
    size of every chunk read, for progress; `on_warning(text)` what of the page
    could not be read as it was written."""
    count = worker_count()
    workers = _Workers(count, on_warning) if count > 0 else None
    target = _Target(handler, on_warning, workers)
    try:
        for _ in feed_page(
            stream,
            target,
            chunk_size,
            on_bytes,
            on_warning,
            prepare=target.runs.stand_in,
            on_feed=target.runs.feeding,
            read_ahead=workers.while_waiting if workers else None,
        ):
            pass
    finally:
        if workers is not None:
            workers.close()
