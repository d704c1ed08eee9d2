"""Reading a Google production: its resources grouped by the ZIP that holds
them, each resource's export summary naming the account, and each data file
handed to the reader of its service and resource."""

from __future__ import annotations

import re
import sqlite3
from contextlib import contextmanager
from typing import Any, Callable, Iterator

from ...events import Progress
from ...inputs import CountedStream, Entry, error_text
from ...readers.text import read_head, utf8_bytes
from ...stores import StoreError, source_label
from . import chats, facts, locations, mail, records, times
from .account import SUMMARY_END, SUMMARY_START, GoogleAccount
from .lines import blocks, items, json_records
from .resources import Resource, container_of, is_no_records, is_summary_name, named_resource, read_summary

STAGE = "Reading Google records"
MBOX_EXTENSIONS = {"mbox", "mbx", ""}


class FileContext:
    """One data file being read for one account: where its rows say they came
    from, and what is said of the file."""

    def __init__(self, parser: "GoogleReturnParser", account: GoogleAccount, resource: Resource, entry: Entry):
        self.parser = parser
        self.account = account
        self.resource = resource
        self.entry = entry
        self.file = parser.relative_name(entry)
        self.section = f"{resource.service}.{resource.kind}" if resource.service else entry.base_name
        self._evidence: dict[str, Any] | None = None
        self.left = 0
        self.first_left = ""

    def label(self) -> str:
        return source_label(self.section, self.file)

    def evidence(self) -> dict[str, Any]:
        """Provenance members of the file's rows; shared by the rows, which only serialise them."""
        if self._evidence is None:
            self._evidence = {
                "evidence_sources": [self.label()],
                "source_locations": [{"file": self.file, "section": self.section}],
            }
        return self._evidence

    def warn(self, text: str) -> None:
        self.parser.warnings.append(f"{self.entry.display}: {text}")

    def left_out(self, text: str) -> None:
        if not self.left:
            self.first_left = text
        self.left += 1

    @contextmanager
    def open(self) -> Iterator[CountedStream]:
        """The file, its reading reported as the stage's progress."""
        with self.entry.open() as stream:
            yield CountedStream(stream, lambda done: self.parser.report(self, done))

    def items(self) -> Iterator:
        with self.open() as stream:
            yield from items(stream, self.entry.extension, on_warning=self.warn)


# (service, resource) in lower case -> reader; "*" stands for any resource of the service.
Reader = Callable[[FileContext], bool]


def _table_reader(function) -> Reader:
    def read(ctx: FileContext) -> bool:
        if ctx.entry.extension not in ("html", "htm", "csv", "tsv", "txt", ""):
            return False
        function(ctx, ctx.items())
        return True

    return read


def _read_mbox(ctx: FileContext) -> bool:
    with ctx.entry.open() as stream:
        head = read_head(stream, 16)[:5]
    if ctx.entry.extension not in MBOX_EXTENSIONS and head != b"From ":
        return False
    with ctx.open() as stream:
        mail.read_mbox(ctx, utf8_bytes(stream))
    return True


def _read_json_list(handler) -> Reader:
    def read(ctx: FileContext) -> bool:
        if ctx.entry.extension != "json":
            return False
        for item in json_records(ctx):
            handler(ctx, item)
        return True

    return read


def _read_json(handler) -> Reader:
    def read(ctx: FileContext) -> bool:
        if ctx.entry.extension != "json":
            return False
        with ctx.open() as stream:
            handler(ctx, stream)
        return True

    return read


def _read_locations(ctx: FileContext) -> bool:
    if ctx.entry.extension != "json":
        return False
    with ctx.entry.open() as stream:
        head = read_head(stream, 8192)
    with ctx.open() as stream:
        if b"timelineObjects" in head:
            locations.read_semantic(ctx, stream)
        else:
            locations.read_records(ctx, stream)
    return True


def _read_chat(ctx: FileContext) -> bool:
    name = ctx.entry.base_name.lower()
    if name == "group_info.json":
        return _read_json(chats.read_chat_space)(ctx)
    if ctx.entry.extension == "json":
        with ctx.entry.open() as stream:
            head = read_head(stream, 8192)
        if b'"messages"' in head:
            with ctx.open() as stream:
                chats.read_chat_messages(ctx, stream)
            return True
    return False


def _read_voice(ctx: FileContext) -> bool:
    if ctx.entry.extension not in ("html", "htm", "csv", "tsv", "txt"):
        return False
    leftover = chats.read_voice_table(ctx, ctx.items())
    for record in leftover:
        if facts.pick(record, *facts.VOICE_KEYS["voice_number"], *facts.VOICE_KEYS["signup_ip"]):
            facts.read_voice_subscriber(ctx, record)
    return True


READERS: dict[tuple[str, str], Reader] = {
    ("googleaccount", "subscriberinfo"): _table_reader(facts.read_subscriber_info),
    ("googleaccount", "changehistory"): _table_reader(facts.read_change_history),
    ("accesslogactivity", "activity"): _table_reader(facts.read_access_activity),
    ("accesslogactivity", "devices"): _table_reader(facts.read_access_devices),
    ("accesslogactivity", "aggregatedactivities"): _table_reader(facts.read_aggregated_activities),
    ("googleaccounttargetassociation", "*"): _table_reader(facts.read_target_association),
    ("mail", "messagecontent"): _read_mbox,
    ("mail", "messageinformation"): _read_json_list(mail.mail_record),
    ("googleplaystore", "devices"): _table_reader(facts.read_play_devices),
    ("googleplaystore", "installs"): _table_reader(facts.read_play_installs),
    ("googleplaystore", "library"): _table_reader(facts.read_play_installs),
    ("locationhistory", "*"): _read_locations,
    ("googlechat", "*"): _read_chat,
    ("hangouts", "*"): _read_json(chats.read_hangouts),
    ("voice", "*"): _read_voice,
    ("googlepay", "*"): _table_reader(facts.read_billing),
    **records.READERS,
}

# The user's own export: which resource a file of its tree stands for.
_TAKEOUT = (
    (re.compile(r"(?:^|/)google account/[^/]*subscriberinfo\.html?$"), ("GoogleAccount", "SubscriberInfo")),
    (re.compile(r"(?:^|/)google account/[^/]*changehistory\.[a-z]+$"), ("GoogleAccount", "ChangeHistory")),
    (re.compile(r"(?:^|/)access log activity/activities[^/]*\.csv$"), ("AccessLogActivity", "Activity")),
    (re.compile(r"(?:^|/)access log activity/devices[^/]*\.csv$"), ("AccessLogActivity", "Devices")),
    (re.compile(r"(?:^|/)location history[^/]*/records\.json$"), ("LocationHistory", "Records")),
    (re.compile(r"(?:^|/)semantic location history/.*\.json$"), ("LocationHistory", "SemanticLocationHistory")),
    (re.compile(r"(?:^|/)google chat/groups/[^/]+/[^/]+\.json$"), ("GoogleChat", "Messages")),
    (re.compile(r"(?:^|/)hangouts/hangouts\.json$"), ("Hangouts", "Conversations")),
    (re.compile(r"(?:^|/)mail/[^/]+\.mbox$"), ("Mail", "MessageContent")),
    (re.compile(r"(?:^|/)my activity/.+\.(?:html?|json)$"), ("MyActivity", "Activity")),
    (re.compile(r"(?:^|/)keep/[^/]+\.json$"), ("Keep", "Notes")),
    (re.compile(r"(?:^|/)calendar/[^/]+\.ics$"), ("Calendar", "Events")),
    (re.compile(r"(?:^|/)contacts/.+\.vcf$"), ("Contacts", "Contacts")),
    (re.compile(r"(?:^|/)google photos/.+$"), ("GooglePhotos", "Media")),
    (re.compile(r"(?:^|/)drive/.+$"), ("Drive", "Files")),
)


def takeout_resource(entry: Entry) -> tuple[str, str] | None:
    name = entry.name.replace("\\", "/").lower()
    return next((kind for pattern, kind in _TAKEOUT if pattern.search(name)), None)


def _first_order(resource: Resource) -> tuple[int, bool]:
    """Subscriber facts first (they name the account's own addresses and
    numbers), Voice's subscriber before its records."""
    service = resource.service.lower()
    return (
        0 if service == "googleaccount" else 1 if service == "voice" else 2,
        "subscriber" not in resource.kind.lower(),
    )


class GoogleReturnParser:
    def __init__(self, files, store_root, progress: Progress):
        # `files` is the unit's files: `entries` and the input's `root`.
        self.files = files
        self.store_root = store_root
        self.progress = progress
        self.accounts: dict[str, GoogleAccount] = {}
        self.parsed_inputs: list[str] = []
        self.used: set[int] = set()
        self.unread: list[tuple[Entry, str]] = []
        self.warnings: list[str] = []

    def relative_name(self, entry: Entry) -> str:
        return entry.name_in_return(self.files.root)

    def report(self, ctx: FileContext, done: int) -> None:
        self.progress.report(
            stage=STAGE,
            current_path=ctx.entry.display,
            provider="google",
            artifact=ctx.section,
            current=min(done, ctx.entry.size),
            total=ctx.entry.size,
        )

    def account(self, gaia: str, email: str) -> GoogleAccount:
        held = self.accounts.get(gaia)
        if held is None:
            held = self.accounts[gaia] = GoogleAccount(self.store_root, gaia, email)
        elif email and not held.account_email:
            held.account_email = email
            held.add_own_email(email, "")
        return held

    # -- resources ------------------------------------------------------------------
    def resources(self) -> list[Resource]:
        found: dict[str, Resource] = {}
        for entry in self.files.entries:
            container = container_of(entry)
            takeout = takeout_resource(entry)
            if container and takeout and named_resource(container) is None:
                container = ""  # an export tree inside an archive of the user's own
            elif container:
                takeout = None
            key = container or (f"takeout:{entry.archive_source}:{'/'.join(takeout)}" if takeout else "")
            resource = found.get(key)
            if resource is None:
                resource = found[key] = Resource(container)
                resource.name = named_resource(container) if container else None
                if takeout:
                    resource.summary = {"service": takeout[0], "resource": takeout[1]}
            resource.entries.append(entry)
        for resource in found.values():
            for entry in resource.entries:
                if is_summary_name(entry.base_name) and resource.summary_entry is None and resource.container:
                    resource.summary_entry = entry
                elif is_no_records(entry.base_name):
                    resource.no_records = True
        return sorted(found.values(), key=_first_order)

    def _read_summary(self, resource: Resource) -> None:
        entry = resource.summary_entry
        if entry is None:
            return
        self.used.add(id(entry))
        try:
            with entry.open() as stream:
                resource.summary = read_summary(stream.read(1 << 20))
        except Exception as error:  # an unreadable summary leaves the file name to name the account
            self.unread.append((entry, f"cannot be read: {error_text(error)}"))

    def _takeout_account(self, resource: Resource) -> tuple[str, str]:
        """The account a file of the user's own export belongs to: the one its
        subscriber information names, never one found by an address alone."""
        for candidate in resource.entries:
            if takeout_resource(candidate) == ("GoogleAccount", "SubscriberInfo"):
                gaia = email = ""
                try:
                    with candidate.open() as stream:
                        for record in blocks(items(stream, candidate.extension)):
                            gaia = gaia or facts.pick(record, "google account id")
                            email = email or next(iter(facts.emails_in(facts.pick(record, "e-mail", "email"))), "")
                except Exception:  # the file itself reports what is wrong with it when read
                    pass
                if gaia:
                    return gaia, email
        return "", ""  # records tied to no account the export names

    def run(self) -> list[tuple[dict[str, Any], dict[str, Any] | None]]:
        try:
            all_resources = self.resources()
            takeout_gaia = ("", "")
            for resource in all_resources:
                self._read_summary(resource)
                if resource.container:
                    gaia, email, note = resource.summary_account()
                else:
                    if not takeout_gaia[0]:
                        takeout_gaia = self._takeout_account(resource)
                    gaia, email, note = takeout_gaia[0], takeout_gaia[1], ""
                if not resource.service:
                    continue  # files of no resource this parser knows
                if note and resource.summary_entry is not None:
                    self.warnings.append(f"{resource.summary_entry.display}: {note}")
                account = self.account(gaia, email)
                account.add_service(resource.service)
                self._read_resource(account, resource)
            return [account.finish() for account in self.accounts.values()]
        except BaseException:
            for account in self.accounts.values():
                account.abort()
            raise

    def _read_resource(self, account: GoogleAccount, resource: Resource) -> None:
        if resource.summary_entry is not None:
            account.add_source(resource.summary_entry.display)
            account.add_date(SUMMARY_START, times.kept(resource.summary.get("start", ""))[0])
            account.add_date(SUMMARY_END, times.kept(resource.summary.get("end", ""))[0])
        if resource.no_records:
            # Google found nothing: the resource is read, and its summary says so.
            for entry in resource.entries:
                self.used.add(id(entry))
            self.parsed_inputs.append((resource.summary_entry or resource.entries[0]).display)
            return
        service, kind = resource.service.lower(), resource.kind.lower()
        reader = READERS.get((service, kind)) or READERS.get((service, "*"))
        if reader is None:
            return
        # Files of a resource: plain ones first, so that a space's members are
        # known before its messages.
        data = sorted(
            (e for e in resource.entries if e is not resource.summary_entry),
            key=lambda e: (e.base_name.lower() != "group_info.json", e.name.lower()),
        )
        for entry in data:
            ctx = FileContext(self, account, resource, entry)
            self.report(ctx, 0)
            try:
                if reader(ctx):
                    self.used.add(id(entry))
                    self.parsed_inputs.append(entry.display)
                    account.add_source(entry.display)
            except (StoreError, sqlite3.Error):
                raise
            except Exception as error:  # one file that cannot be read costs that file, not the production
                self.used.add(id(entry))
                self.unread.append((entry, f"cannot be read: {error_text(error)}"))
            if ctx.left:
                self.warnings.append(
                    f"{entry.display}: {ctx.left} record(s) could not be read and were left out "
                    f"(the first: {ctx.first_left})"
                )
            self.report(ctx, entry.size)
