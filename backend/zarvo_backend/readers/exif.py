"""The capture facts of a picture's EXIF block: the time the camera wrote
(kept as written, with no zone) and the position, in signed degrees."""

from __future__ import annotations

from typing import Any

from .. import timeutil


def exif_facts(entry) -> dict[str, Any]:
    """`exif_capture_time`, `latitude` and `longitude` of an image entry, those it has; {} for none."""
    try:
        from PIL import Image

        with entry.open() as stream, Image.open(stream) as image:
            exif = image.getexif()
            found: dict[str, Any] = {}
            taken = exif.get_ifd(0x8769).get(0x9003) or exif.get(0x0132)
            if taken:
                found["exif_capture_time"] = str(taken)
            gps = exif.get_ifd(0x8825)
            if gps.get(2) and gps.get(4):

                def degrees(value, ref) -> float:
                    number = float(value[0]) + float(value[1]) / 60 + float(value[2]) / 3600
                    return -number if str(ref).upper() in ("S", "W") else number

                found["latitude"] = round(degrees(gps[2], gps.get(1, "N")), 7)
                found["longitude"] = round(degrees(gps[4], gps.get(3, "E")), 7)
            return found
    except Exception:  # a picture without a readable EXIF block has no capture facts
        return {}


def exif_moment(text: str):
    """An EXIF time ("2024:03:01 10:00:00", no zone) as a moment to sort by, read as written."""
    value = text.strip()
    if len(value) >= 10 and value[4:5] == ":" and value[7:8] == ":":
        value = f"{value[:4]}-{value[5:7]}-{value[8:]}"
    return timeutil.parse_time(value)
