"""JSON streamed through ijson: the items of the arrays a document holds one
at a time, never the whole document, in whichever encoding `text` reads."""

from __future__ import annotations

from typing import Any, BinaryIO, Iterator

import ijson

from .text import utf8_bytes


def json_arrays(stream: BinaryIO) -> Iterator[tuple[str, Any]]:
    """(path, item) of every array item of object values below the top
    level, for files whose layout is not known beforehand."""
    for path, item in ijson.kvitems(utf8_bytes(stream), ""):
        if isinstance(item, list):
            for value in item:
                yield path, value
