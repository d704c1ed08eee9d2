"""Where a file of a Google production belongs: the resource ZIP that holds it,
the account and resource its name gives, and the export summary inside it."""

from __future__ import annotations

import posixpath
import re
from dataclasses import dataclass, field

from ...inputs import Entry

# "{email}.{GAIA id}.{Service}.{Resource}_{nnn}[.Preserved].zip"
RESOURCE_ZIP = re.compile(
    r"^(?P<email>[^/\s]+@[^/\s]+?)\.(?P<gaia>\d{6,})\.(?P<service>[A-Za-z0-9]+)\.(?P<resource>[A-Za-z0-9]+)"
    r"_(?P<part>\d{3})(?P<preserved>\.Preserved)?\.zip$", re.IGNORECASE)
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
    return ResourceName(match["email"], match["gaia"], match["service"], match["resource"], match["part"],
                        bool(match["preserved"]))


def is_summary_text(head: bytes) -> bool:
    text = head[:8192].decode("utf-8", "replace").lower()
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
    for line in data.decode("utf-8-sig", "replace").splitlines():
        match = _SUMMARY_LINE.match(line)
        if match:
            key = SUMMARY_KEYS.get(match.group(1).strip().lower())
            if key and match.group(2):
                summary.setdefault(key, match.group(2))
    return summary


def container_of(entry: Entry) -> str:
    """The resource a file belongs to: the innermost archive holding it, or,
    for files on disk, the folder named like a resource ZIP above it."""
    if entry.archive_source:
        return entry.archive_source
    parts = entry.name.replace("\\", "/").split("/")
    for depth in range(len(parts) - 1, 0, -1):
        if resource_name(parts[depth - 1] + ".zip"):
            return "/".join(parts[:depth])
    return ""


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
                note = (f"the export summary names the account {gaia}, the file name {named.gaia}; "
                        "the export summary is followed")
            gaia = gaia or named.gaia
            email = email or named.email
        return gaia, email, note
