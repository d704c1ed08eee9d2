"""The frame every provider family builds on; the families themselves, one
module (or package) each, are listed by `registry`.

Each family offers one `ProviderParser`. A parse lists the input once, offers
every file's first bytes to every parser, and hands a file to the one parser
that claims it by its content; file names only break a tie between two
parsers that both claim a file. What no parser claims, or what a parser took
and then did not read, comes back as the unread folders of the result.
"""

from __future__ import annotations

import posixpath
import sqlite3
from dataclasses import dataclass, field
from typing import Any

from ..events import Progress
from ..inputs import Entry, error_text
from ..stores import StoreError

# The providers of the case model, by key, with the names the front end shows.
PROVIDER_TABLE: dict[str, str] = {
    "apple": "APPLE",
    "google": "GOOGLE",
    "geofence": "GOOGLE GEOFENCE",
    "meta": "META",
    "whatsapp": "WHATSAPP",
    "textnow": "TEXTNOW",
    "pinger": "PINGER (TEXTFREE)",
    "tiktok": "TIKTOK",
    "snapchat": "SNAPCHAT",
    "discord": "DISCORD",
    "x": "X",
    "lyft": "LYFT",
    "berla": "BERLA",
    "flock": "FLOCK",
    "life360": "LIFE360",
    "onstar": "ONSTAR",
    "microsoft": "MICROSOFT",
    "mobile_device": "Mobile Device Extraction",
    "media": "Media",
    "kick": "KICK",
    "access_control": "ACCESS CONTROL",
    "att": "AT&T",
    "tmobile": "T-MOBILE",
    "boost": "BOOST MOBILE",
    "verizon": "VERIZON",
    "digicel": "DIGICEL",
    "flow": "FLOW",
    "tdas": "TD / AS RESULTS",
    "batch_search": "BATCH SEARCH",
    "leonardo": "LEONARDO",
    "usps": "USPS PARCEL TRACKING",
}

# Service names that belong to a provider of the table.
_SERVICE_KEYS = {"instagram": "meta", "facebook": "meta", "threads": "meta"}


def provider_key(text: str) -> str | None:
    """The table key a provider argument names, or None for one outside the table."""
    value = text.strip().lower()
    value = _SERVICE_KEYS.get(value, value)
    return value if value in PROVIDER_TABLE else None


@dataclass
class Unit:
    """One parser's work on one return it found: the files it claimed there."""

    parser: "ProviderParser"
    return_path: str
    entries: list[Entry]
    forced: bool = False


@dataclass
class UnitOutcome:
    """What a unit produced. `used` holds the files it read (by id); its other
    files come back unread, with the reasons in `unread` where it knows one."""

    profiles: list[dict[str, Any]]
    parsed_inputs: list[str] = field(default_factory=list)
    used: set[int] = field(default_factory=set)
    unread: list[tuple[Entry, str]] = field(default_factory=list)
    warnings: list[str] = field(default_factory=list)
    # E-mail evidence of the unit's accounts, each {provider, email_evidence, email_evidence_store}.
    email_evidence_groups: list[dict[str, Any]] = field(default_factory=list)


def name_hint(unit: Unit, fallback: str) -> str:
    """The name a profile takes until its account names it: the return's own."""
    return posixpath.basename(unit.return_path.replace("\\", "/").rstrip("/")) or fallback


def read_each(
    entries: list[Entry], read, outcome: UnitOutcome, progress: Progress, *, writer, provider: str, stage: str
) -> None:
    """Reads the files one by one with `read`, which answers False for a file it passes
    over (that file comes back unread as no parser's); a file that cannot be read costs
    that file only, and comes back unread with the reason; a fault of the store being
    written ends the parse, as the store is the whole return's. The files read are
    sources of the writer's profile."""
    for number, entry in enumerate(entries):
        progress.report(
            stage=stage,
            current_path=entry.display,
            provider=provider,
            artifact=entry.base_name,
            current=number,
            total=len(entries),
        )
        try:
            read_it = read(entry)
        except (StoreError, sqlite3.Error):
            raise
        except Exception as error:  # one file that cannot be read costs that file only
            outcome.used.add(id(entry))
            outcome.unread.append((entry, f"cannot be read: {error_text(error)}"))
            continue
        if read_it is not False:
            outcome.used.add(id(entry))
            outcome.parsed_inputs.append(entry.display)
            writer.add_source(entry.display)


class AccountReader:
    """Reads a unit's files into one account, whose finished entry is the
    unit's one profile. Subclasses set `account_class` (made with the store
    folder and the name hint), `provider` and `stage`."""

    account_class: Any = None
    provider = ""
    stage = ""

    def __init__(self, entries: list[Entry], store_root, progress: Progress, name_hint: str):
        self.entries = entries
        self.progress = progress
        self.account = self.account_class(store_root, name_hint)
        self.outcome = UnitOutcome(profiles=[])

    def read_all(self, order, read, then=None) -> UnitOutcome:
        """Reads the files sorted by `order` with `read`, runs `then`, and adds
        the finished account; a fault on the way aborts the account's stores."""
        try:
            read_each(
                sorted(self.entries, key=order),
                read,
                self.outcome,
                self.progress,
                writer=self.account,
                provider=self.provider,
                stage=self.stage,
            )
            if then is not None:
                then()
            self.outcome.profiles.append(self.account.finish())
            return self.outcome
        except BaseException:
            self.account.abort()
            raise


class ProviderParser:
    """A family's parser. Subclasses set `key` (a table key) and `reads` (every
    table key whose returns it reads) and implement the three methods."""

    key = ""
    reads: frozenset[str] = frozenset()
    # A provider whose production spreads over category folders sets this:
    # all its files of one input are then one return, not one per top-level folder.
    input_is_one_return = False

    @property
    def label(self) -> str:
        return PROVIDER_TABLE[self.key]

    def claims(self, entry: Entry, head: bytes) -> bool:
        """Whether the file is one of this provider's, by its content."""
        raise NotImplementedError

    def names_match(self, name: str) -> bool:
        """Whether a file name (without folders) is one this provider's returns use: it breaks
        ties and names the likely provider of a folder no parser read."""
        raise NotImplementedError

    def companions(self, claimed: list[Entry], others: list[Entry]) -> list[Entry]:
        """Files of the same return that go with the claimed ones (media beside
        records pages, say) though their content names no provider."""
        return []

    def takes_when_forced(self, entry: Entry) -> bool:
        """Whether a parse forced to this provider hands it the file."""
        raise NotImplementedError

    def claims_input(self, entries: list[Entry]) -> bool:
        """Whether the parser reads a whole input that no parser claimed a file of
        (a folder of nothing but pictures, say), by what its files are."""
        return False

    def parse(self, unit: Unit, context: "ParseContext") -> UnitOutcome:
        raise NotImplementedError


@dataclass
class ParseContext:
    store_root: Any
    progress: Progress
    media_scope: str = "all"
    mobile_categories: list[str] | None = None
    input_root: str = ""
