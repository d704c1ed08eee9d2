"""What kind of report a carrier's file is, found by its content: the title
block above the header (the carrier's name, the target, the matter, the
dates and the zone of its times) and the header's words. Position never
decides: reports come in any column order, as workbooks, CSV or text."""

from __future__ import annotations

import re
from dataclasses import dataclass, field
from datetime import tzinfo
from itertools import chain
from operator import itemgetter
from typing import Iterator

from zarvo_backend import timeutil
from zarvo_backend.parsers.columns import header_name, squash

from .cells import Cell
from .sheets import Row

# Columns by their canonical name, each with the header spellings that name
# it (compared squashed; the spelling with its bracketed note first, then without).
SPELLINGS: dict[str, tuple[str, ...]] = {
    "item": ("item", "itemno", "itemnumber", "record", "recordno", "recordnumber", "seq", "sequence", "row"),
    "datetime": (
        "datetime",
        "startdatetime",
        "eventdatetime",
        "timestamp",
        "connectiondatetime",
        "calldatetime",
        "sessionstart",
        "sessionstartdatetime",
        "starttimestamp",
    ),
    "date": ("conndate", "date", "calldate", "startdate", "eventdate", "connectiondate", "sessiondate"),
    "time": ("conntime", "time", "calltime", "starttime", "eventtime", "connectiontime", "sessiontime"),
    "seizure": ("seizuretime", "seizure", "seizuretimemmss"),
    "duration": (
        "et",
        "elapsedtime",
        "duration",
        "durationsec",
        "durationsecs",
        "durationseconds",
        "callduration",
        "durations",
        "sessionduration",
        "durationmmss",
        "etmmss",
    ),
    "from": (
        "originatingnumber",
        "callingnumber",
        "caller",
        "anumber",
        "fromnumber",
        "originating",
        "callingparty",
        "callingmsisdn",
        "originatingmsisdn",
    ),
    "to": (
        "terminatingnumber",
        "callednumber",
        "bnumber",
        "tonumber",
        "terminating",
        "calledparty",
        "calledmsisdn",
        "terminatingmsisdn",
    ),
    "dialed": ("dialeddigits", "dialednumber", "dialed"),
    "imei": ("imei", "servedimei", "deviceimei", "imeisv"),
    "imsi": ("imsi", "servedimsi", "deviceimsi"),
    # The device's own number where a report names no caller and callee (a
    # location report of many devices).
    "msisdn": ("msisdn", "mdn", "mobilenumber", "devicenumber", "servedmsisdn"),
    "call_type": ("ct", "calltype", "eventtype", "type", "recordtype", "usagetype", "servicetype"),
    "feature": ("feature", "features", "description", "servicecode", "servicecodes"),
    "network": ("network", "technology", "radio", "rat", "networktype", "accesstype", "tech"),
    "first_cell": (
        "firstcell",
        "1stcell",
        "cell",
        "cellid",
        "firstcellid",
        "1stcellid",
        "originatingcell",
        "startcell",
        "ecgi",
        "cgi",
        "cellsite",
        "eci",
        "ci",
        "firsttower",
        "1sttower",
    ),
    "last_cell": ("lastcell", "lastcellid", "endcell", "terminatingcell", "lasttower"),
    "first_lac": ("firstlac", "lac", "tac", "firstlactac", "lactac", "1stlac", "firsttac"),
    "last_lac": ("lastlac", "lasttac"),
    "plmn": ("mccmnc", "plmn", "firstmccmnc"),
    "enodeb": ("enodeb", "enodebid", "enb", "enbid", "gnodeb"),
    "sector": ("sector", "sectorid", "cellsector"),
    "charging_id": ("chargingid",),
    "bytes_up": ("bytesup", "uplinkbytes", "bytesuplink", "uploadbytes", "uplink"),
    "bytes_down": ("bytesdown", "downlinkbytes", "bytesdownlink", "downloadbytes", "downlink"),
    "apn": ("apn", "accesspointname"),
    "ip": ("publicip", "ipaddress", "ip", "publicipaddress"),
    "port": ("publicport", "ports", "portrange", "port"),
    "private_ip": ("privateip", "privateipaddress"),
    "latitude": ("latitude", "lat", "sitelatitude", "towerlatitude"),
    "longitude": ("longitude", "long", "lon", "lng", "sitelongitude", "towerlongitude"),
    "accuracy": (
        "uncertaintymeters",
        "uncertaintym",
        "uncertainty",
        "accuracym",
        "accuracymeters",
        "accuracy",
        "radius",
        "radiusm",
        "uncertaintyradius",
    ),
    "confidence": ("confidence", "confidencelevel"),
    "method": ("locationmethod", "method", "positioningmethod", "positionmethod"),
    "ta_metres": (
        "timingadvancemeters",
        "tameters",
        "tadistance",
        "tadistancem",
        "rttdistance",
        "rttdistancemeters",
        "distancemeters",
        "distancem",
        "rttmeters",
    ),
    "ta": ("timingadvance", "ta", "tavalue"),
    "azimuth": ("azimuth", "az", "orientation"),
    "beamwidth": ("beamwidth", "horizontalbeamwidth", "beam"),
    "site_id": ("siteid", "sitenumber"),
    "site_name": ("sitename", "site", "cellname", "towername"),
    "address": ("address", "siteaddress", "streetaddress", "location"),
    "city": ("city",),
    "state": ("state",),
    "market": ("market", "marketid"),
    "switch": ("switch", "switchid", "msc"),
    "make": ("make", "manufacturer"),
    "model": ("model", "devicemodel", "makemodel"),
    "reason": ("reason", "statusreason", "statuschange", "status"),
}

# The carrier a title names, in the order the names are looked for (Boost
# Mobile's name holds "t mobile"; AT&T names its Cricket brand's reports).
_CARRIER_NAMES = tuple(
    (re.compile(pattern, re.IGNORECASE), carrier)
    for pattern, carrier in (
        (r"\bboost\b", "boost"),
        (r"\bcricket\b", "att"),
        (r"\bat\s?&\s?t\b", "att"),
        (r"\batt\b", "att"),
        (r"\bt-?\s?mobile\b", "tmobile"),
        (r"\bverizon\b", "verizon"),
        (r"\bdigicel\b", "digicel"),
        (r"\bflow\b", "flow"),
    )
)
_SUBSCRIBER_WORDS = ("subscriber", "account information", "customer information")
_SUBPOENA_WORDS = ("subpoena",)
_TOLL_WORDS = ("toll record", "toll report", "tolls")
# A report of every device that used the cells asked about, not one target's.
DUMP_WORDS = ("tower dump", "cell dump", "cell site dump", "cell tower dump", "tower activity", "cell site activity")
# Titles "label: value" the return reader takes.
_TITLE_LABELS = {
    "target": (
        "targetnumber",
        "target",
        "msisdn",
        "subscribernumber",
        "phonenumber",
        "targetmsisdn",
        "requestednumber",
        "number",
    ),
    "target_imsi": ("targetimsi",),
    "matter_id": (
        "matterid",
        "matter",
        "casenumber",
        "caseno",
        "referencenumber",
        "reference",
        "ticketnumber",
        "trackingnumber",
        "legaldemand",
        "ourreference",
    ),
    "production_date": (
        "productiondate",
        "dateproduced",
        "produced",
        "runtime",
        "rundate",
        "reportdate",
        "datereportrun",
        "asof",
        "listdate",
    ),
    "range": ("daterange", "recordsrequested", "queryperiod", "requestedperiod", "period", "searchcriteria", "dates"),
    "zone": ("timezone", "timezones", "times", "alltimes"),
}


def carrier_of_text(text: str) -> str:
    """The carrier a title names; "" for none."""
    return next((carrier for pattern, carrier in _CARRIER_NAMES if pattern.search(text)), "")


def column_names(header: list[Cell]) -> dict[str, int]:
    """Canonical column names of a header row, each at the first cell that spells it."""
    found: dict[str, int] = {}
    for index, cell in enumerate(header):
        for name in (squash(cell.text), header_name(cell.text)):
            column = next(
                (column for column, names in SPELLINGS.items() if column not in found and name in names), None
            )
            if column is not None:
                found[column] = index
                break
    return found


def report_kind(columns: dict[str, int]) -> str:
    """What a header opens: "cells" (a cell-site list), "locations" (timing
    advance and precision locations), "data" (Verizon's data sessions),
    "usage" (calls, texts and data with their cells), "history" (a status
    history), or "" for none of these."""
    has = columns.keys()
    timed = bool(has & {"datetime", "date", "time"})
    cell = bool(has & {"first_cell", "enodeb"})
    if {"latitude", "longitude"} <= has and cell and not timed:
        return "cells"
    if {"latitude", "longitude"} <= has and timed and not has & {"from", "to", "call_type"}:
        return "locations"
    if "charging_id" in has and timed:
        return "data"
    if timed and has & {"from", "to", "call_type"}:
        return "usage"
    if timed and "reason" in has and not cell:
        return "history"
    return ""


@dataclass
class Title:
    """The title block of a report: its lines and what they state."""

    lines: list[str] = field(default_factory=list)
    values: dict[str, str] = field(default_factory=dict)

    def add(self, cells: list[Cell]) -> None:
        filled = [cell.text for cell in cells if cell.text]
        if not filled:
            return
        if len(filled) == 1 and ": " in filled[0]:
            label, _, value = filled[0].partition(": ")
            filled = [label, value.strip()]
        line = filled[0] if len(filled) == 1 else f"{filled[0].rstrip(':')}: {' '.join(filled[1:])}"
        self.lines.append(line)
        if len(filled) >= 2:
            label = squash(filled[0])
            for key, names in _TITLE_LABELS.items():
                if label in names and key not in self.values:
                    self.values[key] = " ".join(filled[1:]).strip()

    @property
    def text(self) -> str:
        return " / ".join(self.lines)

    def zone(self) -> tuple[tzinfo | None, str]:
        """The zone the title states for the report's times, and how it states it."""
        if "zone" in self.values:
            return timeutil.zone_of(self.values["zone"]) or timeutil.zone_of(f"({self.values['zone']})"), self.values[
                "zone"
            ]
        for line in self.lines:
            lowered = line.lower()
            if "time" in lowered or "utc" in lowered or "gmt" in lowered:
                zone = timeutil.zone_of(line)
                if zone is not None:
                    return zone, line
        return None, ""


@dataclass
class Report:
    """One table of a report file: its title, header, kind and carrier, and its rows (streamed)."""

    sheet: str
    title: Title
    header: list[Cell]
    columns: dict[str, int]
    kind: str
    carrier: str
    rows: Iterator[Row]
    header_line: int

    def __post_init__(self) -> None:
        lowered = self.title.text.lower()
        self.subpoena = any(word in lowered for word in _SUBPOENA_WORDS)
        self.toll = self.subpoena or any(word in lowered for word in _TOLL_WORDS)
        self.cricket = "cricket" in lowered
        self.dump = any(word in lowered for word in DUMP_WORDS)
        # The texts of a row's columns, as one step, for a row as wide as the columns need.
        self.pick = itemgetter(*self.columns.values()) if len(self.columns) > 1 else None
        self.width = max(self.columns.values(), default=-1) + 1


# How far down a report's header may stand below its title block.
_TITLE_ROWS = 40


def reports_of(sheet: str, rows: Iterator[Row]) -> Iterator[Report]:
    """The report of one sheet: the first row within its first rows that
    opens a report this reader knows is its header, the rows above it its
    title. A sheet without one whose first line names a subscriber is a
    "subscriber" report of "label, value" pairs; any other sheet gives nothing."""
    title = Title()
    looked: list[Row] = []
    for line, cells in rows:
        if not any(cell.text for cell in cells):
            continue
        columns = column_names(cells)
        kind = report_kind(columns)
        if kind == "history" and looked and _names_subscriber(looked[0][1]):
            # A subscriber's status history below the subscriber's pairs.
            looked.append((line, cells))
            break
        if kind:
            yield Report(sheet, title, cells, columns, kind, carrier_of_text(title.text), rows, line)
            return
        looked.append((line, cells))
        title.add(cells)
        if len(looked) >= _TITLE_ROWS:
            break
    if looked and _names_subscriber(looked[0][1]):
        first = Title()
        first.add(looked[0][1])
        yield Report(
            sheet, first, [], {}, "subscriber", carrier_of_text(first.text), chain(looked[1:], rows), looked[0][0]
        )


def _names_subscriber(cells: list[Cell]) -> bool:
    text = " ".join(cell.text for cell in cells).lower()
    return any(word in text for word in _SUBSCRIBER_WORDS)
