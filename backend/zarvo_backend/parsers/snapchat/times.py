"""The times Snapchat writes: "2026-04-11 04:02:00 UTC", the older
"Wed Aug 19 12:00:00 UTC 2021", ISO texts with a zone, and epoch numbers."""

from __future__ import annotations

import re
from datetime import datetime, timezone

from ... import timeutil

_EPOCH = re.compile(r"^-?\d{9,17}(?:\.\d+)?$")
# The time Snapchat writes most: read by its shape, the day checked once.
_UTC_CLOCK = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2} ([0-9]{2}):([0-9]{2}):([0-9]{2}) UTC")
_DATE_STYLE = re.compile(r"^[A-Za-z]{3} [A-Za-z]{3} +\d{1,2} \d{2}:\d{2}:\d{2} (?:UTC|GMT) \d{4}$")


def moment(value: str) -> datetime | None:
    text = " ".join(str(value or "").split())
    if not text:
        return None
    if _EPOCH.match(text):
        return timeutil.from_epoch(text)
    found = timeutil.parse_time(text)
    if found is not None:
        return found
    if _DATE_STYLE.match(text):
        try:
            return datetime.strptime(text.replace("GMT", "UTC"), "%a %b %d %H:%M:%S UTC %Y").replace(
                tzinfo=timezone.utc
            )
        except ValueError:
            return None
    return None


def kept(value: str) -> tuple[str, datetime | None]:
    """The text a record keeps (RFC 3339 UTC when readable, else as written) and its moment."""
    found = moment(value)
    if found is not None:
        return timeutil.iso_utc(found), found
    return str(value or "").strip(), None


def sent(value: str) -> tuple[str, str]:
    """A message's time as kept (`kept(value)[0]`) and its
    `timeutil.sent_sort_key`: a "2026-04-11 04:02:00 UTC" is rewritten
    without being read into a moment, and is its own key."""
    clock = _UTC_CLOCK.fullmatch(value)
    if (
        clock is not None
        and clock[1] <= "23"
        and clock[2] <= "59"
        and clock[3] <= "59"
        and timeutil.real_date(value[:10])
    ):
        key = f"{value[:10]}T{value[11:19]}"
        return key + "Z", key
    text = kept(value)[0]
    return text, timeutil.sent_sort_key(text)
