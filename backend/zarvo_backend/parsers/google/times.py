"""The times Google's files write: epoch numbers of any of three units, and
the zoned texts `timeutil` reads (ISO texts, long English forms such as
"Monday, January 2, 2023 at 3:04:05 AM PST")."""

from __future__ import annotations

import re
from datetime import datetime

from ... import timeutil

_EPOCH_TEXT = re.compile(r"^-?\d{9,17}(?:\.\d+)?$")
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
    return timeutil.parse_time(text)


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
