"""Google's place in the provider registry: which files are Google's, and one unit's parse."""

from __future__ import annotations

from ...inputs import Entry
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from .parser import GoogleReturnParser, takeout_resource
from .resources import account_named, container_of, is_no_records, is_summary_name, is_summary_text, resource_name


class _UnitFiles:
    def __init__(self, unit: Unit, root: str):
        self.entries = unit.entries
        self.root = root


def _takeout_root(entry: Entry) -> tuple[str, str] | None:
    """(archive, folder) of the user's own export tree a file lies in."""
    name = entry.name.replace("\\", "/")
    cut = name.lower().find("takeout/")
    return (entry.archive_source, name[: cut + len("takeout/")]) if cut >= 0 else None


class GoogleParser(ProviderParser):
    key = "google"
    reads = frozenset({"google"})
    # An account's resources come as many ZIPs (or their folders) side by side.
    input_is_one_return = True

    def claims(self, entry: Entry, head: bytes) -> bool:
        if is_summary_text(head):
            return True
        # The user's own export has no summaries: its subscriber page names the account.
        return takeout_resource(entry) == ("GoogleAccount", "SubscriberInfo") and b"google account id" in head.lower()

    def names_match(self, name: str) -> bool:
        return bool(account_named(name) or is_summary_name(name) or is_no_records(name) or resource_name(name))

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The other files of each resource ZIP whose summary was claimed, and
        the files of an export tree whose subscriber page was."""
        containers = {container_of(entry) for entry in claimed} - {""}
        trees = {root for root in map(_takeout_root, claimed) if root is not None}
        return [entry for entry in others if container_of(entry) in containers or _takeout_root(entry) in trees]

    def takes_when_forced(self, entry: Entry) -> bool:
        return True

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        outcome = UnitOutcome(profiles=[])
        parser = GoogleReturnParser(_UnitFiles(unit, context.input_root), context.store_root, context.progress)
        for entry, group in parser.run():
            outcome.profiles.append(entry)
            if group is not None:
                outcome.email_evidence_groups.append(group)
        outcome.parsed_inputs = parser.parsed_inputs
        outcome.used = set(parser.used)
        outcome.unread = parser.unread
        outcome.warnings = parser.warnings
        return outcome
