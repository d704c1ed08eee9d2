"""The `export` action: one device's records written out as CSV in its
carrier's own report columns, one file for its dump records, one for its
timing-advance records and one for its location estimates, so that the
carrier reader reads each back as the records it was made from. A dump's
cells carry the places the window gives them.

Files go only into the chosen folder, under names made from the carrier, the
device key as the store holds it and the kind, and never over a file that is
there: a second export of the same device lands beside the first."""

from __future__ import annotations

import csv
import json
import os
import re
from datetime import datetime
from typing import Any, Callable

from ..carrier_return import CARRIER_NAMES
from .store import DumpStore

Getter = Callable[[dict[str, Any]], object]


def _date(pattern: str) -> Getter:
    def get(record: dict[str, Any]) -> object:
        at = record["at_utc"]
        return datetime.strptime(at, "%Y-%m-%dT%H:%M:%SZ").strftime(pattern) if at else ""

    return get


def _field(name: str) -> Getter:
    return lambda record: "" if record.get(name) is None else record[name]


def _detail(name: str) -> Getter:
    return lambda record: record["detail"].get(name, "")


def _party(own: bool) -> Getter:
    """The caller (own False: the callee) of a call: the device's number on its own side of the call."""

    def get(record: dict[str, Any]) -> object:
        incoming = record["direction"] == "incoming"
        return record["number"] if own != incoming else record["associate"]

    return get


def _use(number: int, member: str) -> Getter:
    def get(record: dict[str, Any]) -> object:
        uses = record["uses"]
        value = uses[number][member] if number < len(uses) else None
        return "" if value is None else value

    return get


def _enodeb(part: str) -> Getter:
    def get(record: dict[str, Any]) -> object:
        cell = record["uses"][0]["cell"] if record["uses"] else ""
        if not cell.isdigit():
            return ""
        return int(cell) // 256 if part == "enodeb" else int(cell) % 256

    return get


def _place(member: str) -> Getter:
    return lambda record: "" if record["place"].get(member) is None else record["place"][member]


def _duration_mss(record: dict[str, Any]) -> object:
    seconds = record["duration_s"]
    return "" if seconds is None else f"{seconds // 60}:{seconds % 60:02d}"


def _as_written(column: str, otherwise: Getter | None = None) -> Getter:
    """The cell the carrier wrote in that column (one of `SOURCE_COLUMNS`), byte for byte, when the record's
    file has the column (empty when its row left it empty); else what the record holds, when `otherwise` can
    say it. A line number or a number put into the store's form is no carrier's value."""

    def get(record: dict[str, Any]) -> object:
        if column in record["source_columns"]:
            return record["source"].get(column, "")
        return otherwise(record) if otherwise else ""

    return get


def _estimate(column: str, member: str) -> Getter:
    """A location estimate's coordinate: in a call report the same columns place the cell's site."""
    written = _as_written(column, _field(member))
    return lambda record: written(record) if record["est_lat"] is not None else ""


_CELL_PLACE = [
    ("Site Latitude", _place("latitude")),
    ("Site Longitude", _place("longitude")),
    ("Azimuth", _place("azimuth")),
    ("Beamwidth", _place("beamwidth")),
]
_HANDSET = [
    ("Technology", _as_written("network", _use(0, "tech"))),
    ("APN", _as_written("apn", _detail("apn"))),
    ("Make", _as_written("make", _detail("make"))),
    ("Model", _as_written("model", _detail("model"))),
]
_IDS = [("IMSI", _as_written("imsi", _field("imsi"))), ("IMEI", _as_written("imei", _field("imei")))]
_ESTIMATE = [
    ("Latitude", _estimate("latitude", "est_lat")),
    ("Longitude", _estimate("longitude", "est_lon")),
    ("Uncertainty (Meters)", _as_written("accuracy", _field("est_m"))),
    ("Confidence", _as_written("confidence", _field("est_conf"))),
]
_TA = [
    ("Timing Advance", _as_written("ta", _use(0, "ta_step"))),
    ("Timing Advance (Meters)", _as_written("ta_metres", _use(0, "distance_m"))),
]
_ITEM = _as_written("item")
_EVENT = _as_written("call_type", _field("event"))
_OWN = _as_written("msisdn", _field("number"))
_FIRST_CELL = _as_written("first_cell", _use(0, "cell"))
_ENODEB = [("eNodeB", _as_written("enodeb", _enodeb("enodeb"))), ("Sector", _as_written("sector", _enodeb("sector")))]
_TECH = ("Technology", _as_written("network", _use(0, "tech")))

# Per carrier and kind: the title block's report name and the columns.
LAYOUTS: dict[tuple[str, str], tuple[str, list[tuple[str, Getter]]]] = {
    ("att", "tower"): (
        "Tower Dump",
        [
            ("Item", _ITEM),
            ("Conn. Date", _date("%m/%d/%Y")),
            ("Conn. Time (UTC)", _date("%H:%M:%S")),
            ("ET", _as_written("duration", _duration_mss)),
            ("Originating Number", _as_written("from", _party(True))),
            ("Terminating Number", _as_written("to", _party(False))),
            *_IDS,
            ("CT", _EVENT),
            ("First Cell", _FIRST_CELL),
            ("Last Cell", _as_written("last_cell", _use(1, "cell"))),
            *_HANDSET,
            *_CELL_PLACE,
        ],
    ),
    ("tmobile", "tower"): (
        "Tower Dump",
        [
            ("Call Type", _EVENT),
            ("Start Date/Time (UTC)", _date("%Y-%m-%d %H:%M:%S")),
            ("Duration (sec)", _as_written("duration", _field("duration_s"))),
            ("Calling Number", _as_written("from", _party(True))),
            ("Called Number", _as_written("to", _party(False))),
            *_IDS,
            ("1st Cell ID", _FIRST_CELL),
            *_HANDSET,
            *_CELL_PLACE,
        ],
    ),
    ("verizon", "tower"): (
        "Tower Dump",
        [
            ("Record Number", _ITEM),
            ("Connection Date/Time (UTC)", _date("%m/%d/%Y %H:%M:%S")),
            ("Duration (Seconds)", _as_written("duration", _field("duration_s"))),
            ("Originating Number", _as_written("from", _party(True))),
            ("Terminating Number", _as_written("to", _party(False))),
            ("Call Type", _EVENT),
            *_IDS,
            *_ENODEB,
            *_HANDSET,
            *_CELL_PLACE,
        ],
    ),
    ("att", "area"): (
        "NELOS Report",
        [
            ("Item", _ITEM),
            ("Date", _date("%m/%d/%Y")),
            ("Time", _date("%H:%M:%S")),
            ("MSISDN", _OWN),
            *_IDS,
            *_ESTIMATE,
            *_TA,
            ("Cell", _FIRST_CELL),
            _TECH,
        ],
    ),
    ("tmobile", "area"): (
        "TrueCall Report",
        [
            ("Start Time (UTC)", _date("%Y-%m-%d %H:%M:%S")),
            ("MSISDN", _OWN),
            *_IDS,
            *_ESTIMATE,
            *_TA,
            ("Cell ID", _FIRST_CELL),
            _TECH,
        ],
    ),
    ("verizon", "area"): (
        "RTT Report",
        [
            ("Date/Time (UTC)", _date("%Y-%m-%d %H:%M:%S")),
            ("MDN", _OWN),
            *_IDS,
            *_ESTIMATE,
            ("RTT Distance (Meters)", _as_written("ta_metres", _use(0, "distance_m"))),
            *_ENODEB,
            _TECH,
        ],
    ),
}

_UNSAFE = re.compile(r"[/\\\x00-\x1f\x7f]")


class ExportRefused(Exception):
    pass


def safe_name(text: str) -> str:
    """A name part with path separators and control characters replaced."""
    return _UNSAFE.sub("_", text)


def _records(store: DumpStore, ids: list[int]) -> list[dict[str, Any]]:
    wanted = sorted(set(ids))
    found: list[dict[str, Any]] = []
    for start in range(0, len(wanted), 500):
        chunk = wanted[start : start + 500]
        rows = store.db.execute(
            "SELECT r.id, r.device, r.kind, r.carrier, r.event, COALESCE(r.direction, ''), COALESCE(r.number, ''),"
            " COALESCE(r.imsi, ''), COALESCE(r.imei, ''), COALESCE(r.associate, ''), r.at_utc, r.duration_s,"
            " r.est_lat, r.est_lon, r.est_m, r.est_conf, r.detail, r.line, c.columns, s.cells FROM records r"
            " LEFT JOIN source_columns c ON c.section_id = r.section_id"
            f" LEFT JOIN source_cells s ON s.record_id = r.id WHERE r.id IN ({','.join('?' * len(chunk))})",
            chunk,
        ).fetchall()
        for (
            record_id,
            device,
            kind,
            carrier,
            event,
            direction,
            number,
            imsi,
            imei,
            associate,
            at_utc,
            duration_s,
            est_lat,
            est_lon,
            est_m,
            est_conf,
            detail,
            line,
            columns,
            cells,
        ) in rows:
            uses = [
                {"cell": cell, "tech": tech, "distance_m": distance, "ta_step": step}
                for cell, tech, distance, step in store.db.execute(
                    "SELECT cell, COALESCE(tech, ''), distance_m, ta_step FROM uses WHERE record_id = ? ORDER BY ord",
                    (record_id,),
                )
            ]
            found.append(
                {
                    "id": record_id,
                    "device": device,
                    "kind": kind,
                    "carrier": carrier,
                    "event": event,
                    "direction": direction,
                    "number": number,
                    "imsi": imsi,
                    "imei": imei,
                    "associate": associate,
                    "at_utc": at_utc,
                    "duration_s": duration_s,
                    "est_lat": est_lat,
                    "est_lon": est_lon,
                    "est_m": est_m,
                    "est_conf": est_conf,
                    "detail": json.loads(detail) if detail else {},
                    "line": line,
                    "uses": uses,
                    "source_columns": set(json.loads(columns)) if columns else set(),
                    "source": json.loads(cells) if cells else {},
                }
            )
    found.sort(key=lambda record: (record["at_utc"] or "", record["id"]))
    return found


def _place_of(places: dict[str, Any], carrier: str, record: dict[str, Any]) -> dict[str, Any]:
    if not record["uses"]:
        return {}
    cell = record["uses"][0]["cell"]
    place = places.get(f"{carrier}:{cell}", places.get(cell))
    return place if isinstance(place, dict) else {}


def _new_file(folder: str, stem: str):
    """A file of its own in the folder: the name, or the name with a number when it is taken."""
    for number in range(1, 10_000):
        name = f"{stem}.csv" if number == 1 else f"{stem} ({number}).csv"
        path = os.path.join(folder, name)
        try:
            return path, open(path, "x", newline="", encoding="utf-8")
        except FileExistsError:
            continue
    raise ExportRefused(f"The folder {folder} holds too many exports of this device already.")


def export(store: DumpStore, args: dict[str, Any]) -> dict[str, Any]:
    folder = args.get("folder") if isinstance(args.get("folder"), str) else ""
    if not os.path.isdir(folder):
        raise ExportRefused(f"The folder {folder} could not be found.")
    ids = [value for value in args.get("records") or [] if isinstance(value, int) and not isinstance(value, bool)]
    device = args.get("device") if isinstance(args.get("device"), str) else ""
    records = [record for record in _records(store, ids) if not device or record["device"] == device]
    if not records:
        raise ExportRefused("None of the records to export is in the tower dump store.")
    places = args.get("places") if isinstance(args.get("places"), dict) else {}
    groups: dict[tuple[str, str], list[dict[str, Any]]] = {}
    for record in records:
        kind = (
            "tower"
            if record["kind"] == "tower"
            else "ta"
            if any(use["distance_m"] is not None for use in record["uses"])
            else "area"
        )
        record["place"] = _place_of(places, record["carrier"], record)
        groups.setdefault((record["carrier"], kind), []).append(record)
    written = []
    for (carrier, kind), group in groups.items():
        layout = LAYOUTS.get((carrier, "tower" if kind == "tower" else "area"))
        if layout is None:
            continue
        report, columns = layout
        key = group[0]["device"] or "no-device"
        path, out = _new_file(folder, safe_name(f"{carrier}-{key}-{kind}"))
        with out:
            writer = csv.writer(out)
            writer.writerow([f"{CARRIER_NAMES.get(carrier, carrier)} {report}"])
            writer.writerow(["Device:", key])
            writer.writerow(["Time Zone:", "UTC"])
            writer.writerow([name for name, _ in columns])
            for record in group:
                writer.writerow([get(record) for _, get in columns])
        written.append({"path": path, "records": len(group), "kind": kind})
    if not written:
        raise ExportRefused("This device's records are of a carrier whose reports cannot be written yet.")
    return {"ok": True, "files": written}
