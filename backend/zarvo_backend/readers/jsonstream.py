"""JSON streamed through ijson: the items of an array (at the top level or
under a path of member names) one at a time, never the whole document, in
whichever encoding `text` reads."""

from __future__ import annotations

from typing import Any, BinaryIO, Iterator

import ijson

from .text import utf8_bytes


def json_items(stream: BinaryIO, path: str = "") -> Iterator[Any]:
    """The items of the array at `path` ("" for a top-level array; member
    names joined by "." for one inside objects). Numbers with a fraction
    come as `decimal.Decimal`, exactly as written."""
    prefix = f"{path}.item" if path else "item"
    yield from ijson.items(utf8_bytes(stream), prefix)


def json_arrays(stream: BinaryIO) -> Iterator[tuple[str, Any]]:
    """(path, item) of every array item of object values below the top
    level, for files whose layout is not known beforehand."""
    for path, item in ijson.kvitems(utf8_bytes(stream), ""):
        if isinstance(item, list):
            for value in item:
                yield path, value
