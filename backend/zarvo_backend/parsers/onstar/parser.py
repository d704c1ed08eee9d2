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
trips keep only their running figures, their lines (distance, first and last
position) among them while their fixes come in time order. The line of a trip
whose fixes do not is read back from that list in time order, so a long
export costs the list's private store, not memory.
"""

from __future__ import annotations

import math
import operator
from dataclasses import dataclass
from datetime import datetime, timezone
from pathlib import Path
from typing import Any, Callable

from ... import timeutil
from ...events import Progress, dumps, utf8_line
from ...inputs import Entry
from ...profile import ProfileWriter, meaningful, snake
from ...readers.tables import TableRow
from ...stores import json_string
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
    "time": (
        "timestamp",
        "datetime",
        "time",
        "gpstime",
        "gpsdatetime",
        "gpstimestamp",
        "fixtime",
        "utctime",
        "datetimeutc",
        "timestamputc",
        "eventtime",
        "recordedat",
    ),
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
EMPTY_ROUTE = '"route_name":""'  # a fix's route name as it is first written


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
    try:
        lat, lon = float(latitude), float(longitude)
    except (TypeError, ValueError):
        return None
    # Neither infinite nor not a number passes the ranges.
    return (lat, lon) if -90 <= lat <= 90 and -180 <= lon <= 180 and (lat or lon) else None


def _on_sphere(position: tuple[float, float]) -> tuple[float, float, float]:
    """A position as `_step` takes it: its latitude and longitude in radians, and the latitude's cosine."""
    lat, lon = math.radians(position[0]), math.radians(position[1])
    return lat, lon, math.cos(lat)


def _step(a: tuple[float, float, float], b: tuple[float, float, float]) -> float:
    """The great-circle distance between two positions as `_on_sphere` gives them (haversine)."""
    lat1, lon1, cos1 = a
    lat2, lon2, cos2 = b
    h = math.sin((lat2 - lat1) / 2) ** 2 + cos1 * cos2 * math.sin((lon2 - lon1) / 2) ** 2
    return 2 * EARTH_RADIUS_M * math.asin(min(1.0, math.sqrt(h)))


def distance_m(a: tuple[float, float], b: tuple[float, float]) -> float:
    """The great-circle distance between two positions (haversine)."""
    return _step(_on_sphere(a), _on_sphere(b))


@dataclass
class _Trip:
    """One ignition cycle's running figures while the file is read."""

    bucket: str
    first_row: int
    points: int = 0  # fixes that are not held
    # The times of its first and last fix as `_stamp` writes them while the
    # file is read, and as moments once it is (see `settle`).
    start_stamp: str | None = None
    end_stamp: str | None = None
    start: datetime | None = None
    end: datetime | None = None
    utc_offset: str = ""
    max_speed: float | None = None
    start_marked: bool = False
    end_marked: bool = False
    number: int = 0
    # The trip's line so far, while the fixes on it come in time order (see OnStarVehicle._lines).
    line_start: tuple[str, str] = ("", "")
    line_end: tuple[str, str] = ("", "")
    here: tuple[float, float] | None = None
    length: float = 0.0
    line_key: str = ""
    in_order: bool = True

    def add_point(self, key: str, point: tuple[str, str], position: tuple[float, float], step: float | None) -> None:
        """A fix on the trip's line (dated, not held, with a position), and
        `step`, its distance from the fix before it on the line, when that one
        was built with it."""
        if not self.in_order:
            return
        if key < self.line_key:
            self.in_order = False
            return
        self.line_key = key
        if self.here is None:
            self.line_start = point
        else:
            self.length += distance_m(self.here, position) if step is None else step
        self.here, self.line_end = position, point

    def add(self, stamp: str | None, held: bool, speed: float | None, offset: str) -> None:
        if not held:
            self.points += 1
            if speed is not None and (self.max_speed is None or speed > self.max_speed):
                self.max_speed = speed
        if stamp is not None:
            if self.start_stamp is None or stamp < self.start_stamp:
                self.start_stamp = stamp
                self.utc_offset = offset or self.utc_offset
            if self.end_stamp is None or stamp > self.end_stamp:
                self.end_stamp = stamp
        elif offset and not self.utc_offset:
            self.utc_offset = offset

    def settle(self) -> None:
        self.start, self.end = _moment(self.start_stamp), _moment(self.end_stamp)


def _stamp(key: str, moment: datetime) -> str:
    """A moment as a text that sorts as it does: its time key, and the
    fraction of its second after it when it has one."""
    return f"{key}.{moment.microsecond:06d}" if moment.microsecond else key


def _moment(stamp: str | None) -> datetime | None:
    return None if stamp is None else datetime.fromisoformat(stamp).replace(tzinfo=timezone.utc)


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
        self.source_columns: dict[str, str] = {}
        self._last_seen: tuple[str, str, str] | None = None
        self.files: set[str] = set()
        # Whether a file was read twice under one name, whose fixes may then be one with those read before.
        self.file_again = False

    def read_file(self, file: str) -> None:
        self.file_again = self.file_again or file in self.files
        self.files.add(file)

    def vehicle(self, ids: tuple[str, str, str]) -> None:
        """The vehicle's VIN, alternate id and data type as a fix names them."""
        if ids == self._last_seen:  # every fix names them again
            return
        self._last_seen = ids
        vin, alternate_id, data_type = ids
        if meaningful(vin):
            if not self.vin:
                self.vin = vin
            elif vin != self.vin:
                self.other_vins.add(vin)
        if meaningful(alternate_id) and not self.alternate_id:
            self.alternate_id = alternate_id
        if meaningful(data_type) and not self.data_type:
            self.data_type = data_type

    def add_fixes(self, fixes: list[tuple | None]) -> int:
        """Fixes as `build_fixes` builds them, in the order of the return; how many were fixes."""
        records: list[tuple[str, str, str, str]] = []
        trips = self.trips
        for fix in fixes:
            if fix is None:
                continue
            ids, vix, key, stamp, held, speed, offset, marker, point, record, identity = fix
            if ids is not None and ids != self._last_seen:
                self.vehicle(ids)
            trip = trips.get(vix)
            if trip is None:
                trip = trips[vix] = _Trip(str(len(trips)), self.fixes + len(records))
            trip.add(stamp, held, speed, offset)
            if point is not None:
                trip.add_point(key, *point)
            if marker == START_MARKER:
                trip.start_marked = True
            elif marker == END_MARKER:
                trip.end_marked = True
            self.old_fixes += held
            if stamp is None:
                self.undated += 1
            records.append((trip.bucket, identity, key, record))
        if records:
            self.fixes += len(records)
            self.list_field(LOCATIONS).add_texts(records)
        return len(records)

    # -- the trips --------------------------------------------------------------------
    def _numbered(self) -> list[_Trip]:
        """The trips in start-time order (a trip without a readable time after
        them, in file order), numbered from 1."""
        for trip in self.trips.values():
            trip.settle()
        ordered = sorted(
            self.trips.values(),
            key=lambda t: (t.start is None, t.start or datetime.min.replace(tzinfo=timezone.utc), t.first_row),
        )
        for number, trip in enumerate(ordered, 1):
            trip.number = number
        return ordered

    def _lines(self) -> dict[str, tuple[tuple[str, str], tuple[str, str], float]]:
        """Each trip's line in time order: its first and last point (coordinates
        as written) and its length. The line runs through the trip's fixes that
        are not held and have a position; a fix without a readable time cannot
        be placed on it. A trip's line is as its fixes came, unless they did
        not come in time order: then it is read back from the fixes written in
        that order (as is every line when a file was read twice, whose fixes may
        be one with others)."""
        lines = {
            trip.bucket: (trip.line_start, trip.line_end, trip.length)
            for trip in self.trips.values()
            if trip.in_order and trip.here is not None and not self.file_again
        }
        writer = self.lists[LOCATIONS].writer
        later = [trip.bucket for trip in self.trips.values() if self.file_again or not trip.in_order]
        if writer is None or not later:  # no fix had a place to be written, or every line is known
            return lines
        writer.execute("CREATE TEMP TABLE unordered_trips(bucket TEXT PRIMARY KEY)")
        for name in later:
            writer.execute("INSERT INTO unordered_trips VALUES (?)", (name,))
        bucket = None
        first = last = ("", "")
        here: tuple[float, float] | None = None
        length = 0.0
        for trip, latitude, longitude in writer.execute(
            "SELECT bucket, json_extract(payload, '$.latitude'), json_extract(payload, '$.longitude')"
            " FROM records WHERE sort_key <> ? AND json_extract(payload, '$.old_fix') IS NULL"
            " AND bucket IN (SELECT bucket FROM unordered_trips) ORDER BY bucket, sort_key, row_id",
            (UNDATED,),
        ):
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
        named = {trip.bucket: EMPTY_ROUTE.replace('""', dumps(f"Trip {trip.number}")) for trip in ordered}
        # The name goes in as the records are spooled. Every record is written
        # with its route name empty, and a quote inside a value is escaped: the
        # first EMPTY_ROUTE of a record is that member and nothing else.
        self.lists[LOCATIONS].spooled_as = lambda bucket, payload: payload.replace(EMPTY_ROUTE, named[bucket], 1)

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
                "trip": trip.number,
                "start_utc": _iso(trip.start),
                "end_utc": _iso(trip.end),
                "utc_offset": trip.utc_offset,
                "distance_m": round(distance, 1),
                "max_speed_kmh": trip.max_speed,
                "points": trip.points,
                "start_latitude": first[0],
                "start_longitude": first[1],
                "end_latitude": last[0],
                "end_longitude": last[1],
                "single_fix": single,
                "during_trip": during,
                "previous_trip": None,
                "from_previous_m": None,
                "from_previous_s": None,
                "start_marked": trip.start_marked,
                "end_marked": trip.end_marked,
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
        starts = [trip.start for trip in ordered if trip.start is not None]
        ends = [trip.end for trip in ordered if trip.end is not None]
        profile_id = self.vin or self.alternate_id or "unknown"
        entry: dict[str, Any] = {"provider": "onstar", "profile_id": profile_id, "key": f"onstar:{profile_id}"}
        entry["onstar_vehicle"] = {
            "vin": self.vin,
            "alternate_id": self.alternate_id,
            "data_type": self.data_type,
            "first_fix": _iso(min(starts, default=None)),
            "last_fix": _iso(max(ends, default=None)),
            "fixes": self.fixes,
            "trips": len(trips),
            "drives": len(trips) - single,
            "single_fix_trips": single,
            "old_fixes": self.old_fixes,
        }
        entry["onstar_trips"] = trips
        entry["onstar_source_columns"] = self.source_columns
        self.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )
        entry.setdefault(LOCATIONS, [])
        entry["display_name"] = f"VIN {self.vin}" if self.vin else profile_id
        if self.undated:
            warnings.append(
                f"OnStar: {self.undated} fix(es) have a time that cannot be read; they are kept in file order."
            )
        if self.other_vins:
            warnings.append(
                f"OnStar: the export also holds fixes of VIN {', '.join(sorted(self.other_vins))};"
                f" they are read as fixes of VIN {self.vin}."
            )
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
            read_each(
                sorted(self.entries, key=lambda e: e.name.lower()),
                self._export,
                self.outcome,
                self.progress,
                writer=self.vehicle,
                provider="onstar",
                stage=STAGE,
            )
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
        report = lambda done: self.progress.report(
            stage=STAGE, current_path=entry.display, provider="onstar", artifact=table, current=done, total=total
        )
        columns: Columns | None = None
        header: list[str] = []
        marker_cell = ""
        time_header = ""
        cells_of: Callable[[TableRow], tuple[str, ...]] | None = None
        own_cells: set[str] = set()
        searched = 0
        read = False

        def take(fixes: list[tuple | None], _tag: object) -> None:
            nonlocal read
            read = vehicle.add_fixes(fixes) > 0 or read

        with BuiltApart(
            build_fixes,
            (file, table),
            take,
            size=total,
            warn=lambda text: self.outcome.warnings.append(f"OnStar: {entry.display}: {text}"),
            plain=True,
        ) as built:
            for sheet, item in table_rows_of(entry, on_bytes=report):
                if item.header is not header:
                    header = item.header
                    columns = Columns(header, SPELLINGS) if is_export_header(header) else None
                    marker_cell = columns.header_of.get("marker", "") if columns else ""
                    own_cells = set(columns.header_of.values()) if columns else set()
                    time_header = columns.header_of.get("time", "") if columns else ""
                    cells_of = None
                    searched = 0
                    if columns:
                        for name in ("time", "latitude", "longitude"):
                            if name in columns.header_of:
                                vehicle.source_columns.setdefault(
                                    "timestamp" if name == "time" else name, columns.header_of[name]
                                )
                if columns is None:
                    continue
                if not marker_cell and searched < MARKER_SEARCH_ROWS:
                    searched += 1
                    marker_cell = next(
                        (
                            cell
                            for cell, value in item.values.items()
                            if cell not in own_cells and value.strip().upper() in (START_MARKER, END_MARKER)
                        ),
                        "",
                    )
                    if marker_cell:
                        cells_of = None
                if cells_of is None:
                    cells_of = fix_cells(columns.header_of, item.names, marker_cell)
                built.add((time_header, sheet, cells_of(item), item.line), columns)
        vehicle.read_file(file)
        return read


# The export's columns in the order `build_fixes` takes them, the marker's cell after them.
FIX_COLUMNS = (
    "vin",
    "alternate_id",
    "data_type",
    "vix",
    "age",
    "time",
    "latitude",
    "longitude",
    "speed",
    "heading",
    "height",
    "utc_offset",
    "marker",
)
_BLANK = [""]


def fix_cells(header_of: dict[str, str], names: list[str], marker_cell: str) -> Callable[[TableRow], tuple[str, ...]]:
    """For rows of a header whose columns are `header_of` and whose places
    are `names`, a row's cells in the order `build_fixes` takes them: those of
    FIX_COLUMNS, then that of `marker_cell` ("" for a column the header lacks),
    each the row's value by that name."""
    wanted = [header_of.get(column) for column in FIX_COLUMNS] + [marker_cell or None]
    # A name repeated is its last place, as the row's values by name hold it; a name the header lacks, the blank after.
    places = {name: number for number, name in enumerate(names)}
    picked = operator.itemgetter(*(places.get(name, len(names)) for name in wanted))  # type: ignore[arg-type]
    whole = len(names)
    placed = marker_cell in places or not marker_cell

    def cells(row: TableRow) -> tuple[str, ...]:
        if len(row.cells) == whole and placed:
            return picked(row.cells + _BLANK)
        values = row.values  # a row shorter or longer than its header, or a marker past its end
        return tuple(values.get(name, "") if name else "" for name in wanted)

    return cells


_LABEL = '"OnStar GPS fix"'
# A fix's `what` (held, and its marker), written as the record writes it.
_WHAT = {
    (held, marker): json_string(("Held fix (not new)" if held else "GPS fix") + suffix)
    for held in (False, True)
    for marker, suffix in (("", ""), (START_MARKER, ", trip start (S1)"), (END_MARKER, ", trip end (S2)"))
}


def _record_form(file: str, table: str, shape: tuple[bool, ...]) -> str:
    """A fix's record as `dumps` writes it, its members in the order of their
    names with their texts escaped as it escapes texts, as a %-format of its
    time, height, heading, latitude, longitude, line, speed, offset (each
    escaped) and `what`, for a fix with (a height, a heading, held, a speed, an
    offset) as `shape` says; a member it lacks takes its text and writes
    nothing. The route name is empty (see OnStarVehicle._name_trips)."""
    height, heading, held, speed, offset = shape

    def member(name: str, present: bool) -> str:
        return f',"{name}":%s' if present else "%.0s"

    def fixed(text: str) -> str:
        return json_string(text).replace("%", "%%")

    return (
        '{"date_time":%s'
        + member("gps_height_m", height)
        + member("heading_degrees", heading)
        + f',"label":{_LABEL},"latitude":%s,"longitude":%s'
        + (',"old_fix":true' if held else "")
        + f',"route_name":"","source_db":{fixed(file)},"source_row_id":%s,"source_table":{fixed(table)}'
        + f',"source_type":{_LABEL}'
        + member("speed_kmh", speed)
        + member("utc_offset", offset)
        + ',"what":%s}'
    )


def build_fixes(context: tuple[str, str], rows: list[tuple]) -> list[tuple | None]:
    """Each export row's fix as `OnStarVehicle.add_fixes` takes it (its
    vehicle's ids where they are not those of the fix before, its trip's
    cycle, its time key and `_stamp` (None when undated), whether it is held,
    its speed, offset and marker, its point on its trip's line if it is one
    (its coordinates as written, its position and its distance from the point
    before it on the line, if that one is among `rows`), its record as the
    result writes it, and its identity), None for a row that holds none of the
    export's columns; built apart from the export's reading (in a worker
    process, or in the parse's own). A row is (its time column's header, its
    sheet, its cells as `fix_cells` picks them, its line). Texts that repeat
    are given as one, which the results' way back from a worker carries once."""
    file, table = context
    # The record's members that are the same for every fix of the file, in the order of their names.
    forms: dict[tuple[bool, ...], str] = {}  # by `_record_form`'s shape
    fixes: list[tuple | None] = []
    same: dict[Any, Any] = {}
    one = same.setdefault
    ids_before = None
    line_ends: dict[str, tuple[float, float, float]] = {}  # the last position on each trip's line among the rows
    for time_header, sheet, cells, line in rows:
        vin, alternate_id, data_type, vix, age, written, latitude, longitude, speed, heading, height, offset, *_ = cells
        if not any(cells[:-1]):
            fixes.append(None)
            continue
        marker = cells[-1].strip().upper()
        # A time written in UTC to the second is its own key; any other is read.
        key = timeutil.utc_second_key(written.strip()) if written else None
        if key is not None:
            dated, stamp = True, key
        else:
            moment = fix_moment(written, time_header) if written else None
            dated = moment is not None
            key = timeutil.sort_key(moment) if dated else UNDATED
            stamp = _stamp(key, moment) if dated else None
        held = age.strip().lower() in HELD_VALUES
        offset = offset.strip()
        shape = (height != "", heading != "", held, speed != "", offset != "")
        form = forms.get(shape) or forms.setdefault(shape, _record_form(file, table, shape))
        record = form % (
            json_string(key + "Z" if dated else written),
            json_string(height),
            json_string(heading),
            json_string(latitude),
            json_string(longitude),
            json_string(str(line)),
            json_string(speed),
            json_string(offset),
            _WHAT.get((held, marker)) or _WHAT[held, ""],
        )
        point = None
        vix = one(vix, vix)
        if dated and not held:
            position = _position(latitude, longitude)
            if position is not None:
                here = _on_sphere(position)
                before = line_ends.get(vix)
                point = ((latitude, longitude), position, None if before is None else _step(before, here))
                line_ends[vix] = here
        ids = one((vin, alternate_id, data_type), (vin, alternate_id, data_type))
        fixes.append(
            (
                None if ids is ids_before else ids,
                vix,
                key,
                stamp,
                held,
                _number(speed),
                one(offset, offset),
                one(marker, marker),
                point,
                utf8_line(record),
                f"{file}\x1f{sheet}\x1f{line}",
            )
        )
        ids_before = ids
    return fixes
