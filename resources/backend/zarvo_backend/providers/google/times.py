"""The times Google's files write: zoned ISO texts, epoch numbers of any of
three units, and long English forms such as "Monday, January 2, 2023 at
3:04:05 AM UTC"."""

from __future__ import annotations

import re
from datetime import datetime, timedelta, timezone

from ... import timeutil

_EPOCH_TEXT = re.compile(r"^-?\d{9,17}(?:\.\d+)?$")
_WEEKDAY = re.compile(r"^(?:mon|tues|wednes|thurs|fri|satur|sun)day,?\s+", re.IGNORECASE)
_LONG = re.compile(r"^(?P<clock>.+?)\s*(?:(?P<utc>UTC|GMT|Z)|(?P<sign>[+-])(?P<h>\d{2}):?(?P<m>\d{2}))$", re.IGNORECASE)
_YEAR_COMMA = re.compile(r"(\d{4}),")
_LONG_FORMS = ("%B %d, %Y %I:%M:%S %p", "%b %d, %Y %I:%M:%S %p", "%B %d, %Y %H:%M:%S", "%b %d, %Y %H:%M:%S",
               "%d %B %Y %H:%M:%S", "%d %b %Y %H:%M:%S", "%Y-%m-%d %H:%M:%S", "%B %d, %Y %I:%M %p")
_BIRTHDAY_FORMS = ("%B %d, %Y", "%b %d, %Y", "%Y-%m-%d", "%m/%d/%Y")


def moment(value) -> datetime | None:
    """The moment a time value names, in UTC, or None. A clock time without a
    zone is never placed in time."""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return timeutil.from_epoch(value)
    text = str(value or "").strip()
    if not text:
        return None
    if _EPOCH_TEXT.match(text):
        return timeutil.from_epoch(text)
    found = timeutil.parse_time(text)
    if found is not None:
        return found
    match = _LONG.match(_WEEKDAY.sub("", text).replace(" at ", " ").replace("\u202f", " "))
    if not match:
        return None
    clock = _YEAR_COMMA.sub(r"\1", " ".join(match["clock"].replace(",", ", ").split()).replace(" ,", ",")).rstrip(",")
    for form in _LONG_FORMS:
        try:
            wall = datetime.strptime(clock, form)
        except ValueError:
            continue
        if match["utc"]:
            return wall.replace(tzinfo=timezone.utc)
        offset = (int(match["h"]) * 60 + int(match["m"])) * (1 if match["sign"] == "+" else -1)
        return (wall - timedelta(minutes=offset)).replace(tzinfo=timezone.utc)
    return None


def kept(value) -> tuple[str, datetime | None]:
    """The text a record keeps for a time (RFC 3339 UTC when readable, else as
    written) and its moment."""
    found = moment(value)
    if found is not None:
        return timeutil.iso_utc(found), found
    return ("" if value is None else str(value).strip()), None


def birthday(text: str) -> str:
    """A birthday as "YYYY-MM-DD" when it reads as a date, else as written."""
    value = " ".join(text.split())
    for form in _BIRTHDAY_FORMS:
        try:
            return datetime.strptime(value, form).strftime("%Y-%m-%d")
        except ValueError:
            continue
    return value
