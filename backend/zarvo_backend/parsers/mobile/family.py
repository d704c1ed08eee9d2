"""The phone extraction report's place in the provider registry: a "report.xml"
whose root is an extraction report's project, with the phone's files beside it."""

from __future__ import annotations

import posixpath

from ...inputs import Entry
from ...readers.text import decode
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from .extraction import REPORT_NAME, parse_extraction


def _is_report(entry: Entry, head: bytes) -> bool:
    if entry.base_name.lower() != REPORT_NAME:
        return False
    text = decode(head[:4096])
    start = text.find("<project")
    return start >= 0 and text[start + 8 : start + 9] in (" ", ">", "\t", "\r", "\n")


def _folder(entry: Entry) -> tuple[str, str]:
    return entry.archive_source, posixpath.dirname(entry.name.replace("\\", "/"))


def _inside(entry: Entry, place: tuple[str, str]) -> bool:
    archive, folder = place
    name = entry.name.replace("\\", "/")
    return entry.archive_source == archive and (not folder or name.startswith(folder + "/"))


class MobileDeviceParser(ProviderParser):
    key = "mobile_device"
    reads = frozenset({"mobile_device"})
    input_is_one_return = True

    def claims(self, entry: Entry, head: bytes) -> bool:
        return _is_report(entry, head)

    def names_match(self, name: str) -> bool:
        return name.lower() == REPORT_NAME or name.lower().endswith(".ufdr")

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """The phone's files: everything in the report's archive or below its folder."""
        places = [_folder(entry) for entry in claimed if entry.base_name.lower() == REPORT_NAME]
        return [entry for entry in others if any(_inside(entry, place) for place in places)]

    def takes_when_forced(self, entry: Entry) -> bool:
        return True

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        outcome = UnitOutcome(profiles=[])
        reports = [entry for entry in unit.entries if entry.base_name.lower() == REPORT_NAME]
        for report in reports:
            place = _folder(report)
            files = [entry for entry in unit.entries if entry is not report and _inside(entry, place)]
            profile, emails, problem, warnings = parse_extraction(
                report, files, context.input_root, context.store_root, context.progress, context.mobile_categories
            )
            outcome.warnings += warnings
            outcome.used.add(id(report))
            if profile is None:
                outcome.unread.append((report, problem))
                continue
            if problem:
                outcome.unread.append((report, problem))
            else:
                outcome.parsed_inputs.append(report.display)
            outcome.profiles.append(profile)
            if emails is not None:
                outcome.email_evidence_groups.append(emails)
            # The phone's files are the extraction's: listed through it, never parsed as returns.
            outcome.used.update(id(entry) for entry in files)
        return outcome
