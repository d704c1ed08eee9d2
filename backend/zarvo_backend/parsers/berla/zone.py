"""The time zone of a vehicle report's clock, and its times converted to UTC.

The vehicle writes its times on its own clock, in a zone the report does not
name. Rows that carry both that clock and a GPS UTC reading show the clock's
offset from UTC at their date; a zone is named only when exactly one of the
known zones has that offset at every such reading's date. Nothing else (the
machine's zone, a longitude) is taken for a zone: without the readings the
times stay on the vehicle's clock.

A row marked "Adjusted" holds a time to which the report applied an offset of
its own (`NetOffset`) although it was already on the vehicle's clock; that
offset is undone before the row is read or converted.
"""

from __future__ import annotations

import re
from datetime import datetime, timedelta, timezone
from functools import lru_cache
from typing import Any, Iterable
from zoneinfo import ZoneInfo

from ... import timeutil
from ..columns import squash

# The zones a vehicle clock is matched against, in the order the case model lists them.
ZONES = (
    "UTC",
    "America/New_York",
    "America/Chicago",
    "America/Denver",
    "America/Phoenix",
    "America/Los_Angeles",
    "America/Anchorage",
    "Pacific/Honolulu",
    "Europe/London",
)
# How far a clock may stand from a zone's offset and still fit it: a clock set by hand
# drifts, and the reading is taken a moment apart from the clock's time.
TOLERANCE = timedelta(minutes=5)
# Columns of a GPS UTC reading beside the vehicle clock, by their squashed names.
GPS_UTC = frozenset(
    {
        "gpsdatetime",
        "gpstime",
        "gpsutc",
        "gpsutctime",
        "gpsdatetimeutc",
        "gpstimestamp",
        "utcdatetime",
        "utctime",
        "gpsutcdatetime",
    }
)
CLOCK = "DateTime"
_OFFSET = re.compile(r"^([+-])?(\d{1,2})(?::(\d{2}))?(?::(\d{2}))?$")


@lru_cache(maxsize=None)
def _zone(name: str):
    return timezone.utc if name == "UTC" else ZoneInfo(name)


def is_time_field(name: str) -> bool:
    """A column that holds a time on the vehicle's clock ("DateTime", "StartTime", ...)."""
    plain = squash(name)
    return (
        (plain.endswith(("time", "date")) or plain == "timestamp")
        and plain not in GPS_UTC
        and plain != "elapsedtime"
        and not plain.endswith("utc")
    )


def net_offset(text: str) -> timedelta | None:
    """A `NetOffset` as written: "[+-]h[:mm[:ss]]" or a signed number of hours."""
    value = (text or "").strip()
    match = _OFFSET.match(value)
    if match:
        sign, hours, minutes, seconds = match.groups()
        offset = timedelta(hours=int(hours), minutes=int(minutes or 0), seconds=int(seconds or 0))
        if offset > timedelta(hours=24):
            return None
        return -offset if sign == "-" else offset
    try:
        hours = float(value)
    except ValueError:
        return None
    return timedelta(hours=hours) if abs(hours) <= 24 else None


def is_adjusted(row: dict[str, Any]) -> bool:
    return "adjusted" in str(row.get("TimestampType", "")).lower()


def is_utc(row: dict[str, Any]) -> bool:
    return str(row.get("TimestampType", "")).strip().upper() == "UTC"


def clock_time(row: dict[str, Any], field: str) -> datetime | None:
    """A field's time on the vehicle's clock (an "Adjusted" row's offset undone), or None."""
    wall = timeutil.wall_clock(str(row.get(field, "")).strip())
    if wall is None or not is_adjusted(row):
        return wall
    offset = net_offset(str(row.get("NetOffset", "")))
    return None if offset is None else wall - offset


def _gps_reading(row: dict[str, Any]) -> datetime | None:
    for name, value in row.items():
        if isinstance(value, str) and squash(name) in GPS_UTC:
            text = value.strip()
            moment = timeutil.parse_time(text)
            if moment is None:
                wall = timeutil.wall_clock(text)
                moment = wall.replace(tzinfo=timezone.utc) if wall else None
            if moment is not None:
                return moment
    return None


def _fits(zone: str, clock: datetime, reading: datetime) -> bool:
    offset = clock - reading.replace(tzinfo=None)
    return abs(offset - reading.astimezone(_zone(zone)).utcoffset()) <= TOLERANCE


def _coordinates(row: dict[str, Any]) -> bool:
    return bool(str(row.get("Latitude", "")).strip() and str(row.get("Longitude", "")).strip())


def time_basis(rows: Iterable[dict[str, Any]]) -> dict[str, Any]:
    """`berla_time_basis` of the report's rows: the zone when one fits every GPS
    UTC reading, else the reason no time is converted."""
    readings: list[tuple[datetime, datetime]] = []
    coordinates = 0
    for row in rows:
        coordinates += _coordinates(row)
        if is_utc(row):
            continue
        reading = _gps_reading(row)
        clock = clock_time(row, CLOCK) if reading is not None else None
        if clock is not None and reading is not None:
            readings.append((clock, reading))
    agree = {zone: sum(_fits(zone, clock, reading) for clock, reading in readings) for zone in ZONES}
    fitting = [zone for zone in ZONES if readings and agree[zone] == len(readings)]
    basis: dict[str, Any] = {
        "zone": "",
        "coordinates": coordinates,
        "gps_checked": len(readings),
        "gps_agree": max(agree.values(), default=0),
        "adjusted_restored": 0,
        "reason": "",
    }
    if not readings:
        basis["reason"] = (
            "The report holds no GPS UTC reading beside the vehicle's clock, so the vehicle's time"
            " zone could not be established."
        )
    elif not fitting:
        basis["reason"] = (
            f"The vehicle's clock does not stand at one known time zone's offset from all"
            f" {len(readings)} GPS UTC readings, so its time zone could not be established."
        )
    elif len(fitting) > 1:
        basis["reason"] = (
            f"The vehicle's clock fits more than one time zone ({', '.join(fitting)}) at the dates"
            " of its GPS UTC readings, so its time zone could not be established."
        )
    else:
        basis["zone"] = fitting[0]
    return basis


def convert(row: dict[str, Any], zone: str) -> bool:
    """Adds `{field}Utc` to every time field of the row it can read; True when the
    row was marked "Adjusted" and had its offset undone."""
    utc = is_utc(row)
    restored = False
    for field in [name for name in row if is_time_field(name)]:
        value = row[field]
        if not isinstance(value, str) or not value.strip():
            continue
        if utc:
            wall = timeutil.wall_clock(value.strip())
            moment = wall.replace(tzinfo=timezone.utc) if wall else timeutil.parse_time(value)
        else:
            clock = clock_time(row, field)
            restored = restored or (clock is not None and is_adjusted(row))
            moment = clock.replace(tzinfo=_zone(zone)).astimezone(timezone.utc) if clock else None
        if moment is not None:
            row[f"{field}Utc"] = timeutil.iso_utc(moment)
    return restored
