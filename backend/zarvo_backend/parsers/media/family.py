"""A folder (or ZIP) of nothing but pictures, videos and recordings, or any
input forced to "media": a Media profile whose media store lists every such
file where it lies, with the capture time and position a picture's EXIF
block gives."""

from __future__ import annotations

import hashlib
import os
from typing import Any

from ...inputs import Entry
from ...profile import ProfileWriter, digest
from ...readers.exif import exif_facts, exif_moment
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from ..meta.parser import media_kind

STAGE = "Listing the media files"


def _is_media(entry: Entry) -> bool:
    return media_kind(entry.extension) != "file"


class MediaFolderParser(ProviderParser):
    key = "media"
    reads = frozenset({"media"})
    input_is_one_return = True

    def claims(self, entry: Entry, head: bytes) -> bool:
        return False  # only a whole input of media is this provider's, never a file beside another return's

    def names_match(self, name: str) -> bool:
        return False

    def claims_input(self, entries: list[Entry]) -> bool:
        return all(_is_media(entry) for entry in entries)

    def takes_when_forced(self, entry: Entry) -> bool:
        return _is_media(entry)

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        root = context.input_root.rstrip("/")
        folder = os.path.basename(root) or root
        scope = hashlib.sha256(unit.return_path.encode("utf-8", "surrogateescape")).hexdigest()[:16]
        profile = ProfileWriter(context.store_root, "media", f"media-{scope}", f"media:{scope}")
        outcome = UnitOutcome(profiles=[])
        try:
            for number, entry in enumerate(unit.entries):
                context.progress.report(
                    stage=STAGE,
                    current_path=entry.display,
                    provider="media",
                    artifact="Media",
                    current=number,
                    total=len(unit.entries),
                )
                name = entry.name_in_return(root)
                media_id = "media-" + digest(scope, name, str(entry.size))[:24]
                item: dict[str, Any] = {
                    "media_id": media_id,
                    "store_media_id": media_id,
                    "source_name": entry.base_name,
                    "file": name,
                    "archive_source": entry.archive_source,
                    "archive_member": entry.name if entry.archive_source else "",
                    "local_path": entry.local_path,
                    "url": "",
                    "size": entry.size,
                    "from_url": False,
                    "extension": entry.extension,
                    "kind": media_kind(entry.extension),
                    "collection": folder,
                }
                if item["kind"] == "image":
                    item.update(exif_facts(entry))
                profile.add_media(item, exif_moment(str(item.get("exif_capture_time", ""))))
                profile.add_source(entry.display)
                outcome.used.add(id(entry))
                outcome.parsed_inputs.append(entry.display)
            entry_out: dict[str, Any] = {
                "provider": "media",
                "profile_id": folder,
                "key": f"media:{scope}",
                "display_name": folder,
            }
            profile.finish_entry(
                entry_out, message_store="media_message_store", message_sample="messages", media_sample="media_index"
            )
        except BaseException:
            profile.abort()
            raise
        outcome.profiles.append(entry_out)
        return outcome
