"""Reading an Apple production: one account per DSID that the files' names
(or their folders) start with, and one "unknown" account for what names
none; each report handed to the reader of its kind, and Apple's data guide
given to every account as the return's guide."""

from __future__ import annotations

import sqlite3
from contextlib import contextmanager
from typing import Any, Callable, Iterator

from ...events import Progress
from ...inputs import CountedStream, Entry, error_text
from ...stores import StoreError, source_label
from . import content, details, reports
from .account import AppleAccount
from .backup import Backup
from .layout import WORKBOOK_EXTENSIONS, dsid_of, folder_kind, parts_of, report_kind

STAGE = "Reading Apple records"

# Kind -> what the production calls it: the section rows name, and the
# category of "what Apple produced".
SECTIONS = {
    "account_details": "Account Details",
    "registrations": "Registrations_Account",
    "ams_subscriber": "AMS Subscriber_Account",
    "ams_transactions": "AMS Transactions_Account",
    "ams_updates": "AMS Updates_Account",
    "idms_signons": "IdMS Signons_Account",
    "iforgot": "My AppleID and iForgot_Account",
    "gcrm": "GCRM_Account",
    "support_cases": "Support Case Notes_Account",
    "icloud_logs": "iCloudLogs",
    "ids_lookups": "IDS_QueryLogs",
    "facetime_logs": "FaceTime Logs",
    "mail_logs": "iCloud Mail Logs",
    "sign_in_with_apple": "Sign in with Apple",
    "bookmarks": "iCloud Bookmarks",
    "drive": "iCloud Drive",
    "reminders": "iCloud Reminders",
    "photo_albums": "iCloud Photo Albums",
    "calendar": "iCloud Calendar",
    "find_my": "Find My",
    "messages": "Messages in iCloud",
    "notes": "Notes",
    "photos": "iCloud Photo Library",
    "backup": "iCloud Backup",
}

READERS: dict[str, Callable[[Any, str], None]] = {
    **reports.READERS,
    "account_details": details.read_account_details,
    "messages": content.read_messages,
    "notes": content.read_notes,
    "photos": content.read_photos,
}

# Account facts first (they name the account's own handles), then the other
# subscriber reports, then everything else.
_ORDER = {"account_details": 0, "ams_subscriber": 1, "gcrm": 1, "registrations": 1}


class FileContext:
    """One file being read for one account."""

    def __init__(self, parser: "AppleReturnParser", account: AppleAccount, entry: Entry, kind: str):
        self.parser = parser
        self.account = account
        self.entry = entry
        self.kind = kind
        self.file = parser.relative_name(entry)
        self.section = SECTIONS[kind]
        self._evidence = {
            "evidence_sources": [self.label()],
            "source_locations": [{"file": self.file, "section": self.section}],
        }

    def label(self) -> str:
        return source_label(self.section, self.file)

    def evidence(self) -> dict[str, Any]:
        return self._evidence

    def count(self, moment) -> None:
        self.parser.note_category(self.account, self.section, self.file, moment)

    @contextmanager
    def open(self) -> Iterator[CountedStream]:
        with self.entry.open() as stream:
            yield CountedStream(stream, lambda done: self.parser.report(self, done))


class AppleReturnParser:
    def __init__(self, entries: list[Entry], root: str, store_root, progress: Progress):
        self.entries = entries
        self.root = root
        self.store_root = store_root
        self.progress = progress
        self.accounts: dict[str, AppleAccount] = {}
        self.parsed_inputs: list[str] = []
        self.used: set[int] = set()
        self.unread: list[tuple[Entry, str]] = []
        self.warnings: list[str] = []
        self._categories: dict[tuple[str, str], dict[str, Any]] = {}

    def relative_name(self, entry: Entry) -> str:
        return entry.name_in_return(self.root)

    def entries_below(self, entry: Entry) -> list[Entry]:
        """The unit's files in the folder of `entry` and below it (itself left out)."""
        folder = "/".join(parts_of(entry)[:-1])
        prefix = folder + "/" if folder else ""
        return [
            other
            for other in self.entries
            if other is not entry
            and other.archive_source == entry.archive_source
            and "/".join(parts_of(other)).startswith(prefix)
        ]

    def report(self, ctx: FileContext, done: int) -> None:
        self.progress.report(
            stage=STAGE,
            current_path=ctx.entry.display,
            provider="apple",
            artifact=ctx.section,
            current=min(done, ctx.entry.size),
            total=ctx.entry.size,
        )

    def account(self, dsid: str) -> AppleAccount:
        held = self.accounts.get(dsid)
        if held is None:
            held = self.accounts[dsid] = AppleAccount(self.store_root, dsid)
        return held

    def note_category(self, account: AppleAccount, section: str, file: str, moment) -> None:
        held = self._categories.setdefault(
            (account.dsid, section), {"records": 0, "first": None, "last": None, "files": []}
        )
        held["records"] += 1
        if file not in held["files"]:
            held["files"].append(file)
        if moment is not None:
            held["first"] = moment if held["first"] is None or moment < held["first"] else held["first"]
            held["last"] = moment if held["last"] is None or moment > held["last"] else held["last"]

    # -- the files of the unit ------------------------------------------------------------
    def _kind(self, entry: Entry) -> str:
        if entry.content_name.lower() == "manifest.db":
            return "backup"
        return report_kind(entry) or folder_kind(entry)

    def _guide(self) -> dict[str, Any] | None:
        guide: dict[str, Any] | None = None
        for entry in self.entries:
            if entry.extension not in WORKBOOK_EXTENSIONS or self._kind(entry) or id(entry) in self.used:
                continue
            try:
                from ...readers.workbook import sheet_names

                with entry.open() as stream:
                    if not details.guide_sheets(sheet_names(stream, entry.extension)):
                        continue
                found = details.read_data_guide(entry, f"Apple data guide ({self.relative_name(entry)})")
            except Exception as error:  # a guide that cannot be read leaves the built-in one to the profiles
                self.used.add(id(entry))
                self.unread.append((entry, f"cannot be read: {error_text(error)}"))
                continue
            self.used.add(id(entry))
            self.parsed_inputs.append(entry.display)
            if guide is None:
                guide = found
            else:
                for name, report in found["reports"].items():
                    guide["reports"].setdefault(name, report)
        return guide

    def run(self) -> list[dict[str, Any]]:
        try:
            guide = self._guide()
            work = [
                (entry, kind)
                for entry in self.entries
                if id(entry) not in self.used
                for kind in [self._kind(entry)]
                if kind
            ]
            work.sort(key=lambda item: (_ORDER.get(item[1], 2), item[0].name.lower()))
            for entry, kind in work:
                self._read(entry, kind)
            for account in self.accounts.values():
                self._return_categories(account)
                if guide is not None and guide["reports"]:
                    account.data_guide = guide
            return [account.finish() for account in self.accounts.values()]
        except BaseException:
            for account in self.accounts.values():
                account.abort()
            raise

    def _read(self, entry: Entry, kind: str) -> None:
        account = self.account(dsid_of(entry))
        ctx = FileContext(self, account, entry, kind)
        self.report(ctx, 0)
        self.used.add(id(entry))
        try:
            if kind == "backup":
                Backup(ctx, entry).read()
            else:
                READERS[kind](ctx, kind)
            self.parsed_inputs.append(entry.display)
            account.add_source(entry.display)
        except (StoreError, sqlite3.Error):
            raise
        except Exception as error:  # one file that cannot be read costs that file, not the production
            self.unread.append((entry, f"cannot be read: {error_text(error)}"))
        self.report(ctx, entry.size)

    def _return_categories(self, account: AppleAccount) -> None:
        for (dsid, section), held in self._categories.items():
            if dsid != account.dsid:
                continue
            first, last = held["first"], held["last"]
            start = first.strftime("%Y-%m-%dT%H:%M:%SZ") if first else ""
            end = last.strftime("%Y-%m-%dT%H:%M:%SZ") if last else ""
            account.add_record(
                "apple_return_categories",
                {
                    "category": section,
                    "status": "Produced" if held["records"] else "No records",
                    "records": held["records"],
                    "period_start": start,
                    "period_end": end,
                    "period": f"{start[:10]} - {end[:10]}" if start and end else "",
                    "detail": "; ".join(held["files"]),
                },
            )
