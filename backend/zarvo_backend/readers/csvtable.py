"""CSV and other delimited text, streamed, decoded as `text` says, its records
read as RFC 4180 has them (a quoted field may hold line breaks); the
delimiter is found from the first lines."""

from __future__ import annotations

import csv
import sys
from typing import BinaryIO, Iterator, TextIO

from . import text
from .tables import TableRow, table_rows

DELIMITERS = (",", "\t", ";", "|")
_SNIFF_BYTES = 65536

# Fields as long as a record can hold; the csv module's default is 128 KiB.
csv.field_size_limit(min(sys.maxsize, 2**31 - 1))


def head_text(head: bytes) -> str:
    """The first bytes of a text file as text (its last line may be cut)."""
    return text.decode(head)


def sniff_delimiter(lines: list[str]) -> str:
    """The delimiter that splits the most sample lines into the same number
    of fields (more than one); "," when none does."""
    best, best_score = ",", 0
    for delimiter in DELIMITERS:
        widths = [len(next(csv.reader([line], delimiter=delimiter), [])) for line in lines if line.strip()]
        widths = [width for width in widths if width > 1]
        if not widths:
            continue
        common = max(set(widths), key=widths.count)
        score = widths.count(common) * 1000 + common
        if score > best_score:
            best, best_score = delimiter, score
    return best


def text_stream(stream: BinaryIO) -> tuple[TextIO, list[str]]:
    """The stream as text for the csv module (line ends as written, so that a
    quoted field keeps its line breaks), and its first lines for sniffing."""
    head = stream.read(_SNIFF_BYTES)
    lines = head_text(head).splitlines()
    sample = lines[:-1] or lines
    return text.open_text(stream, newline="", head=head), sample


def csv_rows(stream: BinaryIO, delimiter: str | None = None, is_header=None) -> Iterator[TableRow]:
    """The data rows of a delimited file (see `tables.table_rows`)."""
    text, sample = text_stream(stream)
    return table_rows(csv.reader(text, delimiter=delimiter or sniff_delimiter(sample[:50])), is_header)
