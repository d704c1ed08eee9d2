"""One row of a tower dump or of a location report read with it, as a store
record: the device's number, IMSI and IMEI, the other party, the times in
UTC, the cells with their technology and timing-advance distance, the
carrier's location estimate and the handset's details.

The row is read by the carrier report reader's rules (its kind, identifiers,
times and cells, from `records`), straight into the record the tower-dump
store keeps, without building that reader's event first."""

from __future__ import annotations

from datetime import datetime, timedelta
from functools import lru_cache
from operator import itemgetter
from typing import Container

from zarvo_backend.stores import json_string, to_json

from ..reports import Report
from ..records import (
    Row,
    TimeReading,
    duration_of,
    location_fix,
    network_of,
    row_cells,
    row_identifiers,
    row_kind,
)

# Metres of one timing-advance step, the width of a ring the search draws
# around a cell: LTE and earlier, and 5G's finer step.
TA_STEP_M = 78.07
TA_STEP_5G_M = 39.04

# The technology of a cell as the store names it, from the carrier's words.
_TECH_WORDS = (
    ("5g", "5G"),
    ("nr", "5G"),
    ("lte", "4G"),
    ("4g", "4G"),
    ("umts", "3G"),
    ("wcdma", "3G"),
    ("3g", "3G"),
    ("cdma", "3G"),
    ("evdo", "3G"),
    ("gsm", "2G"),
    ("2g", "2G"),
)


@lru_cache(maxsize=256)
def network_tech(network: str) -> str | None:
    """The technology of a row's network cell, as the store names it (a report writes a few networks over and
    over); None for none."""
    network = network_of(network)
    word = network.strip().lower().replace("-", "").replace(" ", "")
    return next((tech for prefix, tech in _TECH_WORDS if word.startswith(prefix)), network.strip()) or None


# The columns whose cells a record keeps as the carrier wrote them, for an
# export in the carrier's own layout: its item number, the parties and the
# handset, the cells, the estimate and the timing advance. (Its times are
# written again in UTC, and its cells' places are the window's.)
SOURCE_COLUMNS = (
    "item",
    "duration",
    "from",
    "to",
    "msisdn",
    "imsi",
    "imei",
    "call_type",
    "first_cell",
    "last_cell",
    "enodeb",
    "sector",
    "network",
    "apn",
    "make",
    "model",
    "latitude",
    "longitude",
    "accuracy",
    "confidence",
    "ta",
    "ta_metres",
)


# Each column's name as its JSON object's key.
_KEYS = {column: f'"{column}":' for column in SOURCE_COLUMNS}


def source_columns(columns: Container[str]) -> tuple[str, ...]:
    """The columns of `SOURCE_COLUMNS` a header has, in that order."""
    return tuple(column for column in SOURCE_COLUMNS if column in columns)


class KeptCells:
    """The columns a report keeps as written (`source_columns` of its header), and the JSON object of a
    row's filled cells of them as `to_json` writes it (a column's name needs no escape), None for none:
    written from its parts, several times faster, and from a template made once for the report when the row
    fills every one of them (most rows do)."""

    __slots__ = ("columns", "_pick", "_template", "_quoted")

    def __init__(self, columns: tuple[str, ...]):
        self.columns = columns
        self._pick = itemgetter(*columns) if len(columns) > 1 else None
        self._template = "{" + ",".join(_KEYS[column] + "%s" for column in columns) + "}"
        self._quoted = "{" + ",".join(_KEYS[column] + '"%s"' for column in columns) + "}"

    def json(self, texts: dict[str, str]) -> str | None:
        if self._pick is not None:
            try:
                values = self._pick(texts)
            except KeyError:  # a row narrower than its header
                values = ()
            if values and all(values):
                joined = "".join(values)
                # Texts with no quote, backslash or control character are their own JSON strings, in quotes.
                if joined.isprintable() and '"' not in joined and "\\" not in joined:
                    return self._quoted % values
                return self._template % tuple(map(json_string, values))
        get = texts.get
        parts = [_KEYS[column] + json_string(text) for column in self.columns if (text := get(column))]
        return "{" + ",".join(parts) + "}" if parts else None


# A record as the store writes it, less the ids and what its section gives all
# its records: its columns of `records` (those of its report's
# `RowReading.columns`), its uses (one tuple a cell, of the report's
# `RowReading.use_columns`), its filled cells of `SOURCE_COLUMNS` as written (a
# JSON object; None for none), its first cell's place as the row gives it
# ((cell, (latitude, longitude, azimuth, beamwidth)), or None) and whether it
# has no time.
RECORD_COLUMNS = (
    "device",
    "device_from",
    "event",
    "direction",
    "number",
    "imsi",
    "imei",
    "associate",
    "at_utc",
    "start_utc",
    "end_utc",
    "duration_s",
    "flags",
    "line",
)
# Columns that only some reports fill, after those: the handset's details, where the header has any of them, and
# the carrier's estimate, in a location report; a use's timing-advance distance, where the header has a timing
# advance. A report's records leave out those it cannot fill, which the store leaves empty: the sqlite3 module
# binds a None several times slower than a text or a number (0.15 s of the inserts of 100,000 records).
DETAIL_COLUMNS = ("detail",)
ESTIMATE_COLUMNS = ("est_lat", "est_lon", "est_m", "est_conf")
USE_COLUMNS = ("ord", "cell", "tech", "from_site")
TA_COLUMNS = ("distance_m", "ta_step")
Stored = tuple[tuple, list[tuple], str | None, tuple | None, bool]


def no_imsi(imsi: str) -> bool:
    return imsi in ("", "-1")


def own_device(number: str, imsi: str, imei: str) -> tuple[str | None, str | None]:
    """The device key a record gives by itself (its IMSI's tie comes later)."""
    if number:
        return number, "number"
    if not no_imsi(imsi):
        return f"imsi:{imsi}", "imsi-only"
    if imei:
        return f"imei:{imei}", "imei"
    return None, None


_NO_ESTIMATE = (None, None, None, None)


def _later(at_utc: str, seconds: int) -> str:
    """A time as the store keeps it ("YYYY-MM-DDTHH:MM:SSZ") so many seconds later, in the same form: by its
    clock alone while that stays in its day (by its minutes and seconds while they stay in its hour, as most
    calls do)."""
    minutes, second = divmod(int(at_utc[17:19]) + seconds, 60)
    minute = int(at_utc[14:16]) + minutes
    if 0 <= minute < 60:
        return f"{at_utc[:14]}{minute:02d}:{second:02d}Z"
    clock = int(at_utc[11:13]) * 3600 + int(at_utc[14:16]) * 60 + int(at_utc[17:19]) + seconds
    if 0 <= clock < 86400:
        return f"{at_utc[:11]}{clock // 3600:02d}:{clock // 60 % 60:02d}:{clock % 60:02d}Z"
    # (A whole second's ISO form has no fraction.)
    return (datetime.fromisoformat(at_utc[:19]) + timedelta(seconds=seconds)).isoformat() + "Z"


def _flags(row: Row) -> str:
    """The identifiers of a flagged row that may not be the carrier's."""
    names = []
    for column, what in (
        ("from", "number"),
        ("to", "number"),
        ("imsi", "IMSI"),
        ("imei", "IMEI"),
        ("msisdn", "number"),
    ):
        if row.identifier(column, what).flag:
            names.append(f"doubtful_{column}")
    return ",".join(names)


class RowReading:
    """What every row of one report is read with, worked out once for the report rather than for each row:
    its times' reading, its columns kept as written, which of the columns a record reads it has, and the
    columns of `records` and of `uses` its records fill."""

    __slots__ = ("times", "kept", "own", "locations", "ta", "place", "detail", "columns", "use_columns")

    def __init__(self, report: Report, times: TimeReading):
        columns = report.columns
        self.times = times
        self.kept = KeptCells(source_columns(columns))
        self.own = "msisdn" in columns
        self.locations = report.kind == "locations"
        # (A column the header does not have gives no number.)
        self.ta = "ta" in columns or "ta_metres" in columns
        self.place = "latitude" in columns and "longitude" in columns
        self.detail = "apn" in columns or "make" in columns or "model" in columns
        self.columns = (
            RECORD_COLUMNS + (DETAIL_COLUMNS if self.detail else ()) + (ESTIMATE_COLUMNS if self.locations else ())
        )
        self.use_columns = USE_COLUMNS + (TA_COLUMNS if self.ta else ())


def read_row(row: Row, line: int, reading: RowReading) -> Stored | None:
    """The row's record, or None when it has no time this reader knows."""
    start, is_time, _ = reading.times.row_start(row)
    if not is_time:
        return None
    texts = row.texts
    get = texts.get
    flags: list[str] = []
    caller, called, imsi, imei = row_identifiers(row, flags)
    kind, direction = row_kind(row)
    if kind not in ("voice", "sms", "mms"):
        direction = ""
    own = row.identifier("msisdn", "number").digits if reading.own else ""
    if own:
        number, associate = own, ""
    elif direction == "incoming":
        number, associate = called, caller
    elif direction == "outgoing" or caller:
        number, associate = caller, called
    else:
        # A data session names the device on either side.
        number, associate = called, ""
    # Both are digits already: a number of ten takes its country code, as the carrier reader normalises one.
    if len(number) == 10:
        number = "1" + number
    if len(associate) == 10:
        associate = "1" + associate
    duration = duration_of(get("duration", ""))
    duration_s = int(round(duration)) if duration is not None else None
    # The start is RFC 3339 in UTC already; the store keeps it to the second.
    at_utc = start[:19] + "Z" if start else None
    end_utc = _later(at_utc, duration_s) if at_utc and duration_s else None
    fix = location_fix(row) if reading.locations else None
    network = get("network")
    tech = network_tech(network) if network else None
    cells = enumerate(row_cells(row, {}))
    if reading.ta:
        uses = [(order, cell.cell, tech, 0, None, None) for order, (cell, _, _) in cells]
    else:
        uses = [(order, cell.cell, tech, 0) for order, (cell, _, _) in cells]
    place = None
    if uses:
        if reading.ta:
            step, metres = row.number("ta"), row.number("ta_metres")
            if step is not None or metres is not None:
                distance = float(metres) if metres is not None else step * (TA_STEP_5G_M if tech == "5G" else TA_STEP_M)
                uses[0] = (
                    0,
                    uses[0][1],
                    tech,
                    1,
                    distance,
                    int(step) if step is not None and float(step).is_integer() else None,
                )
        if not fix and reading.place:
            latitude, longitude = row.number("latitude"), row.number("longitude")
            if latitude is not None and longitude is not None:
                place = (uses[0][1], (latitude, longitude, row.number("azimuth"), row.number("beamwidth")))
    columns = (
        *own_device(number, imsi, imei),
        get("call_type") or None,
        direction or None,
        number or None,
        imsi or None,
        imei or None,
        associate or None,
        at_utc,
        at_utc,
        end_utc,
        duration_s,
        (_flags(row) if flags else "") or None,
        line,
    )
    if reading.detail:
        apn, make, model = get("apn"), get("make"), get("model")
        columns += (
            to_json({key: value for key, value in (("apn", apn), ("make", make), ("model", model)) if value})
            if apn or make or model
            else None,
        )
    if reading.locations:
        columns += (
            (
                fix["latitude"],
                fix["longitude"],
                float(fix["accuracy"]) if "accuracy" in fix else None,
                fix.get("confidence"),
            )
            if fix
            else _NO_ESTIMATE
        )
    return (
        columns,
        uses,
        reading.kept.json(texts),
        place,
        at_utc is None,
    )
