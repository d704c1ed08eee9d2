"""Reading the times that returns write, and the sortable forms the stores keep."""

from __future__ import annotations

import re
from functools import lru_cache
from datetime import datetime, timedelta, timezone, tzinfo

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


def from_epoch(value: float | int | str) -> datetime | None:
    """The moment of an epoch number in seconds, milliseconds or microseconds,
    told apart by magnitude (a second count that large would lie past the year
    5000); None for a number in none of those ranges."""
    try:
        number = float(value)
    except (TypeError, ValueError):
        return None
    size = abs(number)
    for scale, limit in ((1, 1e11), (1e3, 1e14), (1e6, 1e17)):
        if size < limit:
            try:
                return datetime.fromtimestamp(number / scale, tz=timezone.utc)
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


# -- times of table rows -------------------------------------------------------------

_WALL_CLOCK = ("%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M", "%Y/%m/%d %H:%M:%S",
               "%m/%d/%Y %H:%M:%S", "%m/%d/%Y %I:%M:%S %p", "%m/%d/%Y %H:%M", "%m/%d/%Y %I:%M %p",
               "%d %b %Y %H:%M:%S", "%b %d, %Y %I:%M:%S %p", "%b %d, %Y %H:%M:%S")
_HEADER_ZONE = re.compile(r"\b(UTC|GMT|Z)\b\s*(?:([+-])(\d{1,2})(?::?(\d{2}))?)?|\(([A-Za-z]+/[A-Za-z_]+)\)",
                          re.IGNORECASE)
_FRACTION = re.compile(r"(\d{2}:\d{2}:\d{2})\.\d+")
NO_ZONE = "no time zone is stated; the time is kept as written"
NOT_A_TIME = "not a date and time this reader knows; kept as written"


@lru_cache(maxsize=256)
def zone_of(text: str) -> tzinfo | None:
    """The zone a column header or a file's note states: "UTC", "GMT+2",
    "Time (UTC-05:00)", an IANA name in brackets; None when it states none."""
    match = _HEADER_ZONE.search(text or "")
    if not match:
        return None
    if match.group(5):
        try:
            from zoneinfo import ZoneInfo
            return ZoneInfo(match.group(5))
        except Exception:  # an unknown zone name states no zone this reader can apply
            return None
    if match.group(2):
        offset = timedelta(hours=int(match.group(3)), minutes=int(match.group(4) or 0))
        if offset >= timedelta(hours=24):
            return None
        return timezone(offset if match.group(2) == "+" else -offset)
    return timezone.utc


_ISO_WALL = re.compile(r"^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$")
_US_WALL = re.compile(r"^(\d{1,2})/(\d{1,2})/(\d{4}) (\d{1,2}):(\d{2})(?::(\d{2}))?(?: ?([AaPp][Mm]))?$")


def wall_clock(text: str) -> datetime | None:
    """A date and time without a zone, in the forms returns write them."""
    try:
        match = _ISO_WALL.match(text)
        if match:
            year, month, day, hour, minute, second = match.groups()
            return datetime(int(year), int(month), int(day), int(hour), int(minute), int(second or 0))
        match = _US_WALL.match(text)
        if match:
            month, day, year, hour, minute, second, half = match.groups()
            hour_number = int(hour)
            if half:
                if not 1 <= hour_number <= 12:
                    return None
                hour_number = hour_number % 12 + (12 if half.lower() == "pm" else 0)
            return datetime(int(year), int(month), int(day), hour_number, int(minute), int(second or 0))
    except ValueError:
        return None
    value = _FRACTION.sub(r"\1", " ".join(text.split()))
    for pattern in _WALL_CLOCK:
        try:
            return datetime.strptime(value, pattern)
        except ValueError:
            continue
    return None


def row_time(value: str, *, header: str = "", file_zone: tzinfo | None = None,
             zone_name: str = "") -> tuple[dict[str, object], datetime | None]:
    """The members a row keeps for a time cell, and its moment. RFC 3339 UTC
    when the value, its column header or the file states the zone; else the
    text as written with `source_timezone` (the zone the file names but that
    cannot be applied, `zone_name`) or `timestamp_issues` (why it is not
    placed in time). The machine's own zone is never assumed."""
    text = (value or "").strip()
    if not text:
        return {"time": ""}, None
    moment = parse_time(text)
    if moment is not None:
        return {"time": iso_utc(moment)}, moment
    wall = wall_clock(text)
    zone = zone_of(header) or file_zone
    if wall is not None and zone is not None:
        try:
            moment = wall.replace(tzinfo=zone).astimezone(timezone.utc)
        except (OverflowError, ValueError):
            moment = None
        if moment is not None:
            return {"time": iso_utc(moment)}, moment
    if wall is not None and zone_name:
        return {"time": text, "source_timezone": zone_name}, None
    return {"time": text, "timestamp_issues": [NO_ZONE if wall is not None else NOT_A_TIME]}, None
