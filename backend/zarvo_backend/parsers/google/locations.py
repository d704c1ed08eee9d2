"""Location History: the raw points of Records.json and the visits and
journeys of the semantic history, each as a location record. Coordinates
stay as written (E7 integers are only moved seven places)."""

from __future__ import annotations

from decimal import Decimal, InvalidOperation
from json.encoder import encode_basestring as _json_text
from typing import Any, BinaryIO

import ijson

from ...events import dumps, utf8_line
from ...readers.text import utf8_bytes
from ..reading import BuiltApart
from . import times
from .account import point_identity

RECORD_COLUMNS = {
    "latitude": "latitudeE7",
    "longitude": "longitudeE7",
    "time": "timestamp",
    "radius_meters": "accuracy",
}
# The columns of a point whose time is only in "timestampMs" (every record of those shares one).
_MS_COLUMNS = {**RECORD_COLUMNS, "time": "timestampMs"}


def coordinate(item: dict, name: str) -> float | None:
    """A coordinate from "{name}E7" (an integer of 1e-7 degrees) or "{name}"."""
    value = item.get(f"{name}E7")
    if isinstance(value, int) and not isinstance(value, bool):
        return value / 10_000_000  # correctly rounded: the same double as the decimal shifted
    try:
        if value is not None:
            return float(Decimal(str(value)).scaleb(-7))
        value = item.get(name)
        return float(Decimal(str(value))) if value is not None else None
    except (InvalidOperation, ValueError):
        return None


def _number(value: Any) -> Any:
    if type(value) is int:  # most numbers: an integer stays itself
        return value
    if value is None or isinstance(value, bool):
        return None
    try:
        number = Decimal(str(value))
    except InvalidOperation:
        return None
    return int(number) if number == number.to_integral_value() else float(number)


def _json_number(value: int | float) -> str:
    """A number as `dumps` writes it."""
    return repr(value) if value - value == 0 else dumps(value)


def _member(key: str, value: Any, number: bool) -> str:
    """`,"key":value` of a point's number or text as its record keeps it
    (see `build_records`), or "" when the record has no such member."""
    if value is None:
        return ""
    if number:
        value = _number(value)
        return "" if value is None else f',"{key}":{_json_number(value)}'
    return "" if value == "" else f',"{key}":{_json_text(str(value))}'


# The members of a point's record that are the same in every one, as `dumps` writes them.
_LABEL = dumps("Location History")
_SOURCE_TYPE = "Location History Records"
_COLUMNS_JSON, _MS_COLUMNS_JSON = dumps(RECORD_COLUMNS), dumps(_MS_COLUMNS)


def build_records(context: tuple[str, str], items: list) -> list[tuple[str, str, str, str]]:
    """The location records of Records.json's points (each as
    `ListField.add_texts` takes it: no bucket, its identity, its sort key and
    the record as the result writes it), built apart from the file's
    reading (in a worker process, or in the parse's own); a point without both
    coordinates gives none. The context is the file's label and its path. A
    record's text is put together from its members' (the file's, once), as
    `dumps` writes the record: its members sorted by name. Beside its
    coordinates and time, a record keeps the point's accuracy (as
    radius_meters), altitude, velocity and heading where they are numbers, and
    its device tag, source and platform type where they are given."""
    label, file = context
    file_json = f',"source_label":{dumps(label)},"source_path":{dumps(file)},"source_type":{dumps(_SOURCE_TYPE)}'
    built = []
    for item in items:
        if not isinstance(item, dict):
            continue
        latitude, longitude = coordinate(item, "latitude"), coordinate(item, "longitude")
        if latitude is None or longitude is None:
            continue
        raw_time = item.get("timestamp")
        by_ms = raw_time is None and item.get("timestampMs") is not None
        if raw_time is None:
            raw_time = item.get("timestampMs")
        time_text, moment = times.kept(raw_time if raw_time is not None else "")
        get = item.get
        altitude = _member("altitude", get("altitude"), True)
        record = (
            f'{{{altitude[1:]}{"," if altitude else ""}"date_time":{_json_text(time_text)}'
            f"{_member('device_tag', get('deviceTag'), False)}{_member('heading', get('heading'), True)}"
            f',"label":{_LABEL},"latitude":{_json_number(latitude)},"longitude":{_json_number(longitude)}'
            f"{_member('platform_type', get('platformType'), False)}"
            f"{_member('radius_meters', get('accuracy'), True)}{_member('source', get('source'), False)}"
            f',"source_columns":{_MS_COLUMNS_JSON if by_ms else _COLUMNS_JSON}{file_json}'
            f"{_member('velocity', get('velocity'), True)}}}"
        )
        # A time read is kept in RFC 3339 UTC, which begins with its sort key.
        built.append(
            (
                "",
                point_identity(latitude, longitude, time_text, _SOURCE_TYPE),
                time_text[:19] if moment else "",
                utf8_line(record),
            )
        )
    return built


def read_records(ctx, stream: BinaryIO) -> None:
    def take(built: list[tuple[str, str, str, str]], _tag: None) -> None:
        if built:
            ctx.account.list_field("location_records").add_texts(built)

    with BuiltApart(build_records, (ctx.label(), ctx.file), take, size=ctx.entry.size, warn=ctx.warn) as points:
        for item in ijson.items(utf8_bytes(stream), "locations.item"):
            points.add(item, None)


def _visit(ctx, visit: dict) -> None:
    location = visit.get("location") or {}
    latitude, longitude = coordinate(location, "latitude"), coordinate(location, "longitude")
    if latitude is None or longitude is None:
        return
    duration = visit.get("duration") or {}
    start_text, moment = times.kept(duration.get("startTimestamp") or duration.get("startTimestampMs") or "")
    row = {
        "label": str(location.get("name") or "Place Visit"),
        "source_type": "Place Visit",
        "latitude": latitude,
        "longitude": longitude,
        "date_time": start_text,
        "end_time": times.kept(duration.get("endTimestamp") or duration.get("endTimestampMs") or "")[0],
        "address": str(location.get("address") or ""),
        "place_id": str(location.get("placeId") or ""),
        "source_label": ctx.label(),
        "source_path": ctx.file,
        "source_columns": {
            "latitude": "placeVisit.location.latitudeE7",
            "longitude": "placeVisit.location.longitudeE7",
            "time": "placeVisit.duration.startTimestamp",
        },
    }
    confidence = _number(location.get("locationConfidence"))
    if confidence is not None:
        row["confidence"] = confidence
    ctx.account.add_location(row, moment)


def _segment(ctx, segment: dict) -> None:
    duration = segment.get("duration") or {}
    activity = str(segment.get("activityType") or "")
    for end, stamp_key in (("startLocation", "startTimestamp"), ("endLocation", "endTimestamp")):
        location = segment.get(end) or {}
        latitude, longitude = coordinate(location, "latitude"), coordinate(location, "longitude")
        if latitude is None or longitude is None:
            continue
        time_text, moment = times.kept(duration.get(stamp_key) or duration.get(stamp_key + "Ms") or "")
        row = {
            "label": f"Activity Segment {'start' if end == 'startLocation' else 'end'}",
            "source_type": "Activity Segment",
            "latitude": latitude,
            "longitude": longitude,
            "date_time": time_text,
            "activity_type": activity,
            "source_label": ctx.label(),
            "source_path": ctx.file,
            "source_columns": {
                "latitude": f"activitySegment.{end}.latitudeE7",
                "longitude": f"activitySegment.{end}.longitudeE7",
                "time": f"activitySegment.duration.{stamp_key}",
            },
        }
        distance = _number(segment.get("distance"))
        if distance is not None:
            row["distance_meters"] = distance
        ctx.account.add_location(row, moment)


def read_semantic(ctx, stream: BinaryIO) -> None:
    for item in ijson.items(utf8_bytes(stream), "timelineObjects.item"):
        if not isinstance(item, dict):
            continue
        if isinstance(item.get("placeVisit"), dict):
            _visit(ctx, item["placeVisit"])
        if isinstance(item.get("activitySegment"), dict):
            _segment(ctx, item["activitySegment"])
