"""Discord's place in the provider registry: which files are Discord's, and one unit's parse."""

from __future__ import annotations

import hashlib

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from . import layout
from .parser import DiscordReturnParser

# Folders of a Discord return below the folder that holds "messages/".
_FOLDERS = {"messages", "servers", "attachments", "account"}


def _root_of(entry: Entry) -> tuple[str, tuple[str, ...]]:
    """(archive, folder) of the return a claimed file belongs to: the folder
    above its "messages/" folder, else the folder it lies in."""
    segments = layout.parts(entry.name)
    lowered = [part.lower() for part in segments[:-1]]
    cut = lowered.index("messages") if "messages" in lowered else len(segments) - 1
    return entry.archive_source, tuple(part.lower() for part in segments[:cut])


def _claimed_by_header(head: bytes) -> bool:
    header = layout.header_of(head)
    kind = layout.record_kind(header)
    return layout.message_layout(header) is not None or kind not in (None, "ip", "user")


class DiscordParser(ProviderParser):
    key = "discord"
    reads = frozenset({"discord"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        return entry.extension == "csv" and _claimed_by_header(head)

    def names_match(self, name: str) -> bool:
        base = name.lower()
        return base in ("channel.json", "guild.json", "messages.csv") or (
            base.startswith("relationships_") and base.endswith(".csv")
        )

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The other files of each Discord return found: its message,
        server, attachment and account folders, and the records beside them."""
        roots = {_root_of(entry) for entry in claimed}
        taken = []
        for entry in others:
            segments = layout.parts(entry.name)
            lowered = tuple(part.lower() for part in segments)
            for archive, folder in roots:
                if entry.archive_source != archive or lowered[: len(folder)] != folder:
                    continue
                rest = segments[len(folder) :]
                if (len(rest) > 1 and rest[0].lower() in _FOLDERS) or (
                    len(rest) == 1 and entry.extension in ("csv", "json")
                ):
                    taken.append(entry)
                    break
        return taken

    def takes_when_forced(self, entry: Entry) -> bool:
        return (
            entry.extension in ("csv", "json")
            or layout.attachment_place(entry.name) is not None
            or layout.is_avatar(entry.name)
        )

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        scope = hashlib.sha256(unit.return_path.encode("utf-8", "surrogateescape")).hexdigest()[:16]
        parser = DiscordReturnParser(unit.entries, context.input_root, context.store_root, context.progress, scope)
        return parser.outcome(parser.run())
