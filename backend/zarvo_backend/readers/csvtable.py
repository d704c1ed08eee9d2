"""CSV and other delimited text, streamed: the byte-order mark (UTF-8 or
UTF-16) decides the encoding, else UTF-8 with U+FFFD for bytes that are not;
the delimiter is found from the first lines."""

from __future__ import annotations

import codecs
import csv
import io
import sys
from typing import BinaryIO, Iterator

from .tables import TableRow, table_rows

DELIMITERS = (",", "\t", ";", "|")
_SNIFF_BYTES = 65536

# Fields as long as a record can hold; the csv module's default is 128 KiB.
csv.field_size_limit(min(sys.maxsize, 2**31 - 1))


def _encoding(head: bytes) -> str:
    if head.startswith(codecs.BOM_UTF8):
        return "utf-8-sig"
    if head.startswith((codecs.BOM_UTF16_LE, codecs.BOM_UTF16_BE)):
        return "utf-16"
    return "utf-8"


def head_text(head: bytes) -> str:
    """The first bytes of a text file as text, in the encoding its mark names."""
    return head.decode(_encoding(head), errors="replace")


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


class _Peeked(io.RawIOBase):
    """A binary stream with its first bytes read already."""

    def __init__(self, head: bytes, rest: BinaryIO):
        self._head = head
        self._rest = rest

    def readable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:
        if self._head:
            size = min(len(buffer), len(self._head))
            buffer[:size] = self._head[:size]
            self._head = self._head[size:]
            return size
        data = self._rest.read(len(buffer))
        buffer[:len(data)] = data
        return len(data)


def text_stream(stream: BinaryIO) -> tuple[io.TextIOWrapper, str]:
    """The stream as text, and its first lines for sniffing."""
    head = stream.read(_SNIFF_BYTES)
    text = io.TextIOWrapper(io.BufferedReader(_Peeked(head, stream)), encoding=_encoding(head),
                            errors="replace", newline="")
    lines = head_text(head).splitlines()
    sample = lines[:-1] or lines
    return text, sample


def csv_rows(stream: BinaryIO, delimiter: str | None = None, is_header=None) -> Iterator[TableRow]:
    """The data rows of a delimited file (see `tables.table_rows`)."""
    text, sample = text_stream(stream)
    return table_rows(csv.reader(text, delimiter=delimiter or sniff_delimiter(sample[:50])), is_header)
