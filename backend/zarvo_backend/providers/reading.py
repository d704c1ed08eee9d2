"""What a provider's reading of one unit keeps of its files: how each file's
rows cite it, the media item of a file, and the files it read, left unread
(with the reason) and warned of."""

from __future__ import annotations

from typing import Any

from ..events import Progress
from ..inputs import Entry
from ..profile import digest
from ..stores import source_label
from . import UnitOutcome


class FileRead:
    """One file being read: how its rows cite it, by its section and the
    place the file lies at in the return."""

    def __init__(self, entry: Entry, root: str, kind: str, section: str):
        self.entry = entry
        self.kind = kind
        self.file = entry.name_in_return(root)
        self.section = section
        self.label = source_label(section, self.file)
        self.evidence = {"evidence_sources": [self.label],
                         "source_locations": [{"file": self.file, "section": section}]}


def file_media_item(entry: Entry, root: str, prefix: str, collection: str) -> dict[str, Any]:
    """The media item of a file of the return, its id made from the place the
    file lies at in the return and its size."""
    from .meta.parser import media_kind
    media_id = f"{prefix}-media-" + digest(f"file:{entry.place_in_return(root)}|{entry.size}")[:24]
    return {"media_id": media_id, "store_media_id": media_id, "source_name": entry.base_name,
            "archive_source": entry.archive_source, "archive_member": entry.name if entry.archive_source else "",
            "local_path": entry.local_path, "url": "", "size": entry.size, "from_url": False,
            "extension": entry.extension, "kind": media_kind(entry.extension), "collection": collection}


class ReturnReader:
    """What one unit's reading says of its files: those it read (and used),
    those it left unread with the reason, and its warnings."""

    def __init__(self, entries: list[Entry], root: str, progress: Progress):
        self.entries = entries
        self.root = root
        self.progress = progress
        self.parsed_inputs: list[str] = []
        self.used: set[int] = set()
        self.unread: list[tuple[Entry, str]] = []
        self.warnings: list[str] = []

    def outcome(self, profiles: list[dict[str, Any]],
                email_evidence_groups: list[dict[str, Any]] | None = None) -> UnitOutcome:
        return UnitOutcome(profiles=profiles, parsed_inputs=self.parsed_inputs, used=set(self.used),
                           unread=self.unread, warnings=self.warnings,
                           email_evidence_groups=email_evidence_groups or [])
