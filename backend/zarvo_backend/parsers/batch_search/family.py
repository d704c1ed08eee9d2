"""Batch-search results' place in the provider registry: read only when the user says a file is one."""

from __future__ import annotations

import sqlite3
from typing import Any

from ...inputs import Entry, error_text
from ...stores import StoreError
from .. import ParseContext, ProviderParser, Unit, UnitOutcome
from ..columns import TABLE_EXTENSIONS
from .results import NoLayout, read_results

STAGE = "Reading batch-search results"


def _entry(batch: dict[str, Any], vendor: str, path: str) -> dict[str, Any]:
    """A finished profile of the results file."""
    file_name = batch["file"]
    display = f"{vendor} results ({file_name})" if vendor else file_name
    source = {"provider": "batch_search", "fileName": file_name}
    sources = [{"provider": "batch_search", "file": path, "file_name": path}]
    raw = {"provider": "batch_search", "batch_search": batch, "sources": sources, "record_counts": {"messages": 0}}
    return {
        "provider": "batch_search",
        "profile_id": file_name,
        "id": file_name,
        "providerLabel": "BATCH SEARCH",
        "profileIdLabel": "Results File",
        "displayName": display,
        "display_name": display,
        "contact": {
            "name": "",
            "names": [],
            "usernames": [],
            "emails": [],
            "phoneNumbers": [],
            "phoneNumberDetails": {},
            "source": source,
        },
        "identifiers": [],
        "devices": [],
        "ipAddresses": [],
        "locationRecords": [],
        "source": source,
        "raw": raw,
        "sources": sources,
        "record_counts": raw["record_counts"],
    }


class BatchSearchParser(ProviderParser):
    key = "batch_search"
    reads = frozenset({"batch_search"})

    def claims(self, entry: Entry, head: bytes) -> bool:
        return False  # a vendor's results name no provider; the user says which files they are

    def names_match(self, name: str) -> bool:
        return False

    def takes_when_forced(self, entry: Entry) -> bool:
        return entry.extension in TABLE_EXTENSIONS

    def parse(self, unit: Unit, context: ParseContext) -> UnitOutcome:
        outcome = UnitOutcome(profiles=[])
        for number, entry in enumerate(unit.entries):
            context.progress.report(
                stage=STAGE,
                current_path=entry.display,
                provider="batch_search",
                artifact=entry.base_name,
                current=number,
                total=len(unit.entries),
            )
            outcome.used.add(id(entry))
            try:
                batch, vendor = read_results(entry)
            except (StoreError, sqlite3.Error):
                raise
            except NoLayout as missing:
                outcome.unread.append((entry, str(missing)))
                continue
            except Exception as error:  # one file that cannot be read costs that file only
                outcome.unread.append((entry, f"cannot be read: {error_text(error)}"))
                continue
            outcome.profiles.append(_entry(batch, vendor, entry.display))
            outcome.parsed_inputs.append(entry.display)
        return outcome
