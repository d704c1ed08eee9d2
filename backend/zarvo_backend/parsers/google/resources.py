"""Where a file of a Google production belongs: the resource ZIP that holds it,
the account and resource its name gives, and the export summary inside it."""

from __future__ import annotations

import posixpath
import re
from dataclasses import dataclass, field

from ...inputs import Entry
from ...readers.text import decode, split_lines

# "{email}.{GAIA id}.{Service}.{Resource}_{nnn}[.Preserved].zip"
RESOURCE_ZIP = re.compile(
    r"^(?P<email>[^/\s]+@[^/\s]+?)\.(?P<gaia>\d{6,})\.(?P<service>[A-Za-z0-9]+)\.(?P<resource>[A-Za-z0-9]+)"
    r"_(?P<part>\d{3})(?P<preserved>\.Preserved)?\.zip$",
    re.IGNORECASE,
)
# Files of a production are named after the account's address.
_ACCOUNT_NAMED = re.compile(r"^[^@/\s]+@[a-z0-9-]+(?:\.[a-z0-9-]+)+\.[A-Za-z0-9]", re.IGNORECASE)

SUMMARY_KEYS = {
    "originating identifier": "originating_identifier",
    "resolved identifier": "resolved_identifier",
    "service": "service",
    "resource": "resource",
    "start of date range": "start",
    "end of date range": "end",
}
_SUMMARY_LINE = re.compile(r"^\s*([A-Za-z][A-Za-z ]+?)\s*:\s*(.*?)\s*$")


@dataclass(frozen=True)
class ResourceName:
    email: str
    gaia: str
    service: str
    resource: str
    part: str
    preserved: bool


def resource_name(text: str) -> ResourceName | None:
    """The account and resource a resource ZIP's name gives, or None."""
    match = RESOURCE_ZIP.match(posixpath.basename(text.replace("\\", "/")))
    if not match:
        return None
    return ResourceName(
        match["email"], match["gaia"], match["service"], match["resource"], match["part"], bool(match["preserved"])
    )


def is_summary_text(head: bytes) -> bool:
    text = decode(head[:8192]).lower()
    return "originating identifier:" in text and "service:" in text and "resource:" in text


def is_summary_name(name: str) -> bool:
    return "exportsummary" in name.lower().replace(" ", "").replace("_", "")


def is_no_records(name: str) -> bool:
    return "norecords" in posixpath.basename(name.replace("\\", "/")).lower().replace(" ", "").replace("_", "")


def account_named(name: str) -> bool:
    return bool(_ACCOUNT_NAMED.match(name))


def read_summary(data: bytes) -> dict[str, str]:
    """The "Label: value" lines of an export summary, under the keys above."""
    summary: dict[str, str] = {}
    for line in split_lines(data):
        match = _SUMMARY_LINE.match(line)
        if match:
            key = SUMMARY_KEYS.get(match.group(1).strip().lower())
            if key and match.group(2):
                summary.setdefault(key, match.group(2))
    return summary


def named_resource(place: str) -> ResourceName | None:
    """The account and resource that the name of a resource ZIP, or of the
    folder it was unpacked into, gives (the last part of `place`)."""
    last = place.replace("\\", "/").replace("!", "/").rstrip("/").rsplit("/", 1)[-1]
    return resource_name(last if last.lower().endswith(".zip") else last + ".zip")


_SUMMARY_SUFFIX = re.compile(r"\.exportsummary\.txt$", re.IGNORECASE)


def _places(entry: Entry) -> list[str]:
    """The archives and folders of the input that hold the file, outermost
    first, each named the way `display` names what lies in it."""
    if not entry.archive_source:
        parts = entry.name.replace("\\", "/").split("/")[:-1]
        return ["/".join(parts[:depth]) for depth in range(1, len(parts) + 1)]
    outer, *nested = entry.archive_source.split("!")
    places, key = [outer], outer
    for member, is_archive in [*((name, True) for name in nested), (entry.name, False)]:
        parts = member.replace("\\", "/").split("/")
        places += [f"{key}!{'/'.join(parts[:depth])}" for depth in range(1, len(parts))]
        key = f"{key}!{member}"
        if is_archive:
            places.append(key)
    return places


def container_of(entry: Entry) -> str:
    """The resource a file belongs to, whether its ZIP is still closed or was
    unpacked: the outermost archive or folder named like a resource ZIP that
    holds it; for an export summary lying beside its resource's folder, that
    folder; else the innermost archive holding the file ("" on disk)."""
    places = _places(entry)
    named = next((place for place in places if named_resource(place)), "")
    if named:
        return named
    stem = _SUMMARY_SUFFIX.sub("", entry.base_name)
    if stem != entry.base_name and named_resource(stem):
        folder = posixpath.dirname(entry.name.replace("\\", "/"))
        beside = posixpath.join(folder, stem)
        return f"{entry.archive_source}!{beside}" if entry.archive_source else beside
    return entry.archive_source


@dataclass
class Resource:
    """The files of one resource ZIP (or of the user's own export tree, with
    `container` ""), and what its summary and name say of it."""

    container: str
    entries: list[Entry] = field(default_factory=list)
    summary_entry: Entry | None = None
    summary: dict[str, str] = field(default_factory=dict)
    name: ResourceName | None = None
    no_records: bool = False
    _by_name: dict[str, Entry] | None = field(default=None, repr=False)

    def entry_named(self, name: str) -> Entry | None:
        """The file of the resource of that member name (in lower case)."""
        if self._by_name is None:
            self._by_name = {entry.name.replace("\\", "/").lower(): entry for entry in self.entries}
        return self._by_name.get(name)

    @property
    def service(self) -> str:
        return self.summary.get("service") or (self.name.service if self.name else "")

    @property
    def kind(self) -> str:
        return self.summary.get("resource") or (self.name.resource if self.name else "")

    def summary_account(self) -> tuple[str, str, str]:
        """(GAIA id, e-mail, note): the export summary's account, checked against
        the file name; the note tells where the two differ."""
        resolved = self.summary.get("resolved_identifier", "").strip()
        originating = self.summary.get("originating_identifier", "").strip()
        named = self.name
        gaia = resolved if resolved.isdigit() else (originating if originating.isdigit() else "")
        email = originating if "@" in originating else (resolved if "@" in resolved else "")
        note = ""
        if named is not None:
            if gaia and gaia != named.gaia:
                note = (
                    f"the export summary names the account {gaia}, the file name {named.gaia}; "
                    "the export summary is followed"
                )
            gaia = gaia or named.gaia
            email = email or named.email
        return gaia, email, note
