"""The header fields of RFC 5322 messages that e-mail rows keep: the
addresses they name, their decoded texts, the date, and the IP addresses of
the relay lines, each told public or private."""

from __future__ import annotations

import email.utils
import ipaddress
import re
from datetime import datetime
from email.header import decode_header, make_header
from email.message import Message
from typing import Any, Callable

from . import timeutil

_RECEIVED_IPS = re.compile(
    r"\[(?:IPv6:)?([0-9A-Fa-f:.]+)\]|\(([0-9]{1,3}(?:\.[0-9]{1,3}){3})\)|"
    r"\b([0-9]{1,3}(?:\.[0-9]{1,3}){3})\b"
)
_ADDRESS = re.compile(r"[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+")
ADDRESS_HEADERS = ("from", "to", "cc", "bcc", "reply-to", "delivered-to", "sender")


def ip_kind(address: str) -> str:
    """ "public" for a global address, "private" for any other readable one, "" otherwise."""
    try:
        return "public" if ipaddress.ip_address(address.strip("[]")).is_global else "private"
    except ValueError:
        return ""


def addresses(message: Message, names: tuple[str, ...] = ADDRESS_HEADERS) -> list[str]:
    """The addresses the header fields name, in lower case, each once."""
    found: list[str] = []
    for name in names:
        for header in message.get_all(name, []) or []:
            for address in _ADDRESS.findall(str(header)):
                address = address.lower()
                if address not in found:
                    found.append(address)
    return found


def decoded(value) -> str:
    text = str(value)
    if "=?" in text:
        try:
            text = str(make_header(decode_header(text)))
        except (LookupError, ValueError, UnicodeError):
            pass  # an encoded word that cannot be decoded is kept as written
    return " ".join(text.split())


def header(message: Message, name: str) -> str:
    value = message.get(name)
    return decoded(value) if value is not None else ""


def relay_ips(message: Message) -> list[str]:
    """The IP addresses of the Received lines (and the originating-IP fields), each once, in order."""
    found: list[str] = []
    for name in ("received", "x-originating-ip", "x-received"):
        for line in message.get_all(name, []) or []:
            for match in _RECEIVED_IPS.finditer(str(line)):
                text = next(group for group in match.groups() if group)
                try:
                    address = str(ipaddress.ip_address(text))
                except ValueError:
                    continue
                if address not in found:
                    found.append(address)
    return found


def date_of(
    message: Message, fallback: Callable[[str], datetime | None] = timeutil.parse_time
) -> tuple[str, datetime | None]:
    """(the Date field as written, its moment when it names its zone)."""
    raw = header(message, "date")
    if not raw:
        return "", None
    try:
        parsed = email.utils.parsedate_to_datetime(raw)
        return raw, parsed if parsed.tzinfo else None
    except (TypeError, ValueError, IndexError):
        return raw, fallback(raw)


def header_facts(
    message: Message, fallback: Callable[[str], datetime | None] = timeutil.parse_time
) -> tuple[dict[str, Any], datetime | None]:
    """The members an e-mail row keeps of a message's headers, and its moment."""
    date_raw, moment = date_of(message, fallback)
    all_emails = addresses(message)
    domains: list[str] = []
    for address in all_emails:
        domain = address.rsplit("@", 1)[1]
        if domain not in domains:
            domains.append(domain)
    ips = relay_ips(message)
    public = [ip for ip in ips if ip_kind(ip) == "public"]
    return {
        "date_raw": date_raw,
        "date_utc": timeutil.iso_utc(moment) if moment else "",
        "from": header(message, "from"),
        "to": header(message, "to"),
        "subject": header(message, "subject"),
        "all_emails": all_emails,
        "domains": domains,
        "all_ips": ips,
        "public_ips": public,
        "private_other_ips": [ip for ip in ips if ip not in public],
        "message_id": header(message, "message-id").strip("<>"),
    }, moment
