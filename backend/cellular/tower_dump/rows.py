"""One row of a tower dump or of a location report read with it, as a store
record: the device's number, IMSI and IMEI, the other party, the times in
UTC, the cells with their technology and timing-advance distance, the
carrier's location estimate and the handset's details.

The carrier's report reader decides what the row says (`build_event`); this
module only lays it out the way the tower-dump store keeps it."""

from __future__ import annotations

from dataclasses import dataclass, field
from datetime import datetime, timedelta
from functools import lru_cache
from typing import Any, Container

from ..carrier_return import normalised_number
from ..cells import identifier
from ..records import Row, TimeReading, build_event

# Metres of one timing-advance step, the width of a ring the search draws
# around a cell: LTE and earlier, and 5G's finer step.
TA_STEP_M = 78.07
TA_STEP_5G_M = 39.04

# The technology of a cell as the store names it, from the carrier's words.
_TECH_WORDS = (("5g", "5G"), ("nr", "5G"), ("lte", "4G"), ("4g", "4G"), ("umts", "3G"), ("wcdma", "3G"),
               ("3g", "3G"), ("cdma", "3G"), ("evdo", "3G"), ("gsm", "2G"), ("2g", "2G"))


@lru_cache(maxsize=256)
def tech_of(network: str) -> str:
    word = network.strip().lower().replace("-", "").replace(" ", "")
    return next((tech for prefix, tech in _TECH_WORDS if word.startswith(prefix)), network.strip())


# The columns whose cells a record keeps as the carrier wrote them, for an
# export in the carrier's own layout: its item number, the parties and the
# handset, the cells, the estimate and the timing advance. (Its times are
# written again in UTC, and its cells' places are the window's.)
SOURCE_COLUMNS = ("item", "duration", "from", "to", "msisdn", "imsi", "imei", "call_type", "first_cell",
                  "last_cell", "enodeb", "sector", "network", "apn", "make", "model", "latitude", "longitude",
                  "accuracy", "confidence", "ta", "ta_metres")


def source_columns(columns: Container[str]) -> tuple[str, ...]:
    """The columns of `SOURCE_COLUMNS` a header has, in that order."""
    return tuple(column for column in SOURCE_COLUMNS if column in columns)


@dataclass(slots=True)
class Use:
    cell: str
    tech: str
    distance_m: float | None = None
    ta_step: int | None = None


@dataclass(slots=True)
class Record:
    line: int
    event: str | None
    direction: str
    number: str
    imsi: str
    imei: str
    associate: str
    at_utc: str | None
    end_utc: str | None
    duration_s: int | None
    est_lat: float | None = None
    est_lon: float | None = None
    est_m: float | None = None
    est_conf: str | None = None
    flags: str = ""
    detail: dict[str, str] = field(default_factory=dict)
    uses: list[Use] = field(default_factory=list)
    # The first cell's place as the row gives it: latitude, longitude, azimuth, beamwidth.
    place: tuple[float, float, float | None, float | None] | None = None
    # The row's filled cells of `SOURCE_COLUMNS`, as written.
    source: dict[str, str] = field(default_factory=dict)


def _seconds_text(moment: datetime) -> str:
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def _flags(row: Row) -> str:
    """The identifiers of a flagged row that may not be the carrier's."""
    names = []
    for column, what in (("from", "number"), ("to", "number"), ("imsi", "IMSI"), ("imei", "IMEI"),
                         ("msisdn", "number")):
        if identifier(row.cell(column), what).flag:
            names.append(f"doubtful_{column}")
    return ",".join(names)


def read_row(row: Row, carrier: str, line: int, times: TimeReading, kept: tuple[str, ...]) -> Record | None:
    """The row's record, or None when it has no time this reader knows; `kept` is `source_columns` of its
    report's header."""
    flags: list[str] = []
    event, _ = build_event(row, carrier=carrier, file_part="", file_name="", line=line, times=times,
                           target="", target_imsi="", markets={}, flags=flags)
    if event is None:
        return None
    texts = row.texts
    get = event.get
    direction = get("direction", "")
    caller, called = get("_from", ""), get("_to", "")
    own = identifier(row.cell("msisdn"), "number").digits if "msisdn" in row.report.columns else ""
    if own:
        number, associate = own, ""
    elif direction == "incoming":
        number, associate = called, caller
    elif direction == "outgoing" or caller:
        number, associate = caller, called
    else:
        # A data session names the device on either side.
        number, associate = called, ""
    start = event["start"]
    duration = get("duration")
    duration_s = int(round(duration)) if duration is not None else None
    # The start is RFC 3339 in UTC already; the store keeps it to the second.
    at_utc = start[:19] + "Z" if start else None
    end_utc = _seconds_text(datetime.fromisoformat(at_utc[:19]) + timedelta(seconds=duration_s)) \
        if at_utc and duration_s else None
    detail = {}
    for key, value in (("apn", get("apn", "")), ("make", texts.get("make")), ("model", texts.get("model"))):
        if value:
            detail[key] = value
    tech = tech_of(get("network", ""))
    uses = [Use(ref["cell"], tech) for ref in event["cells"]]
    record = Record(
        line, texts.get("call_type") or None, direction, normalised_number(number) if number else "",
        get("imsi", ""), get("_imei", ""), normalised_number(associate) if associate else "", at_utc, end_utc,
        duration_s, None, None, None, None, _flags(row) if flags else "", detail, uses, None,
        {column: text for column in kept if (text := texts.get(column))})
    fix = get("fix")
    if fix:
        record.est_lat, record.est_lon = fix["latitude"], fix["longitude"]
        record.est_m = float(fix["accuracy"]) if "accuracy" in fix else None
        record.est_conf = fix.get("confidence")
    if not uses:
        return record
    # The carrier reader takes timing advance from location reports only; a call report's is read here.
    step = event["ta"] if "ta" in event else row.number("ta")
    metres = event["ta_metres"] if "ta_metres" in event else row.number("ta_metres")
    if step is not None or metres is not None:
        first = uses[0]
        first.ta_step = int(step) if step is not None and float(step).is_integer() else None
        first.distance_m = float(metres) if metres is not None else \
            step * (TA_STEP_5G_M if tech == "5G" else TA_STEP_M)
    if not fix:
        latitude, longitude = row.number("latitude"), row.number("longitude")
        if latitude is not None and longitude is not None:
            record.place = (latitude, longitude, row.number("azimuth"), row.number("beamwidth"))
    return record
