"""Which of a Kick production's tables a header opens, by its words, and
whether a file is Kick's at all: its header words, and Kick named in its path
or in the lines above its header."""

from __future__ import annotations

import json
import re

from ...readers.text import decode
from ..columns import header_name

_TIME = ("createdat", "timestamp", "time", "date", "datetime", "created")
_OS = ("os", "operatingsystem", "platform")
_OS_VERSION = ("osversion", "platformversion", "operatingsystemversion")
_BROWSER = ("browser", "browsername", "browserversion")
_DEVICE = ("device", "devicename", "devicetype", "devicemodel")
SPELLINGS: dict[str, dict[str, tuple[str, ...]]] = {
    "chat": {
        "chatroom": (
            "chatroomid",
            "chatroom",
            "chatroomname",
            "chatroomslug",
            "roomid",
            "room",
            "channelid",
            "channel",
            "channelslug",
        ),
        "message_id": ("messageid", "chatmessageid", "id"),
        "body": ("content", "message", "messagecontent", "body", "text"),
        "time": ("sentat", *_TIME),
        "sender": ("username", "sender", "senderusername", "sendername", "user", "slug"),
        "sender_id": ("userid", "senderid", "senderuserid"),
        "type": ("type", "messagetype"),
    },
    "ip": {
        "ip": ("ip", "ipaddress", "clientip", "loginip", "lastip"),
        "time": ("loginat", "lastseen", "lastusedat", "seenat", *_TIME),
        "user_agent": ("useragent",),
        "device": _DEVICE,
        "os": _OS,
        "os_version": _OS_VERSION,
        "browser": _BROWSER,
        "user_id": ("userid",),
        "username": ("username",),
    },
    "devices": {
        "device": _DEVICE,
        "os": _OS,
        "os_version": _OS_VERSION,
        "browser": _BROWSER,
        "first_seen": ("firstseen", "firstused", "firstseenat", *_TIME),
        "last_seen": ("lastseen", "lastusedat", "lastactive", "lastseenat", "updatedat"),
    },
    "account": {
        "username": ("username", "slug", "kickusername", "user"),
        "user_id": ("userid", "kickuserid", "accountid", "id"),
        "email": ("email", "emailaddress"),
        "google_id": ("googleid", "googleuserid", "googleaccountid", "googlesub"),
        "phone": ("phone", "phonenumber", "mobile"),
        "created": ("registrationdate", "signupdate", "accountcreated", *_TIME),
        "name": ("name", "fullname", "displayname"),
        "ip": ("signupip", "registrationip", "lastip", "ip", "ipaddress"),
    },
}
# What each kind's header must hold, tried in this order.
_KINDS = (
    ("chat", ("chatroom",), ("body",)),
    ("account", ("email", "google_id"), ()),
    ("ip", ("ip",), ()),
    ("devices", ("os", "os_version", "browser"), ()),
    ("account", ("username",), ("user_id",)),
)
_JSON_KEY = re.compile(r'"([^"\\]{1,64})"\s*:')


def kind_of_header(header: list[str]) -> str:
    """The kind of table a header row opens, "" for none."""
    names = {header_name(cell) for cell in header if cell}
    for kind, *required in _KINDS:
        spellings = SPELLINGS[kind]
        found = {column for column, words in spellings.items() if names & set(words)}
        if len(found) >= 2 and all(found & set(group) for group in required if group):
            return kind
    return ""


def named_kick(*texts: str) -> bool:
    return any("kick" in text.lower() for text in texts)


def json_keys(head: bytes) -> list[str]:
    """The member names among a JSON file's first bytes, in order, each once."""
    keys: list[str] = []
    for key in _JSON_KEY.findall(decode(head)):
        if key not in keys:
            keys.append(key)
    return keys


def json_kinds(head: bytes) -> list[str]:
    """The kinds of table whose columns a JSON file's first records name: the
    keys of each object (a key holding a list or an object starts another)."""
    text = decode(head).lstrip()
    if text[:1] not in ("[", "{"):
        return []
    try:
        value = json.loads(text)
    except ValueError:
        value = None
    kinds: list[str] = []
    groups: list[list[str]] = []
    if value is not None:
        _key_groups(value, groups)
    else:
        groups.append(json_keys(head))
    for keys in groups:
        kind = kind_of_header(keys)
        if kind and kind not in kinds:
            kinds.append(kind)
    return kinds


def _key_groups(value, groups: list[list[str]]) -> None:
    if isinstance(value, list):
        for item in value[:3]:
            _key_groups(item, groups)
    elif isinstance(value, dict):
        groups.append([key for key, item in value.items() if not isinstance(item, (list, dict))])
        for item in value.values():
            if isinstance(item, (list, dict)):
                _key_groups(item, groups)
