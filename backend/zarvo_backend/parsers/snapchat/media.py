"""The media files of a production, known by the media id their names carry.

A file is named "{media_id}.{ext}", or
"{type}~media_v4~{date}~{sender}~{recipient}~{state}~b~{id}~v4.{ext}", whose
id conversations.csv names by its "b~{id}" token. A token finds only a file
whose id is exactly that token (with or without its "b~"): never one that
merely shares a shorter part of its name."""

from __future__ import annotations

import re

from ...inputs import Entry
from ..meta.parser import MEDIA_EXTENSIONS
from .sections import parts

_V4 = re.compile(r"~media_v4~.*?~(b~[^~]+)~v4$", re.IGNORECASE)


def media_key(entry: Entry) -> str:
    """The media id a file's name carries ("" for a file that names none)."""
    stem = entry.base_name.rsplit(".", 1)[0] if "." in entry.base_name else entry.base_name
    match = _V4.search(stem)
    return match.group(1) if match else stem


def is_media(entry: Entry) -> bool:
    return entry.extension in MEDIA_EXTENSIONS or "~media_v4~" in entry.base_name.lower()


def tokens(cell: str) -> list[str]:
    """The media ids of a `media_id` cell, several joined by ";"."""
    return parts(cell)


class MediaIndex:
    """The unit's media files by id; remembers which ones a row named."""

    def __init__(self, entries: list[Entry]):
        self.by_key: dict[str, list[Entry]] = {}
        for entry in entries:
            if is_media(entry):
                self.by_key.setdefault(media_key(entry), []).append(entry)
        self.named: set[int] = set()

    def find(self, token: str) -> list[Entry]:
        found = self.by_key.get(token)
        if found is None and token.lower().startswith("b~"):
            found = self.by_key.get(token[2:])
        if found is None and not token.lower().startswith("b~"):
            found = self.by_key.get(f"b~{token}")
        for entry in found or ():
            self.named.add(id(entry))
        return list(found or ())

    def unnamed(self) -> list[Entry]:
        return [entry for entries in self.by_key.values() for entry in entries if id(entry) not in self.named]
