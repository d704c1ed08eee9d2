"""One Snapchat production (or "My Data" download) read into one account:
the files that say who the account is first, then the rest; every media file
linked to the rows that name it or kept as unlinked media of the account."""

from __future__ import annotations

from ...events import Progress
from ...inputs import Entry
from .. import UnitOutcome, read_each
from . import mydata, production
from .account import SnapchatAccount
from .media import MediaIndex, is_media

STAGE = "Reading Snapchat records"
GUIDE_SOURCE = "Data legends of the Snapchat production"


class ProductionReader:
    def __init__(self, entries: list[Entry], root: str, store_root, progress: Progress, name_hint: str):
        self.entries = entries
        self.root = root
        self.progress = progress
        self.account = SnapchatAccount(store_root, name_hint)
        self.media = MediaIndex(entries)
        self.outcome = UnitOutcome(profiles=[])
        self.warnings = self.outcome.warnings

    def relative_name(self, entry: Entry) -> str:
        return entry.name_in_return(self.root)

    def media_item(self, entry: Entry, collection: str, moment):
        return production.media_collection_item(self, entry, collection, moment)

    def _files(self) -> list[Entry]:
        """The record files: every CSV, and the JSON files of the "My Data" layout."""
        records = [
            entry
            for entry in self.entries
            if not is_media(entry)
            and (entry.extension == "csv" or (entry.extension == "json" and entry.base_name.lower() in mydata.READERS))
        ]
        return sorted(
            records,
            key=lambda entry: (
                0 if entry.base_name.lower() == "account.json" else 1,
                production.order(production.file_stem(entry.base_name)),
                entry.name.lower(),
            ),
        )

    def _file(self, entry: Entry) -> None:
        if entry.extension == "json":
            mydata.READERS[entry.base_name.lower()](production.FileReader(self, entry))
        else:
            production.read_file(self, entry)

    def run(self) -> UnitOutcome:
        try:
            read_each(
                self._files(),
                self._file,
                self.outcome,
                self.progress,
                writer=self.account,
                provider="snapchat",
                stage=STAGE,
            )
            # Media no row named are the account's still: kept, never dropped.
            for entry in self.media.unnamed():
                self.account.add_media(self.media_item(entry, "Unlinked Media", None), None)
            self.outcome.profiles.append(self.account.finish(GUIDE_SOURCE))
            return self.outcome
        except BaseException:
            self.account.abort()
            raise
