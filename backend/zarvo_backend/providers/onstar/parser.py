"""An OnStar GPS-fix export read into one vehicle profile.

The export is a table of the vehicle's GPS fixes (data type ROBO_GPS), each
row one fix: its time, position, speed, heading and height, the vehicle's id
(`vehAltId`) and VIN, the ignition cycle it belongs to (`vehicleVix`), whether
OnStar flagged it as not new (`subTaskDataAgeInd`: the last position held) and
the start and end markers S1 and S2 of a trip. Every fix becomes a location
record in the order of the file (a fix whose time cannot be read keeps its
place); the fixes of one ignition cycle make a trip, and the trips are
numbered in the order of their start times.

The fixes are written to the profile's inline list as they are read; the
trips keep only their running figures, and the lines they need (distance,
first and last position) are read back from that list in time order, so a
long export costs the list's private store, not memory.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from datetime import datetime, timezone
from pathlib import Path
from typing import Any

from ... import timeutil
from ...events import Progress, dumps, utf8_line
from ...inputs import Entry
from ...profile import ProfileWriter, meaningful, snake
from .. import UnitOutcome, read_each
from ..columns import Columns, header_name, table_rows_of
from ..reading import BuiltApart

STAGE = "Reading OnStar GPS fixes"
LOCATIONS = "location_records"

# The export's own column names, and the close spellings of the others.
SPELLINGS: dict[str, tuple[str, ...]] = {
    "vix": ("vehiclevix",),
    "age": ("subtaskdataageind",),
    "alternate_id": ("vehaltid",),
    "vin": ("vin", "vehiclevin"),
    "data_type": ("datatype",),
    "time": ("timestamp", "datetime", "time", "gpstime", "gpsdatetime", "gpstimestamp", "fixtime", "utctime",
             "datetimeutc", "timestamputc", "eventtime", "recordedat"),
    "latitude": ("latitude", "lat", "gpslatitude", "gpslat"),
    "longitude": ("longitude", "lon", "lng", "long", "gpslongitude", "gpslon"),
    "speed": ("speed", "speedkmh", "speedkph", "gpsspeed", "vehiclespeed"),
    "heading": ("heading", "headingdegrees", "gpsheading", "direction", "course"),
    "height": ("height", "heightm", "gpsheight", "gpsheightm", "altitude", "gpsaltitude", "elevation"),
    "utc_offset": ("utcoffset", "offset", "gmtoffset", "timezoneoffset", "tzoffset"),
    "marker": ("marker", "tripmarker", "markerid", "tripstatus"),
}
# Header words only this export writes: they claim a table.
OWN_WORDS = frozenset({"vehiclevix", "subtaskdataageind", "vehaltid"})
START_MARKER, END_MARKER = "S1", "S2"
# `subTaskDataAgeInd` values that flag a fix as not new.
HELD_VALUES = frozenset({"1", "y", "yes", "true", "o", "old", "stale", "aged"})
# A table without a named marker column: the first rows tell which column writes S1 and S2.
MARKER_SEARCH_ROWS = 1000
EARTH_RADIUS_M = 6_371_008.8
UNDATED = "~"  # sorts after every time key


def is_export_header(header: list[str]) -> bool:
    return bool({header_name(cell) for cell in header} & OWN_WORDS)


def fix_moment(text: str, header: str) -> datetime | None:
    """The UTC moment of a fix's time: a time that states its zone (or whose
    column does), or epoch seconds or milliseconds; None for any other."""
    value = text.strip()
    if value.isdigit() and 12 <= len(value) <= 13:
        return timeutil.from_epoch(value)
    return timeutil.parse_time(value) or timeutil.row_time(value, header=header)[1]


def _number(text: str) -> float | None:
    try:
        number = float(text)
    except (TypeError, ValueError):
        return None
    return number if math.isfinite(number) else None


def _position(latitude: str, longitude: str) -> tuple[float, float] | None:
    """A fix's position for trip lines: both coordinates in range and not 0, 0."""
    lat, lon = _number(latitude), _number(longitude)
    if lat is None or lon is None or not (-90 <= lat <= 90 and -180 <= lon <= 180) or (lat == 0 and lon == 0):
        return None
    return lat, lon


def distance_m(a: tuple[float, float], b: tuple[float, float]) -> float:
    """The great-circle distance between two positions (haversine)."""
    lat1, lon1, lat2, lon2 = map(math.radians, (*a, *b))
    h = math.sin((lat2 - lat1) / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin((lon2 - lon1) / 2) ** 2
    return 2 * EARTH_RADIUS_M * math.asin(min(1.0, math.sqrt(h)))


@dataclass
class _Trip:
    """One ignition cycle's running figures while the file is read."""
    bucket: str
    first_row: int
    points: int = 0            # fixes that are not held
    start: datetime | None = None
    end: datetime | None = None
    utc_offset: str = ""
    max_speed: float | None = None
    start_marked: bool = False
    end_marked: bool = False
    number: int = 0

    def add(self, moment: datetime | None, held: bool, speed: float | None, offset: str) -> None:
        if not held:
            self.points += 1
            if speed is not None and (self.max_speed is None or speed > self.max_speed):
                self.max_speed = speed
        if moment is not None:
            if self.start is None or moment < self.start:
                self.start = moment
                self.utc_offset = offset or self.utc_offset
            if self.end is None or moment > self.end:
                self.end = moment
        elif offset and not self.utc_offset:
            self.utc_offset = offset


def _iso(moment: datetime | None) -> str:
    return timeutil.iso_utc(moment) if moment else ""


class OnStarVehicle(ProfileWriter):
    def __init__(self, store_root: Path, name_hint: str):
        super().__init__(store_root, "onstar", f"onstar-{snake(name_hint)[:24]}", f"onstar:{name_hint}")
        self.vin = ""
        self.alternate_id = ""
        self.data_type = ""
        self.other_vins: set[str] = set()
        self.trips: dict[str, _Trip] = {}
        self.fixes = 0
        self.old_fixes = 0
        self.undated = 0
        self.first: datetime | None = None
        self.last: datetime | None = None
        self.source_columns: dict[str, str] = {}
        self._last_seen: tuple[str, str, str] | None = None

    def vehicle(self, vin: str, alternate_id: str, data_type: str) -> None:
        if (vin, alternate_id, data_type) == self._last_seen:  # every fix names them again
            return
        self._last_seen = (vin, alternate_id, data_type)
        if meaningful(vin):
            if not self.vin:
                self.vin = vin
            elif vin != self.vin:
                self.other_vins.add(vin)
        if meaningful(alternate_id) and not self.alternate_id:
            self.alternate_id = alternate_id
        if meaningful(data_type) and not self.data_type:
            self.data_type = data_type

    def add_fix(self, *, vix: str, moment: datetime | None, key: str, held: bool, speed: float | None, offset: str,
                marker: str, record: str, identity: str) -> None:
        """`key` is the fix's time key (`UNDATED` without one), `identity` its place in the return,
        `record` the fix's location record as the result writes it."""
        trip = self.trips.get(vix)
        if trip is None:
            trip = self.trips[vix] = _Trip(str(len(self.trips)), self.fixes)
        trip.add(moment, held, speed, offset)
        if marker == START_MARKER:
            trip.start_marked = True
        elif marker == END_MARKER:
            trip.end_marked = True
        self.fixes += 1
        self.old_fixes += held
        if moment is None:
            self.undated += 1
        else:
            self.first = moment if self.first is None or moment < self.first else self.first
            self.last = moment if self.last is None or moment > self.last else self.last
        self.list_field(LOCATIONS).add_text(record, bucket=trip.bucket, identity=identity, sort_key=key)

    # -- the trips --------------------------------------------------------------------
    def _numbered(self) -> list[_Trip]:
        """The trips in start-time order (a trip without a readable time after
        them, in file order), numbered from 1."""
        ordered = sorted(self.trips.values(), key=lambda t: (t.start is None, t.start or datetime.min.replace(
            tzinfo=timezone.utc), t.first_row))
        for number, trip in enumerate(ordered, 1):
            trip.number = number
        return ordered

    def _lines(self) -> dict[str, tuple[tuple[str, str], tuple[str, str], float]]:
        """Each trip's line, read in time order from the fixes written: its first and
        last point (coordinates as written) and its length. The line runs through the
        trip's fixes that are not held and have a position; a fix without a readable
        time cannot be placed on it."""
        lines: dict[str, tuple[tuple[str, str], tuple[str, str], float]] = {}
        writer = self.lists[LOCATIONS].writer
        if writer is None:  # no fix of the return had a place to be written
            return lines
        bucket = None
        first = last = ("", "")
        here: tuple[float, float] | None = None
        length = 0.0
        for trip, latitude, longitude in writer.execute(
                "SELECT bucket, json_extract(payload, '$.latitude'), json_extract(payload, '$.longitude')"
                " FROM records WHERE sort_key <> ? AND json_extract(payload, '$.old_fix') IS NULL"
                " ORDER BY bucket, sort_key, row_id", (UNDATED,)):
            point = (str(latitude or ""), str(longitude or ""))
            position = _position(*point)
            if position is None:
                continue
            if trip != bucket:
                bucket, first, here, length = trip, point, None, 0.0
            if here is not None:
                length += distance_m(here, position)
            here, last = position, point
            lines[trip] = (first, last, length)
        return lines

    def _name_trips(self, ordered: list[_Trip]) -> None:
        """Every fix's route name: its trip's number."""
        writer = self.lists[LOCATIONS].writer
        if writer is None:
            return
        writer.execute("CREATE TEMP TABLE trip_names(bucket TEXT PRIMARY KEY, name TEXT)")
        for trip in ordered:
            writer.execute("INSERT INTO trip_names VALUES (?, ?)", (trip.bucket, f"Trip {trip.number}"))
        writer.execute("UPDATE records SET payload = json_set(payload, '$.route_name',"
                       " (SELECT name FROM trip_names WHERE trip_names.bucket = records.bucket))")

    def _trip_rows(self, ordered: list[_Trip]) -> list[dict[str, Any]]:
        lines = self._lines()
        rows: list[dict[str, Any]] = []
        reach: _Trip | None = None
        previous: tuple[_Trip, tuple[str, str] | None] | None = None
        for trip in ordered:
            line = lines.get(trip.bucket)
            first, last, distance = line if line else (("", ""), ("", ""), 0.0)
            single = trip.points < 2
            during = None
            if trip.start is not None:  # the drive that began before this trip and ends latest
                if reach is not None and reach.end is not None and reach.end >= trip.start:
                    during = reach.number
                if trip.points > 1 and trip.end and (reach is None or reach.end is None or trip.end > reach.end):
                    reach = trip
            row: dict[str, Any] = {
                "trip": trip.number, "start_utc": _iso(trip.start), "end_utc": _iso(trip.end),
                "utc_offset": trip.utc_offset, "distance_m": round(distance, 1),
                "max_speed_kmh": trip.max_speed, "points": trip.points,
                "start_latitude": first[0], "start_longitude": first[1],
                "end_latitude": last[0], "end_longitude": last[1],
                "single_fix": single, "during_trip": during, "previous_trip": None, "from_previous_m": None,
                "from_previous_s": None, "start_marked": trip.start_marked, "end_marked": trip.end_marked,
            }
            if previous is not None:
                before, end_point = previous
                row["previous_trip"] = before.number
                here, there = _position(*end_point) if end_point else None, _position(*first)
                if here and there:
                    row["from_previous_m"] = round(distance_m(here, there), 1)
                if before.end and trip.start:
                    row["from_previous_s"] = round((trip.start - before.end).total_seconds())
            if during is None:  # a fix logged during another trip is no step from the one before
                previous = (trip, last if line else None)
            rows.append(row)
        return rows

    def finish(self, warnings: list[str]) -> dict[str, Any]:
        ordered = self._numbered()
        trips = self._trip_rows(ordered) if self.fixes else []
        if self.fixes:
            self._name_trips(ordered)
        single = sum(1 for row in trips if row["single_fix"])
        profile_id = self.vin or self.alternate_id or "unknown"
        entry: dict[str, Any] = {"provider": "onstar", "profile_id": profile_id, "key": f"onstar:{profile_id}"}
        entry["onstar_vehicle"] = {
            "vin": self.vin, "alternate_id": self.alternate_id, "data_type": self.data_type,
            "first_fix": _iso(self.first), "last_fix": _iso(self.last), "fixes": self.fixes, "trips": len(trips),
            "drives": len(trips) - single, "single_fix_trips": single, "old_fixes": self.old_fixes,
        }
        entry["onstar_trips"] = trips
        entry["onstar_source_columns"] = self.source_columns
        self.finish_entry(entry, message_store="communication_message_store",
                          message_sample="communication_messages", media_sample="media_index")
        entry.setdefault(LOCATIONS, [])
        entry["display_name"] = f"VIN {self.vin}" if self.vin else profile_id
        if self.undated:
            warnings.append(f"OnStar: {self.undated} fix(es) have a time that cannot be read; they are kept"
                            " in file order.")
        if self.other_vins:
            warnings.append(f"OnStar: the export also holds fixes of VIN {', '.join(sorted(self.other_vins))};"
                            f" they are read as fixes of VIN {self.vin}.")
        return entry


class ExportReader:
    def __init__(self, entries: list[Entry], root: str, store_root, progress: Progress, name_hint: str):
        self.entries = entries
        self.root = root
        self.progress = progress
        self.vehicle = OnStarVehicle(store_root, name_hint)
        self.outcome = UnitOutcome(profiles=[])

    def run(self) -> UnitOutcome:
        try:
            read_each(sorted(self.entries, key=lambda e: e.name.lower()), self._export, self.outcome, self.progress,
                      writer=self.vehicle, provider="onstar", stage=STAGE)
            self.outcome.profiles.append(self.vehicle.finish(self.outcome.warnings))
            return self.outcome
        except BaseException:
            self.vehicle.abort()
            raise

    def _export(self, entry: Entry) -> bool:
        vehicle = self.vehicle
        file = entry.name_in_return(self.root)
        table = entry.base_name
        total = entry.size
        report = lambda done: self.progress.report(stage=STAGE, current_path=entry.display, provider="onstar",
                                                   artifact=table, current=done, total=total)
        columns: Columns | None = None
        header: list[str] = []
        marker_cell = ""
        own_cells: set[str] = set()
        searched = 0
        read = False

        def take(fixes: list[tuple | None], _tag: object) -> None:
            nonlocal read
            for fix in fixes:
                if fix is None:
                    continue
                read = True
                vin, alternate_id, data_type, vix, moment, key, held, speed, offset, marker, text, identity = fix
                vehicle.vehicle(vin, alternate_id, data_type)
                vehicle.add_fix(vix=vix, moment=moment, key=key, held=held, speed=speed, offset=offset,
                                marker=marker, record=text, identity=identity)
        with BuiltApart(build_fixes, (file, table), take, size=total,
                        warn=lambda text: self.outcome.warnings.append(f"OnStar: {entry.display}: {text}")) as built:
            for sheet, item in table_rows_of(entry, on_bytes=report):
                if item.header is not header:
                    header = item.header
                    columns = Columns(header, SPELLINGS) if is_export_header(header) else None
                    marker_cell = columns.header_of.get("marker", "") if columns else ""
                    own_cells = set(columns.header_of.values()) if columns else set()
                    searched = 0
                    if columns:
                        for name in ("time", "latitude", "longitude"):
                            if name in columns.header_of:
                                vehicle.source_columns.setdefault("timestamp" if name == "time" else name,
                                                                  columns.header_of[name])
                if columns is None:
                    continue
                if not marker_cell and searched < MARKER_SEARCH_ROWS:
                    searched += 1
                    marker_cell = next((cell for cell, value in item.values.items() if cell not in own_cells
                                        and value.strip().upper() in (START_MARKER, END_MARKER)), "")
                marker = item.values.get(marker_cell, "").strip().upper() if marker_cell else ""
                built.add((columns, item.values, marker, sheet, item.line), columns)
        return read


def build_fixes(context: tuple[str, str], rows: list[tuple]) -> list[tuple | None]:
    """Each export row's fix as `ExportReader` stores it (its vehicle's ids,
    its trip's cycle, its time, moment and key, whether it is held, its speed,
    offset and marker, its record as the result writes it, and its identity),
    None for a row that holds none of the export's columns; built apart from
    the export's reading (in a worker process, or in the parse's own)."""
    file, table = context
    fixes: list[tuple | None] = []
    for columns, values, marker, sheet, line in rows:
        row, _raw = columns.split(values)
        if not row:
            fixes.append(None)
            continue
        written = row.get("time", "")
        moment = fix_moment(written, columns.header_of.get("time", "")) if written else None
        key = timeutil.sort_key(moment) if moment else UNDATED
        held = row.get("age", "").strip().lower() in HELD_VALUES
        speed = _number(row.get("speed", ""))
        offset = row.get("utc_offset", "").strip()
        what = "Held fix (not new)" if held else "GPS fix"
        if marker == START_MARKER:
            what += ", trip start (S1)"
        elif marker == END_MARKER:
            what += ", trip end (S2)"
        record: dict[str, Any] = {
            "label": "OnStar GPS fix", "source_type": "OnStar GPS fix", "what": what, "route_name": "",
            "date_time": key + "Z" if moment else written,
            "latitude": row.get("latitude", ""), "longitude": row.get("longitude", ""),
        }
        for name, member in (("speed", "speed_kmh"), ("heading", "heading_degrees"), ("height", "gps_height_m")):
            if row.get(name):
                record[member] = row[name]
        if offset:
            record["utc_offset"] = offset
        if held:
            record["old_fix"] = True
        record.update({"source_table": table, "source_db": file, "source_row_id": str(line)})
        fixes.append((row.get("vin", ""), row.get("alternate_id", ""), row.get("data_type", ""), row.get("vix", ""),
                      moment, key, held, speed, offset, marker, utf8_line(dumps(record)),
                      f"{file}\x1f{sheet}\x1f{line}"))
    return fixes
