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
# The zone after a date and time in any form `wall_clock` reads: a word or an offset.
_ZONE_TOKEN = re.compile(r"\(?(?P<word>[A-Za-z]{1,4})\)?|(?P<sign>[+-])(?P<h>\d{2}):?(?P<m>\d{2})")

# The zone words that each name one zone of the United States, or UTC itself,
# and the offset from UTC each stands for. A word that names zones elsewhere
# too (IST, BST, AST, ...) places no time.
_ZONE_WORDS = {
    "UTC": 0,
    "GMT": 0,
    "Z": 0,
    "EST": -5,
    "EDT": -4,
    "CST": -6,
    "CDT": -5,
    "MST": -7,
    "MDT": -6,
    "PST": -8,
    "PDT": -7,
    "AKST": -9,
    "AKDT": -8,
    "HST": -10,
}


def zone_word(word: str) -> tzinfo | None:
    """The fixed offset a zone word stands for ("PST" is UTC-8 whatever the date), or None."""
    hours = _ZONE_WORDS.get(word.upper())
    return None if hours is None else timezone(timedelta(hours=hours))


# The zones of the United States by the names a header or a title gives them
# ("Conn. Time (Eastern)", "Time Zone: Central Time"): the zone's local time,
# daylight saving included, whatever word follows the name.
_ZONE_NAMES = {
    "eastern": "America/New_York",
    "central": "America/Chicago",
    "mountain": "America/Denver",
    "arizona": "America/Phoenix",
    "pacific": "America/Los_Angeles",
    "alaska": "America/Anchorage",
    "alaskan": "America/Anchorage",
    "hawaii": "Pacific/Honolulu",
    "hawaiian": "Pacific/Honolulu",
}
# A name, or a zone word in capitals (a small "est" is as likely "estimated").
_US_ZONE = re.compile(
    rf"\b(?:US/)?(?P<name>{'|'.join(_ZONE_NAMES)})\b|\b(?P<word>{'|'.join(_ZONE_WORDS)})\b", re.IGNORECASE
)


def _us_zone(text: str) -> tzinfo | None:
    for match in _US_ZONE.finditer(text):
        if match["name"]:
            from zoneinfo import ZoneInfo

            return ZoneInfo(_ZONE_NAMES[match["name"].lower()])
        if match["word"].isupper():
            return zone_word(match["word"])
    return None


def parse_time(text: str) -> datetime | None:
    """The moment a time text names, in UTC, or None.

    Only texts that say their zone (Z, UTC, GMT, an offset, or a word that
    names one US zone) or epoch seconds are read: a wall-clock time without a
    zone cannot be placed in time, so it stays as written and sorts as undated.
    """
    value = (text or "").strip()
    if not value:
        return None
    match = _ISO.match(value)
    if match:
        year, month, day, hour, minute, second, fraction, utc, sign, off_h, off_m = match.groups()
        try:
            moment = datetime(
                int(year),
                int(month),
                int(day),
                int(hour),
                int(minute),
                int(second),
                _micro(fraction),
                tzinfo=timezone.utc,
            )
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
    clock, _, last = value.rpartition(" ")
    match = _ZONE_TOKEN.fullmatch(last) if clock else None
    if match is None:
        return None
    if match["sign"]:
        offset = timedelta(hours=int(match["h"]), minutes=int(match["m"]))
        if offset >= timedelta(hours=24):
            return None
        zone: tzinfo | None = timezone(offset if match["sign"] == "+" else -offset)
    else:
        zone = zone_word(match["word"])
    wall = wall_clock(clock) if zone is not None else None
    if wall is None:
        return None
    try:
        return wall.replace(tzinfo=zone).astimezone(timezone.utc)
    except (OverflowError, ValueError):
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


# The last moment `_clock` wrote and its text: a row's time is written for its
# text, its record's sort key and its IP row's, one after the other. The
# moment is held, so no other can be the same object.
_last_clock: tuple[datetime | None, str] = (None, "")


def _clock(moment: datetime) -> str:
    """ "%Y-%m-%dT%H:%M:%S" in UTC (the ISO form to the second, less its offset)."""
    global _last_clock
    last, text = _last_clock
    if moment is not last:
        text = moment.astimezone(timezone.utc).isoformat(timespec="seconds")[:19]
        _last_clock = (moment, text)
    return text


def iso_utc(moment: datetime) -> str:
    """RFC 3339 in UTC, with the fraction of a second it has in milliseconds or,
    when they do not hold it, microseconds: "2023-01-05T10:00:00Z",
    "2023-01-05T10:00:00.250Z"."""
    micro = moment.microsecond
    fraction = "" if not micro else f".{micro // 1000:03d}" if not micro % 1000 else f".{micro:06d}"
    return f"{_clock(moment)}{fraction}Z"


def sort_key(moment: datetime | None) -> str:
    """The stores' sortable time "%Y-%m-%dT%H:%M:%S" (UTC), or "!" when undated."""
    return "!" if moment is None else _clock(moment)


def iso_sort_keys(text: str) -> tuple[str, str]:
    """`sort_key` of a moment and `sent_sort_key` of its `iso_utc`, from that
    text alone: its clock, and the text without its "Z"."""
    return text[:19], text[:-1]


def normalised(text: str) -> tuple[str, datetime | None]:
    """The text a record keeps for a time: RFC 3339 UTC when readable, else as written."""
    moment = parse_time(text)
    return (iso_utc(moment) if moment else (text or "").strip()), moment


# A time in UTC to the second (named so, or at an offset of none), the form
# most messages' times take, whose normalised text and sort key are its own digits.
_UTC_SECOND = re.compile(
    r"([0-9]{4}-[0-9]{2}-[0-9]{2})[Tt ]([0-9]{2}):([0-9]{2}):([0-9]{2})\s*(?:Z|z|UTC|GMT|[+-]00:?00)"
)


@lru_cache(maxsize=1024)
def real_date(date: str) -> bool:
    """Whether "YYYY-MM-DD" is a day of the calendar, in years 1 to 9999."""
    year, month, day = int(date[:4]), int(date[5:7]), int(date[8:])
    return year >= 1 and 1 <= month <= 12 and 1 <= day <= _days_in_month(year, month)


def utc_second_key(text: str) -> str | None:
    """The `sort_key` of a time written in UTC to the second, taken from its
    own digits; None for a time written any other way."""
    match = _UTC_SECOND.fullmatch(text)
    if match:
        date, hour, minute, second = match.groups()
        if hour <= "23" and minute <= "59" and second <= "59" and real_date(date):
            return f"{date}T{hour}:{minute}:{second}"
    return None


def sent_forms(text: str) -> tuple[str, str]:
    """A message's time as written: the text it keeps (`normalised`) and that
    text's `sent_sort_key`; "" and "!" for no time."""
    if not text:
        return "", "!"
    key = utc_second_key(text)
    if key is not None:
        return key + "Z", key
    sent = normalised(text)[0]
    return sent, sent_sort_key(sent)


def local_text(wall: datetime) -> str:
    """A wall-clock time as "YYYY-MM-DDTHH:MM:SS", with no zone."""
    return f"{wall.year:04d}-{wall.month:02d}-{wall.day:02d}T{wall.hour:02d}:{wall.minute:02d}:{wall.second:02d}"


AMBIGUOUS_LOCAL = "the clocks fell back that night, so this time came twice; it is read as its first occurrence"
MISSING_LOCAL = "the clocks went forward that night, so this time did not happen; it is read with the offset before"


def from_zone(wall: datetime, zone: tzinfo) -> tuple[datetime, str]:
    """The moment of a wall-clock time in a zone with daylight saving, and why
    it is in doubt ("" when it is not): a time repeated when the clocks fall
    back is its first occurrence, one skipped when they go forward takes the
    offset before the change."""
    first = wall.replace(tzinfo=zone, fold=0)
    second = wall.replace(tzinfo=zone, fold=1)
    moment = first.astimezone(timezone.utc)
    if first.utcoffset() == second.utcoffset():
        return moment, ""
    # Only a repeated time reads back as itself from both of its moments.
    back = second.astimezone(timezone.utc).astimezone(zone).replace(tzinfo=None, fold=0)
    return moment, AMBIGUOUS_LOCAL if back == wall else MISSING_LOCAL


# -- times of table rows -------------------------------------------------------------

_WALL_CLOCK = (
    "%Y-%m-%d %H:%M:%S",
    "%Y-%m-%dT%H:%M:%S",
    "%Y-%m-%d %H:%M",
    "%Y/%m/%d %H:%M:%S",
    "%m/%d/%Y %H:%M:%S",
    "%m/%d/%Y %I:%M:%S %p",
    "%m/%d/%Y %H:%M",
    "%m/%d/%Y %I:%M %p",
    "%d %b %Y %H:%M:%S",
    "%d %B %Y %H:%M:%S",
    "%b %d, %Y %I:%M:%S %p",
    "%b %d, %Y %H:%M:%S",
    "%B %d, %Y %I:%M:%S %p",
    "%B %d, %Y %H:%M:%S",
    "%B %d, %Y %I:%M %p",
)
# The long English form's extras: "Tuesday, December 5, 2023 at 1:00:03 AM".
_WEEKDAY = re.compile(r"^(?:mon|tues|wednes|thurs|fri|satur|sun)day,?\s+", re.IGNORECASE)
_YEAR_COMMA = re.compile(r"(\d{4}),")
_HEADER_ZONE = re.compile(
    r"\b(UTC|GMT|Z)\b\s*(?:([+-])(\d{1,2})(?::?(\d{2}))?)?|\(([A-Za-z]+/[A-Za-z_]+)\)", re.IGNORECASE
)
_FRACTION = re.compile(r"(\d{1,2}:\d{2}:\d{2})\.(\d+)")
NO_ZONE = "no time zone is stated; the time is kept as written"
NOT_A_TIME = "not a date and time this reader knows; kept as written"


@lru_cache(maxsize=256)
def zone_of(text: str) -> tzinfo | None:
    """The zone a column header or a file's note states: "UTC", "GMT+2",
    "Time (UTC-05:00)", an IANA name in brackets, a US zone's name or word
    ("Eastern", "CST"); None when it states none."""
    match = _HEADER_ZONE.search(text or "")
    if not match:
        return _us_zone(text or "")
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


_ISO_WALL = re.compile(r"^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?$")
_US_WALL = re.compile(r"^(\d{1,2})/(\d{1,2})/(\d{4}) (\d{1,2}):(\d{2})(?::(\d{2}))?(?: ?([AaPp][Mm]))?$")


def wall_clock(text: str) -> datetime | None:
    """A date and time without a zone, in the forms returns write them, with
    its fraction of a second (to the microsecond)."""
    match = _ISO_WALL.match(text)
    if match:
        year, month, day, hour, minute, second, fraction = match.groups()
        try:
            return datetime(int(year), int(month), int(day), int(hour), int(minute), int(second or 0), _micro(fraction))
        except ValueError:
            return None
    if _US_WALL.match(text):  # the form most returns write, with nothing to tidy
        return _wall_to_second(text)
    value = " ".join(text.replace("\u202f", " ").split())
    if not value[:1].isdigit():
        value = " ".join(_WEEKDAY.sub("", value).replace(" at ", " ").replace(",", ", ").split())
        value = _YEAR_COMMA.sub(r"\1", value.replace(" ,", ",")).rstrip(",")
    fraction = _FRACTION.search(value)
    if fraction:
        value = value[: fraction.start()] + fraction.group(1) + value[fraction.end() :]
    wall = _wall_to_second(value)
    return wall.replace(microsecond=_micro(fraction.group(2) if fraction else "")) if wall else None


def _micro(fraction: str | None) -> int:
    """Microseconds of a fraction's digits ("5" is 500000; digits past the sixth are dropped)."""
    return int(fraction[:6].ljust(6, "0")) if fraction else 0


def _wall_to_second(value: str) -> datetime | None:
    try:
        match = _US_WALL.match(value)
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
    for pattern in _WALL_CLOCK:
        try:
            return datetime.strptime(value, pattern)
        except ValueError:
            continue
    return None


def row_time(
    value: str, *, header: str = "", file_zone: tzinfo | None = None, zone_name: str = ""
) -> tuple[dict[str, object], datetime | None]:
    """The members a row keeps for a time cell, and its moment. RFC 3339 UTC
    when the value, its column header or the file states the zone; else the
    text as written with `source_timezone` (the zone the file names but that
    cannot be applied, `zone_name`) or `timestamp_issues` (why it is not
    placed in time). The machine's own zone is never assumed."""
    text = (value or "").strip()
    if not text:
        return {"time": ""}, None
    # An ISO date and time that ends in its clock states no zone: `parse_time` reads none of them.
    moment = None if _ISO_WALL.match(text) else parse_time(text)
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


# -- the message stores' sort key ----------------------------------------------------
# `sent_sort_key` keys a message's `sent` exactly as the program's readers key
# the messages of a store written before the back end keyed them
# (platform/time/sent_sort.cpp): byte order of keys is time order, a time
# with a zone in UTC, the other accepted forms as written, "!" for the rest.
# A test compares the two on a table of awkward times.

# The white space the program trims: not quite Python's (no U+001C-U+001F).
_SORT_SPACE = (
    "\t\n\v\f\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a"
    "\u2028\u2029\u202f\u205f\u3000"
)
_SORT_UTC_SECOND = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}T([0-9]{2}):([0-9]{2}):([0-9]{2})Z")
_SORT_RFC3339 = re.compile(
    r"([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt ]([0-9]{2}):([0-9]{2}):([0-9]{2})"
    r"(?:\.([0-9]+))?(?:[Zz]|([+-])([0-9]{2}):([0-9]{2}))"
)
_SORT_TIME_PATTERNS = (
    "%B %d, %Y, %I:%M:%S %p UTC",
    "%B %d, %Y, %I:%M:%S %p",
    "%Y-%m-%d %H:%M:%S UTC",
    "%Y-%m-%d %H:%M:%S",
)
_SORT_DATE_PATTERNS = ("%B %d, %Y", "%Y-%m-%d")
_MONTH_NAMES = (
    "january",
    "february",
    "march",
    "april",
    "may",
    "june",
    "july",
    "august",
    "september",
    "october",
    "november",
    "december",
)
_DAYS_IN_MONTH = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


def _days_in_month(year: int, month: int) -> int:
    leap = (year % 4 == 0 and year % 100 != 0) or year % 400 == 0
    return 29 if month == 2 and leap else _DAYS_IN_MONTH[month - 1]


def _valid_civil(year: int, month: int, day: int, hour: int, minute: int, second: int) -> bool:
    return 1 <= month <= 12 and 1 <= day <= _days_in_month(year, month) and hour <= 23 and minute <= 59 and second <= 59


def _civil_from_days(days: int) -> tuple[int, int, int]:
    """(year, month, day) of a count of days since 1970-01-01, in any year."""
    z = days + 719468
    era = z // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    month = mp + 3 if mp < 10 else mp - 9
    return yoe + era * 400 + (month <= 2), month, doy - (153 * mp + 2) // 5 + 1


def _days_from_civil(year: int, month: int, day: int) -> int:
    year -= month <= 2
    era = year // 400
    yoe = year - era * 400
    doy = (153 * (month + (-3 if month > 2 else 9)) + 2) // 5 + day - 1
    return era * 146097 + yoe * 365 + yoe // 4 - yoe // 100 + doy - 719468


def _sort_date(year: int, month: int, day: int) -> str:
    written = f"{year:04d}" if 0 <= year <= 9999 else f"-{-year:04d}" if year < 0 else f"+{year}"
    return f"{written}-{month:02d}-{day:02d}"


def _sort_time(year: int, month: int, day: int, hour: int, minute: int, second: int, nanos: int) -> str:
    return _sort_fraction(f"{_sort_date(year, month, day)}T{hour:02d}:{minute:02d}:{second:02d}", nanos)


def _sort_fraction(key: str, nanos: int) -> str:
    """The key with its fraction of a second in 3, 6 or 9 digits, as few as hold it."""
    if not nanos:
        return key
    if not nanos % 1_000_000:
        return f"{key}.{nanos // 1_000_000:03d}"
    if not nanos % 1000:
        return f"{key}.{nanos // 1000:06d}"
    return f"{key}.{nanos:09d}"


def _nanos(digits: str | None) -> int:
    return int(digits[:9].ljust(9, "0")) if digits else 0


class _SortPattern:
    """Reads a whole text with one of the patterns above: a blank takes any
    run of white space (none included), which numbers skip too; %Y takes up to
    four digits or a sign and digits, the other numbers one or two; %B an
    English month in full or its first three letters and %p AM or PM, in any
    ASCII case."""

    def __init__(self, text: str):
        self.text = text
        self.pos = 0

    def skip_space(self) -> None:
        while self.pos < len(self.text) and self.text[self.pos] in _SORT_SPACE:
            self.pos += 1

    def number(self, width: int) -> int | None:
        self.skip_space()
        start = self.pos
        while self.pos - start < width and self.pos < len(self.text) and "0" <= self.text[self.pos] <= "9":
            self.pos += 1
        return int(self.text[start : self.pos]) if self.pos > start else None

    def year(self) -> int | None:
        self.skip_space()
        if self.pos < len(self.text) and self.text[self.pos] in "+-":
            negative = self.text[self.pos] == "-"
            self.pos += 1
            value, start = 0, self.pos
            while self.pos < len(self.text) and "0" <= self.text[self.pos] <= "9":
                if value > 100_000_000:
                    return None
                value = value * 10 + ord(self.text[self.pos]) - 48
                self.pos += 1
            if self.pos == start:
                return None
            return -value if negative else value
        return self.number(4)

    def folded(self, word: str) -> bool:
        end = self.pos + len(word)
        piece = self.text[self.pos : end]
        if len(piece) != len(word) or "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in piece) != word:
            return False
        self.pos = end
        return True

    def read(self, pattern: str) -> tuple[int, int, int, int, int, int] | None:
        fields = {"Y": 0, "m": 0, "d": 0, "H": 0, "M": 0, "S": 0}
        hour12: int | None = None
        pm: bool | None = None
        i = 0
        while i < len(pattern):
            p = pattern[i]
            i += 1
            if p == " ":
                self.skip_space()
                continue
            if p != "%" or i >= len(pattern):
                if self.pos >= len(self.text) or self.text[self.pos] != p:
                    return None
                self.pos += 1
                continue
            spec = pattern[i]
            i += 1
            if spec == "Y":
                value = self.year()
            elif spec == "B":
                value = next((n + 1 for n, name in enumerate(_MONTH_NAMES) if self.folded(name[:3])), None)
                if value is not None:
                    self.folded(_MONTH_NAMES[value - 1][3:])
                spec = "m"
            elif spec == "p":
                pm = True if self.folded("pm") else None if not self.folded("am") else False
                if pm is None:
                    return None
                continue
            else:
                value = self.number(2)
            if value is None:
                return None
            if spec == "I":
                hour12 = value
            else:
                fields[spec] = value
        if self.pos != len(self.text):
            return None
        if hour12 is not None:
            if not 1 <= hour12 <= 12 or pm is None:
                return None
            fields["H"] = hour12 % 12 + (12 if pm else 0)
        moment = (fields["Y"], fields["m"], fields["d"], fields["H"], fields["M"], fields["S"])
        return moment if _valid_civil(*moment) else None


def sent_sort_key(sent: str) -> str:
    """The sort key of a message's `sent`: "%Y-%m-%dT%H:%M:%S" and a fraction
    of 3, 6 or 9 digits when it has one; RFC 3339 in UTC, the other accepted
    forms as written, a date alone at midnight, anything else "!"."""
    # The form most messages are stored with, "%Y-%m-%dT%H:%M:%SZ", is its own key.
    clock = _SORT_UTC_SECOND.fullmatch(sent)
    if clock is not None and clock[1] <= "23" and clock[2] <= "59" and clock[3] <= "59" and real_date(sent[:10]):
        return sent[:19]
    text = sent.strip(_SORT_SPACE)
    if not text:
        return "!"
    match = _SORT_RFC3339.fullmatch(text)
    if match:
        year, month, day, hour, minute, second, fraction, sign, off_h, off_m = match.groups()
        moment = int(year), int(month), int(day), int(hour), int(minute), int(second)
        if not _valid_civil(*moment) or (sign and (int(off_h) >= 24 or int(off_m) >= 60)):
            return "!"
        if not sign:
            # Already in UTC, each field as wide as the key writes it.
            key = f"{year}-{month}-{day}T{hour}:{minute}:{second}"
            return _sort_fraction(key, _nanos(fraction)) if fraction else key
        offset = (int(off_h) * 60 + int(off_m)) * 60
        seconds = (
            _days_from_civil(*moment[:3]) * 86400
            + moment[3] * 3600
            + moment[4] * 60
            + moment[5]
            - (offset if sign == "+" else -offset)
        )
        days, rest = divmod(seconds, 86400)
        return _sort_time(*_civil_from_days(days), rest // 3600, rest % 3600 // 60, rest % 60, _nanos(fraction))
    for pattern in _SORT_TIME_PATTERNS:
        moment = _SortPattern(text).read(pattern)
        if moment:
            return _sort_time(*moment, 0)
    for pattern in _SORT_DATE_PATTERNS:
        moment = _SortPattern(text).read(pattern)
        if moment:
            return f"{_sort_date(*moment[:3])}T00:00:00"
    return "!"
