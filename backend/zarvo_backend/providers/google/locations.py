"""Location History: the raw points of Records.json and the visits and
journeys of the semantic history, each as a location record. Coordinates
stay as written (E7 integers are only moved seven places)."""

from __future__ import annotations

from decimal import Decimal, InvalidOperation
from typing import Any, BinaryIO

import ijson

from ...events import dumps, utf8_line
from ...readers.text import utf8_bytes
from ..reading import BuiltApart
from . import times
from .account import location_identity

RECORD_COLUMNS = {"latitude": "latitudeE7", "longitude": "longitudeE7", "time": "timestamp",
                  "radius_meters": "accuracy"}
# The columns of a point whose time is only in "timestampMs" (every record of those shares one).
_MS_COLUMNS = {**RECORD_COLUMNS, "time": "timestampMs"}
_NUMBERS = (("radius_meters", "accuracy"), ("altitude", "altitude"), ("velocity", "velocity"), ("heading", "heading"))
_TEXTS = (("device_tag", "deviceTag"), ("source", "source"), ("platform_type", "platformType"))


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
    if value is None or isinstance(value, bool):
        return None
    try:
        number = Decimal(str(value))
    except InvalidOperation:
        return None
    return int(number) if number == number.to_integral_value() else float(number)


def build_records(context: tuple[str, str], items: list) -> list[tuple[str, str, str, str]]:
    """The location records of Records.json's points (each as
    `ListField.add_texts` takes it: no bucket, its identity, its sort key and
    the record as the result writes it), built apart from the file's
    reading (in a worker process, or in the parse's own); a point without both
    coordinates gives none. The context is the file's label and its path."""
    label, file = context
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
        row: dict[str, Any] = {
            "label": "Location History", "source_type": "Location History Records", "latitude": latitude,
            "longitude": longitude, "date_time": time_text, "source_label": label, "source_path": file,
            "source_columns": _MS_COLUMNS if by_ms else RECORD_COLUMNS}
        for key, name in _NUMBERS:
            value = item.get(name)
            if value is not None:
                number = _number(value)
                if number is not None:
                    row[key] = number
        for key, name in _TEXTS:
            value = item.get(name)
            if value is not None and value != "":
                row[key] = str(value)
        # A time read is kept in RFC 3339 UTC, which begins with its sort key.
        built.append(("", location_identity(row), time_text[:19] if moment else "", utf8_line(dumps(row))))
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
    row = {"label": str(location.get("name") or "Place Visit"), "source_type": "Place Visit",
           "latitude": latitude, "longitude": longitude, "date_time": start_text,
           "end_time": times.kept(duration.get("endTimestamp") or duration.get("endTimestampMs") or "")[0],
           "address": str(location.get("address") or ""), "place_id": str(location.get("placeId") or ""),
           "source_label": ctx.label(), "source_path": ctx.file,
           "source_columns": {"latitude": "placeVisit.location.latitudeE7",
                              "longitude": "placeVisit.location.longitudeE7",
                              "time": "placeVisit.duration.startTimestamp"}}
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
        row = {"label": f"Activity Segment {'start' if end == 'startLocation' else 'end'}",
               "source_type": "Activity Segment", "latitude": latitude, "longitude": longitude,
               "date_time": time_text, "activity_type": activity, "source_label": ctx.label(),
               "source_path": ctx.file,
               "source_columns": {"latitude": f"activitySegment.{end}.latitudeE7",
                                  "longitude": f"activitySegment.{end}.longitudeE7",
                                  "time": f"activitySegment.duration.{stamp_key}"}}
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
