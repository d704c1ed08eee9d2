"""One row of a usage, location or data report as a `CellEvent`: its kind
and direction, its start in UTC, its cells with the network their MCC and
MNC name, and the reason, by its carrier's rule, when it cannot be placed."""

from __future__ import annotations

import re
from datetime import datetime
from functools import lru_cache
from typing import Any, Container, NamedTuple

from zarvo_backend import timeutil
from zarvo_backend.stores import json_string, to_json

from .cells import (
    EXACT_DIGITS,
    Cell,
    CellId,
    Identifier,
    cell_id,
    digits_of,
    finite_number,
    identifier,
    lac_in_5g_block,
    seconds_of,
)
from .reports import Report

# Call types as the carriers write them: (kind, direction).
CALL_TYPES: dict[str, tuple[str, str]] = {
    "mo": ("voice", "outgoing"),
    "mt": ("voice", "incoming"),
    "moc": ("voice", "outgoing"),
    "mtc": ("voice", "incoming"),
    "msoriginating": ("voice", "outgoing"),
    "msterminating": ("voice", "incoming"),
    "msoriginatingsmsinmsc": ("sms", "outgoing"),
    "msterminatingsmsinmsc": ("sms", "incoming"),
    "callforwarding": ("voice", "incoming"),
    "smsmo": ("sms", "outgoing"),
    "smsmt": ("sms", "incoming"),
    "mosms": ("sms", "outgoing"),
    "mtsms": ("sms", "incoming"),
    "mmsmo": ("mms", "outgoing"),
    "mmsmt": ("mms", "incoming"),
    "momms": ("mms", "outgoing"),
    "mtmms": ("mms", "incoming"),
    "data": ("data", ""),
    "gprs": ("data", ""),
    "pdp": ("data", ""),
    "lte": ("data", ""),
    "sgw": ("data", ""),
    "pgw": ("data", ""),
    "voice": ("voice", ""),
    "sms": ("sms", ""),
    "mms": ("mms", ""),
    "text": ("sms", ""),
    "incomingcall": ("voice", "incoming"),
    "outgoingcall": ("voice", "outgoing"),
    "incomingsms": ("sms", "incoming"),
    "outgoingsms": ("sms", "outgoing"),
}
# The kind of a row whose call type names none, by its report's kind ("voice" for the others).
_DEFAULT_KINDS = {"locations": "location", "data": "data"}
# The words of a network or feature that name Wi-Fi, found anywhere in its lowered text.
_WIFI_WORDS = re.compile("wifi|wi-fi|wlan|vowifi|epdg")


_NOT_ALNUM = re.compile(r"[^a-z0-9]+")
# A report writes a handful of call types over and over.
_KINDS: dict[tuple[str, str], tuple[str, str]] = {}


@lru_cache(maxsize=1024)
def network_of(network: str) -> str:
    """A network cell as the event names it: "Wi-Fi" for any that names Wi-Fi (a report writes a few
    networks over and over)."""
    return "Wi-Fi" if _WIFI_WORDS.search(network.lower()) else network


def kind_of(call_type: str, default: str) -> tuple[str, str]:
    """(kind, direction) of a call-type cell; the report's default kind when it names none."""
    key = (call_type, default)
    found = _KINDS.get(key)
    if found is None:
        if len(_KINDS) > 10_000:
            _KINDS.clear()
        found = _KINDS[key] = _kind_of(call_type, default)
    return found


def _kind_of(call_type: str, default: str) -> tuple[str, str]:
    value = _NOT_ALNUM.sub("", call_type.lower())
    if value in CALL_TYPES:
        return CALL_TYPES[value]
    for word, kind in (
        ("mms", "mms"),
        ("sms", "sms"),
        ("text", "sms"),
        ("data", "data"),
        ("gprs", "data"),
        ("voice", "voice"),
        ("call", "voice"),
    ):
        if word in value:
            direction = (
                "outgoing"
                if ("orig" in value or "out" in value)
                else "incoming"
                if ("term" in value or "in" in value)
                else ""
            )
            return kind, direction
    return default, ""


def same_number(a: str, b: str) -> bool:
    """Two numbers, each as its digits, alike once a leading country code 1 is set aside."""
    if not a or not b:
        return False
    return a[-10:] == b[-10:] if len(a) >= 10 and len(b) >= 10 else a == b


_NO_CELL = Cell("")


class Row:
    """A report row's cells by column name, from their texts and the places
    of its number cells (as `packed` gives them), without making every cell."""

    __slots__ = ("report", "texts", "_cells", "_numbers")

    def __init__(self, report: Report, texts: list[str], numbers: Container[int] = ()):
        self.report = report
        self._cells = texts
        self._numbers = numbers
        width = len(texts)
        if report.pick is not None and width >= report.width:
            self.texts = dict(zip(report.columns, report.pick(texts)))
        else:
            self.texts = {column: texts[index] for column, index in report.columns.items() if index < width}

    def cell(self, column: str) -> Cell:
        index = self.report.columns.get(column)
        if index is None or index >= len(self._cells):
            return _NO_CELL
        return Cell(self._cells[index], index in self._numbers)

    def identifier(self, column: str, what: str) -> Identifier:
        """`identifier` of the column's cell: a text of digits alone that a number cell holds exactly
        (most of them) is found without making the cell."""
        text = self.texts.get(column, "")
        if text.isdigit() and len(text) <= EXACT_DIGITS:
            return Identifier(text, "")
        return identifier(self.cell(column), what)

    def text(self, column: str) -> str:
        return self.texts.get(column, "")

    def number(self, column: str) -> float | None:
        """A number as written; None for none, and for "nan" or "inf", which no carrier means as one."""
        text = self.texts.get(column)
        return finite_number(text.replace(",", "")) if text else None

    def coordinate(self, column: str, bound: float) -> float | None:
        """A latitude or longitude: a number no further from 0 than `bound`."""
        value = self.number(column)
        return value if value is not None and abs(value) <= bound else None


def _whole(value: float | None) -> int | float | None:
    return int(value) if value is not None and value.is_integer() else value


# A report writes the same durations over and over.
_DURATIONS: dict[str, int | float | None] = {}


def duration_of(text: str) -> int | float | None:
    """The seconds of a duration as written, as an event keeps them; None for none."""
    found = _DURATIONS.get(text, False)
    if found is False:
        if len(_DURATIONS) >= 10_000:
            _DURATIONS.clear()
        found = _DURATIONS[text] = _whole(seconds_of(text))
    return found


class TimeReading:
    """How one report's times are read: the zone its header or title states,
    or None when it states none (its rows then get no start)."""

    def __init__(self, report: Report):
        header_texts = [cell.text for cell in report.header]
        columns = report.columns
        self.header = " ".join(header_texts[columns[c]] for c in ("datetime", "date", "time") if c in columns)
        header_zone = timeutil.zone_of(self.header)
        if header_zone is not None:
            self.zone, self.stated = header_zone, "UTC" if header_zone == timeutil.timezone.utc else self.header
        else:
            self.zone, self.stated = report.title.zone()
        self.report = report
        # The dates of a UTC report's plain times as "YYYY-MM-DD" ("" for one written otherwise): a report
        # writes the same few dates over and over.
        self._utc_dates: dict[str, str] | None = {} if self.zone == timeutil.timezone.utc else None
        self._date_and_time = "datetime" not in columns and "date" in columns and "time" in columns

    def written(self, row: Row) -> str:
        texts = row.texts
        if "datetime" in self.report.columns:
            return texts.get("datetime", "")
        date, time = texts.get("date", ""), texts.get("time", "")
        if not (date and time):
            return date or time
        # A workbook's date-and-time cell in either column gives the date column its day, the time column its clock.
        if len(date) > 10 and _MOMENT.fullmatch(date):
            date = date[:10]
        if len(time) > 10 and _MOMENT.fullmatch(time):
            time = time[11:]
        return f"{date} {time}"

    def moment(self, text: str) -> tuple[datetime | None, bool]:
        """(the moment, whether the text is a time at all)."""
        if not text:
            return None, False
        moment = timeutil.parse_time(text)
        if moment is not None:
            return moment, True
        wall = timeutil.wall_clock(text)
        if wall is None:
            return None, False
        if self.zone is None:
            return None, True
        return wall.replace(tzinfo=self.zone).astimezone(timeutil.timezone.utc), True

    def row_start(self, row: Row) -> tuple[str, bool, str]:
        """`start` of the row's time as `written` gives it, and that text. A UTC report's plain date
        ("M/D/YYYY") and time in columns of their own are read as they are, not joined to be split again."""
        if self._utc_dates is not None and self._date_and_time:
            date, clock = row.texts.get("date", ""), row.texts.get("time", "")
            if "/" in date and " " not in date and len(date) <= 10 and 7 <= len(clock) <= 8:
                start = self._utc_of(date, "0" + clock if len(clock) == 7 else clock)
                if start:
                    return start, True, f"{date} {clock}"
        written = self.written(row)
        return (*self.start(written), written)

    def start(self, text: str) -> tuple[str, bool]:
        """(the moment as RFC 3339 UTC, "" for none; whether the text is a time at all)."""
        if self._utc_dates is not None:
            start = self._plain_utc(text)
            if start:
                return start, True
        moment, is_time = self.moment(text)
        return (timeutil.iso_utc(moment) if moment is not None else ""), is_time

    def _plain_utc(self, text: str) -> str:
        """A UTC report's time written "M/D/YYYY H:MM:SS" or "YYYY-MM-DD HH:MM:SS" (or with a "T") as
        RFC 3339, read without the general readers; "" for a time written any other way."""
        if len(text) == 19 and text[10] in " T" and text[4] == "-":
            date, clock = text[:10], text[11:]
        else:
            date, _, clock = text.partition(" ")
            if "/" not in date:
                return ""
            if len(clock) == 7:
                clock = "0" + clock
        return self._utc_of(date, clock)

    def _utc_of(self, date: str, clock: str) -> str:
        """`_plain_utc` of a date and a time of day of two digits to the hour."""
        if _CLOCK.fullmatch(clock) is None:
            return ""
        dates = self._utc_dates
        day = dates.get(date)
        if day is None:
            if len(dates) >= 10_000:
                dates.clear()
            day = dates[date] = _plain_date(date)
        return f"{day}T{clock}Z" if day else ""


# A date and time as a workbook's date-and-time cell reads.
_MOMENT = re.compile(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(?:\.\d+)?")
# A time of day to the second, as plain times write it.
_CLOCK = re.compile(r"(?:[01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]")
_PLAIN_DATE = re.compile(r"(\d{1,2})/(\d{1,2})/(\d{4})|(\d{4})-(\d{2})-(\d{2})")


def _plain_date(text: str) -> str:
    """A date written "M/D/YYYY" or "YYYY-MM-DD" as "YYYY-MM-DD"; "" for any other text or no such day."""
    match = _PLAIN_DATE.fullmatch(text) if text.isascii() else None
    if match is None:
        return ""
    month, day, year, iso_year, iso_month, iso_day = match.groups()
    try:
        moment = datetime(int(year or iso_year), int(month or iso_month), int(day or iso_day))
    except ValueError:
        return ""
    return f"{moment.year:04d}-{moment.month:02d}-{moment.day:02d}"


def switch_cell(row: Row, markets: dict[str, set[str]]) -> tuple[str, bool]:
    """A 3G cell as Verizon names it, by market, switch, cell and sector:
    "<market>:<switch>-<cell>-<sector>", the market from the row or else from
    the return's cell lists when they give the switch one market; without
    one, "<switch>-<cell>-<sector>" and False. ("", True) for a row without a switch."""
    switch, cell = digits_of(row.text("switch")), digits_of(row.text("first_cell"))
    if not switch or not cell:
        return "", True
    local = f"{switch}-{cell}-{digits_of(row.text('sector')) or '0'}"
    market = digits_of(row.text("market"))
    if not market and len(markets.get(switch, ())) == 1:
        (market,) = markets[switch]
    return (f"{market}:{local}", True) if market else (local, False)


def row_cells(row: Row, markets: dict[str, set[str]]) -> list[tuple[CellId, bool, bool]]:
    """The row's first cell and its last one when that is another, as (the cell, whether it is the first,
    whether its market is known), leaving out a cell that names none."""
    get = row.texts.get
    if "switch" in row.report.columns:
        text, market_known = switch_cell(row, markets)
    else:
        text, market_known = get("first_cell", ""), True
        if not text and get("enodeb"):
            enodeb, sector = digits_of(get("enodeb", "")), digits_of(get("sector", ""))
            text = str(int(enodeb) * 256 + int(sector)) if enodeb and sector else f"enb:{enodeb}" if enodeb else ""
    first = cell_id(text, plmn=digits_of(get("plmn", "")), lac=get("first_lac", "")) if text else None
    text = get("last_cell", "")
    last = cell_id(text, lac=get("last_lac", "")) if text else None
    if first is None:
        return [] if last is None else [(last, False, True)]
    if last is None or last.cell == first.cell:
        return [(first, True, market_known)]
    return [(first, True, market_known), (last, False, True)]


def _cell_refs(row: Row, markets: dict[str, set[str]], carrier: str, at: str) -> tuple[list[dict[str, Any]], str]:
    """The `CellRef`s of a row's cells (see `row_cells`), the first with the row's start, and their list's
    JSON as `to_json` writes it."""
    refs = []
    texts = []
    for (cell, network, plmn, lac), first, market_known in row_cells(row, markets):
        unplaced = (
            "market_unknown"
            if not market_known
            else "tmobile_5g_unrecorded"
            if carrier == "tmobile" and lac_in_5g_block(lac)
            else ""
        )
        if network and not unplaced:  # most cells: placed, of a network their MCC and MNC name
            if first and at:
                refs.append({"cell": cell, "network": network, "at": at})
                texts.append(f'{{"cell":{json_string(cell)},"network":{json_string(network)},"at":{json_string(at)}}}')
            else:
                refs.append({"cell": cell, "network": network})
                texts.append(f'{{"cell":{json_string(cell)},"network":{json_string(network)}}}')
            continue
        ref: dict[str, Any] = {"cell": cell}
        text = '{"cell":' + json_string(cell)
        # A roaming cell's reason comes before its time, as it is known first; any other after it.
        roaming = bool(plmn) and not network
        if roaming:
            ref["unplaced"] = unplaced = unplaced or "roaming"
            text += ',"unplaced":' + json_string(unplaced)
        elif plmn:
            ref["network"] = network
            text += ',"network":' + json_string(network)
        if first and at:
            ref["at"] = at
            text += ',"at":' + json_string(at)
        if unplaced and not roaming:
            ref["unplaced"] = unplaced
            text += ',"unplaced":' + json_string(unplaced)
        refs.append(ref)
        texts.append(text + "}")
    return refs, "[" + ",".join(texts) + "]"


def row_kind(row: Row) -> tuple[str, str]:
    """(kind, direction) of a row by its call type, the report's kind when it names none; a location report's
    row with a timing advance is of the kind "ta"."""
    report, text = row.report, row.texts.get
    kind, direction = kind_of(text("call_type", ""), _DEFAULT_KINDS.get(report.kind, "voice"))
    if report.kind == "locations" and (text("ta") or text("ta_metres")):
        kind = "ta"
    return kind, direction


def row_identifiers(row: Row, flags: list[str]) -> list[str]:
    """The row's calling and called numbers, IMSI and IMEI as their digits ("" for none); `flags` gathers why
    one may not be the carrier's. A doubtful IMEI or IMSI is left out: as the phone's or the SIM's it could
    tie the number to someone else's hardware."""
    text = row.texts.get
    found = []
    for column, what in _IDENTIFIERS:
        value = text(column, "")
        if value.isdigit() and len(value) <= EXACT_DIGITS or not value:  # what `identifier` reads it as, at once
            found.append(value)
            continue
        read = identifier(row.cell(column), what)
        if read.flag:
            flags.append(read.flag)
        found.append("" if read.flag and column in ("imsi", "imei") else read.digits)
    return found


# (column, what it is called)
_IDENTIFIERS = (("from", "number"), ("to", "number"), ("imsi", "IMSI"), ("imei", "IMEI"))


class EventOptions(NamedTuple):
    """What the events of one report's rows are built with, besides their rows."""

    carrier: str
    file_part: str  # the file's name without its extension, which the events' ids start with
    file_name: str
    times: TimeReading
    target: str  # the target's number as its digits; "" when the return names none
    target_imsi: str
    markets: dict[str, set[str]]  # the markets the return's cell lists give each 3G switch


def build_event(
    row: Row, options: EventOptions, *, line: int, flags: list[str]
) -> tuple[tuple[str, str, str, str, str, list[dict[str, Any]], str, bool] | None, str, tuple[str, str]]:
    """The row's event and, when it cannot be read, why (the event is then None); and the IMSI and IMEI it
    names that are the target's own ("" for none): those of a row to or from the target's number (any row
    when the return names no target, or of a report that is not of usage), the IMSI only when it is the
    target's IMSI if that is known, and neither for a record of someone else's leg or toll.

    The event is given as its JSON, written from its parts as `to_json` writes the event (its members in
    the order they are found), with what its reading takes of it: (the JSON, its item, id, start, kind,
    cells, the reason it is unplaced ("" for none), whether it has a Charging ID)."""
    carrier, file_part, file_name, times, target, target_imsi, markets = options
    report = row.report
    text = row.texts.get
    item = text("item") or str(line)
    start, is_time, written = times.row_start(row)
    if not is_time:
        return None, f"no date and time this reader knows ({written or 'empty'})", ("", "")
    kind, direction = row_kind(row)
    nelos = carrier == "att" and report.kind == "locations"
    event_id = f"{file_part}:{'nelos' if nelos else kind}:{item}"
    at = json_string(start)
    parts = [
        f'{{"id":{json_string(event_id)},"kind":{json_string(kind)},"file":{json_string(file_name)},'
        f'"item":{json_string(item)},"start":{at},"time":{at}'
    ]
    if not start:
        parts.append(',"time_as_written":' + json_string(written))
    caller, called, imsi, imei = row_identifiers(row, flags)
    if imsi:
        parts.append(',"imsi":' + json_string(imsi))
    own = not target or report.kind != "usage"
    talk = kind in ("voice", "sms", "mms")
    if talk:
        dialled = called or digits_of(text("dialed", ""))
        from_target = bool(target) and same_number(caller, target)
        to_target = bool(target) and same_number(dialled, target)
        # A number dialled but not written as the called one does not make the row the target's.
        own = own or from_target or (to_target and bool(called))
        other = None
        if from_target and to_target:
            direction = "self"
        elif from_target:
            direction, other = "outgoing", dialled
        elif to_target:
            direction, other = "incoming", caller
        elif direction == "outgoing":
            other = dialled
        elif direction == "incoming":
            other = caller
        if other:
            parts.append(',"other":' + json_string(other))
        if direction:
            parts.append(',"direction":' + json_string(direction))
    # A duration is a finite int or float, which `to_json` writes as its repr.
    duration = duration_of(text("duration", ""))
    if duration is not None:
        parts.append(f',"duration":{duration!r}')
    seizure = duration_of(text("seizure", ""))
    if seizure is not None:
        parts.append(f',"seizure":{seizure!r}')
    network = text("network")
    if network:
        network = network_of(network)
        parts.append(',"network":' + json_string(network))
    feature = text("feature")
    features = [part.strip() for part in feature.split(";") if part.strip()] if feature else []
    apn = text("apn", "")
    if apn:
        parts.append(',"apn":' + json_string(apn))
    cells, cells_json = _cell_refs(row, markets, carrier, start)
    # What a location or data row adds after its cells.
    extra: dict[str, Any] = {}
    if kind == "ta" or report.kind == "locations":
        _location(row, extra)
    if kind == "data":
        _data(row, extra, apn)
    if carrier == "att" and kind == "data" and any("rollover" in part.lower() for part in features):
        extra["rollover"] = True
        if cells:
            cells[0]["unplaced"] = "rollover_first_cell"
            cells_json = to_json(cells)
    parts.append(',"cells":' + cells_json)
    if extra:
        parts.append("," + to_json(extra)[1:-1])
    unplaced = ""
    if extra.get("ims"):
        unplaced = "ims"
    elif report.toll and report.subpoena:
        unplaced = "subpoena_toll"
    elif not cells:
        wifi = network == "Wi-Fi" or bool(feature and _WIFI_WORDS.search(feature.lower()))
        if wifi and talk:
            unplaced = "wifi_call"
        elif wifi:
            unplaced = "wifi_cell"
        elif (target_imsi and imsi and imsi != target_imsi) or report.toll:
            unplaced = "toll_record" if carrier == "att" else "other_party_leg"
        elif kind != "location":
            unplaced = "no_cell"
        elif "fix" in extra and "accuracy" not in extra["fix"]:
            unplaced = "unknown_radius"
    elif kind == "location" and "fix" in extra and "accuracy" not in extra["fix"]:
        unplaced = "unknown_radius"
    elif cells[0].get("unplaced") == "tmobile_5g_unrecorded":
        unplaced = "tmobile_5g_unrecorded"
    if unplaced:
        parts.append(',"unplaced":' + json_string(unplaced))
    if features:
        parts.append(',"features":' + to_json(features))
    if flags:
        parts.append(',"flags":' + to_json(flags))
    parts.append("}")
    if unplaced in ("toll_record", "other_party_leg", "subpoena_toll"):
        own = False
    elif not own and not talk:
        own = same_number(caller, target) or same_number(called, target)
    return (
        ("".join(parts), item, event_id, start, kind, cells, unplaced, bool(extra.get("charging_id"))),
        "",
        (imsi if imsi and own and (not target_imsi or imsi == target_imsi) else "", imei if own else ""),
    )


def location_fix(row: Row) -> dict[str, Any] | None:
    """The place a location report's row gives, None for none."""
    latitude, longitude = row.coordinate("latitude", 90), row.coordinate("longitude", 180)
    if latitude is None or longitude is None:
        return None
    fix: dict[str, Any] = {"latitude": latitude, "longitude": longitude}
    accuracy = row.number("accuracy")
    if accuracy is not None:
        fix["accuracy"] = _whole(accuracy)
        fix["accuracy_text"] = row.text("accuracy")
    for column in ("confidence", "method"):
        if row.text(column):
            fix[column] = row.text(column)
    return fix


def _location(row: Row, event: dict[str, Any]) -> None:
    fix = location_fix(row)
    if fix is not None:
        event["fix"] = fix
    ta, metres = row.number("ta"), row.number("ta_metres")
    if ta is not None:
        event["ta"] = _whole(ta)
        event["ta_zero"] = ta == 0
    if metres is not None:
        event["ta_metres"] = _whole(metres)
        event.setdefault("ta_zero", metres == 0)


def _data(row: Row, event: dict[str, Any], apn: str) -> None:
    charging = row.text("charging_id")
    if charging:
        event["charging_id"] = digits_of(charging) or charging
    for column in ("bytes_up", "bytes_down"):
        value = row.number(column)
        if value is not None:
            event[column] = _whole(value)
    if "ims" in apn.lower():
        event["ims"] = True
    ip = row.text("ip")
    if ip:
        event["ips"] = [ip]
        if row.text("port"):
            event["nat"] = [{"public": ip, "ports": row.text("port")}]
    if row.text("private_ip"):
        event.setdefault("ips", []).append(row.text("private_ip"))
