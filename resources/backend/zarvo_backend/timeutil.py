"""Reading the times that returns write, and the sortable forms the stores keep."""

from __future__ import annotations

import re
from datetime import datetime, timedelta, timezone

_ISO = re.compile(
    r"^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?"
    r"\s*(?:(Z|z|UTC|GMT)|([+-])(\d{2}):?(\d{2}))$"
)
_EPOCH = re.compile(r"^\d{9,10}(?:\.\d+)?$")


def parse_time(text: str) -> datetime | None:
    """The moment a time text names, in UTC, or None.

    Only texts that say their zone (Z, UTC, GMT or an offset) or epoch seconds
    are read: a wall-clock time without a zone cannot be placed in time, so it
    stays as written and sorts as undated.
    """
    value = (text or "").strip()
    if not value:
        return None
    match = _ISO.match(value)
    if match:
        year, month, day, hour, minute, second, fraction, utc, sign, off_h, off_m = match.groups()
        try:
            moment = datetime(int(year), int(month), int(day), int(hour), int(minute), int(second),
                              int((fraction or "0")[:6].ljust(6, "0")), tzinfo=timezone.utc)
        except ValueError:
            return None
        if sign:
            offset = timedelta(hours=int(off_h), minutes=int(off_m))
            if offset >= timedelta(hours=24):
                return None
            try:
                moment = moment - offset if sign == "+" else moment + offset
            except OverflowError:  # before year 1 or after 9999 in UTC
                return None
        return moment
    if _EPOCH.match(value):
        try:
            return datetime.fromtimestamp(float(value), tz=timezone.utc)
        except (OverflowError, OSError, ValueError):
            return None
    return None


def _clock(moment: datetime) -> str:
    m = moment.astimezone(timezone.utc)
    return f"{m.year:04d}-{m.month:02d}-{m.day:02d}T{m.hour:02d}:{m.minute:02d}:{m.second:02d}"


def iso_utc(moment: datetime) -> str:
    """RFC 3339 in UTC to the second: "2023-01-05T10:00:00Z"."""
    return _clock(moment) + "Z"


def sort_key(moment: datetime | None) -> str:
    """The stores' sortable time "%Y-%m-%dT%H:%M:%S" (UTC), or "!" when undated."""
    return "!" if moment is None else _clock(moment)


def normalised(text: str) -> tuple[str, datetime | None]:
    """The text a record keeps for a time: RFC 3339 UTC when readable, else as written."""
    moment = parse_time(text)
    return (iso_utc(moment) if moment else (text or "").strip()), moment
