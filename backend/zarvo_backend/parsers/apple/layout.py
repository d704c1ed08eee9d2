"""How an Apple production lays out its files: category folders ("Account",
"LOG", "Notes", ...), file names that start with the account's DSID and an
underscore, the subscriber reports named as in Apple's data guide, and iCloud
backup folders of a Manifest.db, its property lists and files stored under
their hashed ids."""

from __future__ import annotations

import re

from ...inputs import Entry

# A DSID prefix: the account's number, then "_".
_DSID_PREFIX = re.compile(r"^(\d{6,20})_(.+)$")
_DSID_FOLDER = re.compile(r"^(\d{6,20})(?:_.*)?$")

TABLE_EXTENSIONS = {"xlsx", "xlsm", "xls", "csv", "tsv", "txt"}
WORKBOOK_EXTENSIONS = {"xlsx", "xlsm", "xls"}
METADATA = "metadata.txt"


def squash(text: str) -> str:
    return re.sub(r"[^a-z0-9]", "", text.lower())


# Report name (squashed, without the DSID and the extension) -> kind. The
# subscriber reports keep the names of Apple's data guide.
REPORTS: dict[str, str] = {
    "accountdetails": "account_details",
    "registrationsaccount": "registrations",
    "amssubscriberaccount": "ams_subscriber",
    "amstransactionsaccount": "ams_transactions",
    "amsupdatesaccount": "ams_updates",
    "idmssignonsaccount": "idms_signons",
    "myappleidandiforgotaccount": "iforgot",
    "gcrmaccount": "gcrm",
    "supportcasenotesaccount": "support_cases",
    "icloudlogs": "icloud_logs",
    "idsquerylogs": "ids_lookups",
    "icloudbookmarks": "bookmarks",
    "messagesinicloud": "messages",
}

# Report names that hold a word rather than a whole name -> kind, in order.
_REPORT_WORDS = (
    ("facetime", "facetime_logs"),
    ("maillog", "mail_logs"),
    ("signinwithapple", "sign_in_with_apple"),
    ("fmf", "find_my"),
    ("findmy", "find_my"),
    ("reminder", "reminders"),
    ("drive", "drive"),
    ("photoalbum", "photo_albums"),
    ("calendar", "calendar"),
)

# The report names in Apple's data guide, which name the guide's sheets.
GUIDE_REPORTS = (
    "Support Case Notes_Account",
    "Registrations_Account",
    "AMS Subscriber_Account",
    "AMS Transactions_Account",
    "AMS Updates_Account",
    "IdMS Signons_Account",
    "My AppleID and iForgot_Account",
    "GCRM_Account",
)


def parts_of(entry: Entry) -> list[str]:
    """The folders and name of a file inside its return."""
    return [part for part in entry.name.replace("\\", "/").split("/") if part]


def dsid_of(entry: Entry) -> str:
    """The DSID a file's name, or the nearest folder above it, starts with; "" for none."""
    match = _DSID_PREFIX.match(entry.content_name)
    if match:
        return match.group(1)
    for part in reversed(parts_of(entry)[:-1]):
        match = _DSID_FOLDER.match(part)
        if match:
            return match.group(1)
    return ""


def report_kind(entry: Entry) -> str:
    """The kind of report a file with a DSID prefix is, or ""."""
    if entry.extension not in TABLE_EXTENSIONS:
        return ""
    match = _DSID_PREFIX.match(entry.content_name)
    if not match:
        return ""
    name = squash(match.group(2).rsplit(".", 1)[0])
    kind = REPORTS.get(name)
    if kind:
        return kind
    return next((kind for word, kind in _REPORT_WORDS if word in name), "")


def folder_kind(entry: Entry) -> str:
    """ "notes" or "photos" for the Metadata.txt of a Notes or photo library
    folder, "" otherwise."""
    if entry.content_name.lower() != METADATA:
        return ""
    folders = [squash(part) for part in parts_of(entry)[:-1]]
    if any("note" in part for part in folders):
        return "notes"
    if any("photo" in part for part in folders):
        return "photos"
    return ""


def messages_folder(entry: Entry) -> bool:
    """A Messages in iCloud export in a folder of its own ("Messagesinicloud"),
    whose attachments lie beside it or below."""
    folders = parts_of(entry)[:-1]
    return report_kind(entry) == "messages" and bool(folders) and "message" in squash(folders[-1])
