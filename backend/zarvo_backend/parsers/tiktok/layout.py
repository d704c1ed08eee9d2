"""What each file of a TikTok production is, by its name and place, and the
header words of each of its tables."""

from __future__ import annotations

import re

from ..columns import header_name

# Kinds of the production's files, read in this order: the subscriber facts
# name the account, which tells its messages from others'.
ORDER = ("subscriber", "logins", "ip_sessions", "videos", "messages", "comments")
SECTIONS = {
    "subscriber": "Subscriber Information",
    "logins": "Login/Logout History",
    "ip_sessions": "IP Sessions",
    "videos": "Video Metadata",
    "messages": "Messages",
    "comments": "Comments",
}
CATEGORY_FOLDERS = frozenset({"profile", "app", "content", "video content"})
VIDEO_FOLDER = "video content"

# Workbooks: "{account} - IP Data.xlsx", "{account} - video metadata.xlsx", and the
# messages and comments workbooks named the same way.
_WORKBOOK = re.compile(r"^.+ - (.+)\.xlsx$", re.IGNORECASE)
_WORKBOOK_KINDS = (
    ("ip data", "ip_sessions"),
    ("video metadata", "videos"),
    ("comment", "comments"),
    ("message", "messages"),
)
_IP_SESSIONS_PDF = re.compile(r"^ipsessionhistory(?:_.*)?\.pdf$", re.IGNORECASE)

_TIME = ("time", "timestamp", "date", "datetime", "createtime", "createdat", "created")
SPELLINGS: dict[str, dict[str, tuple[str, ...]]] = {
    "subscriber": {
        "username": ("username", "uniqueid", "handle", "tiktokusername", "user"),
        "user_id": ("userid", "uid", "tiktokuserid", "accountid"),
        "nickname": ("nickname", "displayname", "name", "profilename"),
        "email": ("email", "emailaddress"),
        "phone": ("phone", "phonenumber", "mobile", "mobilenumber"),
        "registration_date": (
            "registrationdate",
            "registrationtime",
            "registertime",
            "accountcreated",
            "accountcreationdate",
            "accountcreationtime",
            "signupdate",
            "signuptime",
            "createtime",
            "createdat",
        ),
        "registration_ip": ("registrationip", "registerip", "signupip", "creationip", "accountcreationip"),
        "registration_device": (
            "registrationdevice",
            "registerdevice",
            "signupdevice",
            "registrationdevicemodel",
            "devicemodel",
            "device",
        ),
        "signup_method": ("signupmethod", "registrationmethod", "registermethod", "signuptype"),
        "signup_via_id": ("signupviaid", "signupvia", "registrationviaid"),
        "binding_id": ("bindingid", "bindid"),
        "country": ("country", "region", "registrationcountry"),
    },
    "ip_sessions": {
        "start": ("sessionstart", "sessionstarttime", "starttime", "start", "logintime", *_TIME),
        "end": ("sessionend", "sessionendtime", "endtime", "end"),
        "ip": ("ip", "ipaddress", "clientip"),
        "country": ("country", "countrycode", "region", "location"),
    },
    "logins": {
        "time": ("eventtime", "logintime", *_TIME),
        "event": ("event", "eventtype", "action", "type", "loginlogout", "activity"),
        "ip": ("ip", "ipaddress", "clientip"),
        "country": ("country", "countrycode", "region"),
        "device": ("device", "devicemodel", "devicename"),
    },
    "videos": {
        "video_id": ("videoid", "itemid", "postid", "id"),
        "upload_time": ("uploadtime", "uploaddate", "posttime", "posted", "publishtime", *_TIME),
        "caption": ("caption", "description", "videodescription", "desc", "title", "text"),
        "file": ("filename", "videofile", "file", "videoname"),
        "url": ("url", "link", "videourl"),
    },
    "messages": {
        "time": ("sendtime", "senttime", *_TIME),
        "sender": ("sender", "from", "senderusername", "fromuser", "fromusername"),
        "sender_id": ("senderid", "senderuserid", "fromuserid"),
        "recipient": ("receiver", "recipient", "to", "receiverusername", "recipientusername", "touser"),
        "recipient_id": ("receiverid", "recipientid", "touserid"),
        "body": ("message", "content", "text", "body", "messagecontent", "messagetext"),
        "conversation": ("conversationid", "conversation", "chatid", "threadid"),
        "message_id": ("messageid", "msgid", "id"),
        "type": ("messagetype", "type"),
    },
    "comments": {
        "time": ("commenttime", *_TIME),
        "video_id": ("videoid", "itemid", "postid"),
        "author": ("username", "commenter", "author", "user"),
        "body": ("comment", "commenttext", "content", "text"),
        "comment_id": ("commentid", "id"),
    },
}
# The columns without which a header opens none of a kind's tables.
_REQUIRED = {
    "subscriber": ("username", "user_id", "email", "phone"),
    "ip_sessions": ("ip",),
    "logins": ("ip", "event"),
    "videos": ("video_id",),
    "messages": ("body",),
    "comments": ("body",),
}


def parts(name: str) -> list[str]:
    return [part for part in name.replace("\\", "/").split("/") if part]


def file_kind(name: str) -> tuple[str, str] | None:
    """(kind, "workbook" or "pdf") of one of a production's record files, by its name and folder."""
    segments = parts(name)
    if not segments:
        return None
    base = segments[-1]
    lowered = base.lower()
    folder = segments[-2].lower() if len(segments) > 1 else ""
    match = _WORKBOOK.match(base)
    if match:
        words = match.group(1).lower()
        return next(((kind, "workbook") for word, kind in _WORKBOOK_KINDS if word in words), None)
    if not lowered.endswith(".pdf"):
        return None
    if lowered.endswith("(subscriber information).pdf") or (folder == "profile" and lowered == "bsi.pdf"):
        return "subscriber", "pdf"
    if folder == "app" and _IP_SESSIONS_PDF.match(lowered):
        return "ip_sessions", "pdf"
    if folder == "app" and lowered == "loginlogouthistory.pdf":
        return "logins", "pdf"
    if folder == "content" and lowered == "videometadata.pdf":
        return "videos", "pdf"
    return None


def named_account(name: str) -> str:
    """The account a workbook's name gives ("tt_user - IP Data.xlsx"), "" for none."""
    segments = parts(name)
    match = _WORKBOOK.match(segments[-1]) if segments else None
    return match.string[: match.start(1) - len(" - ")].strip() if match else ""


def production_root(name: str) -> str:
    """The folder a file's production lies in: its own, above a category folder
    ("Profile/", "App/", "Content/", "Video Content/")."""
    segments = parts(name)[:-1]
    if segments and segments[-1].lower() in CATEGORY_FOLDERS:
        segments = segments[:-1]
    return "/".join(segments).lower()


def in_video_folder(name: str) -> bool:
    segments = parts(name)
    return len(segments) > 1 and segments[-2].lower() in (VIDEO_FOLDER, "content")


def header_of(kind: str, cells: list[str]) -> bool:
    """Whether a row of cells is a header of one of the kind's tables: two or
    more of its columns, one of them a column it cannot go without."""
    spellings = SPELLINGS[kind]
    names = {header_name(cell) for cell in cells if cell}
    found = {column for column, words in spellings.items() if names & set(words)}
    return len(found) >= 2 and bool(found & set(_REQUIRED[kind]))


def fact_of(label: str) -> str | None:
    """The subscriber fact a label names ("Binding ID:", "Signup Method")."""
    name = header_name(label.rstrip(": "))
    return next((column for column, words in SPELLINGS["subscriber"].items() if name in words), None)
