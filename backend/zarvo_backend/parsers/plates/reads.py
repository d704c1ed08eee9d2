"""Licence-plate reads of a search export (CSV or workbook) with its image folder.

Each export row is one read. An export of many plates is one profile of its
own (the search), an export of one plate goes to that plate's profile; the
reads are written as the map and the section read them, the picture a row
names found among the images beside the export by its file name (a picture
the folder lacks keeps its name, so that the screen can say so).
"""

from __future__ import annotations

import hashlib
import itertools
import json
import operator
import sqlite3
from datetime import timezone
from typing import Any, Callable

from ... import timeutil
from ...events import Progress, utf8_line
from ...inputs import Entry, error_text
from ...profile import ProfileWriter, meaningful, snake
from ...stores import StoreError, json_string
from ..columns import Columns, header_name, table_rows_of
from ..reading import BuiltApart

STAGE = "Reading plate reads"
PLATE_NAMES = ("plate", "licenseplate", "platenumber", "licenseplatenumber", "platetext", "readplate", "lpr")
TIME_NAMES = (
    "timestamp",
    "datetime",
    "capturetime",
    "capturedatetime",
    "capturedat",
    "readtime",
    "readdate",
    "readdatetime",
    "detectiontime",
    "dateandtime",
    "date",
    "time",
    "eventtime",
    "seen",
)
SPELLINGS: dict[str, tuple[str, ...]] = {
    "id": ("id", "readid", "captureid", "eventid", "detectionid", "readnumber"),
    "plate": PLATE_NAMES,
    "state": ("state", "platestate", "licenseplatestate", "region", "stateregion", "jurisdiction"),
    "camera": ("camera", "cameraname", "capturecamera", "cameraid", "devicename", "device", "reader", "unit"),
    "network": ("network", "networkname", "capturenetwork", "organization", "organisation", "orgname", "agency"),
    "color": ("color", "colour", "vehiclecolor", "vehiclecolour"),
    "make": ("make", "vehiclemake"),
    "body": ("body", "bodytype", "vehicletype", "vehiclebody", "vehiclestyle", "style", "type"),
    "time": TIME_NAMES,
    "latitude": ("latitude", "lat", "cameralatitude"),
    "longitude": ("longitude", "lon", "lng", "long", "cameralongitude"),
    "location_source": ("locationsource", "positionsource"),
    "image": (
        "image",
        "imagefile",
        "imagefilename",
        "imagename",
        "photo",
        "picture",
        "vehicleimage",
        "imagepath",
        "imageurl",
        "filename",
    ),
}
# The export's columns in the order `build_reads` takes them.
READ_COLUMNS = (
    "id",
    "plate",
    "state",
    "camera",
    "network",
    "color",
    "make",
    "body",
    "time",
    "latitude",
    "longitude",
    "location_source",
    "image",
)
# Exports of these systems are named for them (by file, sheet or title); the others are Flock's.
LEONARDO_WORDS = ("leonardo", "elsag")
READ_MEMBERS = (
    "id",
    "plate",
    "state",
    "capture_camera",
    "capture_network",
    "color",
    "make",
    "body",
    "capture_datetime_utc",
    "capture_datetime_raw",
    "latitude",
    "longitude",
    "location_source",
    "local_path",
    "image_file_name",
    "archive_source",
    "archive_member",
    "source_file",
    "source_row",
)
# Where a read was read (the file, its row and the id made from them, the picture found beside it),
# not what it is: the same read in two copies of an export is one read.
_WHERE_READ = frozenset({"id", "local_path", "archive_source", "archive_member", "source_file", "source_row"})
_WHAT_READ = tuple(member for member in READ_MEMBERS if member not in _WHERE_READ)


_what_read = operator.itemgetter(*_WHAT_READ)
# A read's JSON as `dumps` writes it: its members in order, each text escaped as it escapes texts.
_READ_JSON = "{" + ",".join(f'"{member}":%s' for member in sorted(READ_MEMBERS)) + "}"


def read_identity(read: dict[str, Any]) -> str:
    """The digest of what the read is (its members are texts)."""
    return hashlib.sha1("\x1f".join(_what_read(read)).encode("utf-8")).hexdigest()


def is_read_header(cells: list[str]) -> bool:
    """A header row of a search export: a plate, a capture time, and a camera or a position."""
    names = {header_name(cell) for cell in cells}
    return (
        bool(names & set(PLATE_NAMES))
        and bool(names & set(TIME_NAMES))
        and bool(names & set(SPELLINGS["camera"] + SPELLINGS["latitude"]))
    )


def plate_form(text: str) -> str:
    return "".join(text.split()).upper()


def _image_name(text: str) -> str:
    """The file name a row gives for its picture (a path or an address's last part)."""
    return text.strip().split("?", 1)[0].replace("\\", "/").rstrip("/").rpartition("/")[2]


def row_cells(header_of: dict[str, str], names: list[str]) -> Callable[[list[str]], tuple[str, ...]]:
    """For rows of a header whose columns are `header_of` and whose places are
    `names` (`tables.header_names`), a row's cells in the order `build_reads`
    takes them ("" for a column the header lacks or the row leaves out)."""
    # A name repeated is its last place, as the row's values by name hold it.
    places = {name: number for number, name in enumerate(names)}
    picked = operator.itemgetter(*(places.get(header_of.get(column), -1) for column in READ_COLUMNS))  # type: ignore[arg-type]
    blanks = [""] * (len(names) + 1)  # past a short row's end, and last (-1) for a column the header lacks
    return lambda cells: picked(cells + blanks)


def build_reads(context: tuple[str, dict[str, tuple[str, str, str]]], rows: list[tuple]) -> list[tuple | None]:
    """Each export row's read as (plate, state, identity, sort key, the read
    as the result writes it), None for a row without a plate; built apart from
    the export's reading (in a worker process, or in the parse's own). A row is
    (its time column's header, sheet, its cells as `row_cells` picks them, line).
    The context is the export's name in the return and the pictures beside it
    (local path, archive, name in it) by their names in lower case."""
    source_file, images = context
    file_text = json_string(source_file)
    built: list[tuple | None] = []
    time_header: str | None = None
    utc_column = False
    for header, sheet, cells, line in rows:
        if header != time_header:
            time_header = header
            utc_column = timeutil.zone_of(header) == timezone.utc
        (
            read_id,
            plate,
            state,
            camera,
            network,
            color,
            make,
            body,
            written,
            latitude,
            longitude,
            location_source,
            image,
        ) = cells
        plate = plate_form(plate)
        if not meaningful(plate):
            built.append(None)
            continue
        # A time written in UTC to the second, or so in a column that names UTC, is its own key
        # (one that names its zone never reads with "Z" added, so the order of the two tries is free).
        text = written.strip()
        key = (utc_column and timeutil.utc_second_key(text + "Z")) or timeutil.utc_second_key(text)
        if key is not None:
            utc_time, sort_key = key + "Z", key
        else:
            members, moment = timeutil.row_time(written, header=header)
            utc_time = members["time"] if moment is not None else ""
            sort_key = timeutil.iso_sort_keys(utc_time)[0] if moment is not None else "!"
        image_name = _image_name(image)
        local_path, archive_source, member = (
            images.get(image_name.lower(), ("", "", "")) if image_name else ("", "", "")
        )
        if not archive_source:
            member = ""
        read_id = read_id or f"{source_file}{f' ({sheet})' if sheet else ''} row {line}"
        read = {
            "id": read_id,
            "plate": plate,
            "state": state,
            "capture_camera": camera,
            "capture_network": network,
            "color": color,
            "make": make,
            "body": body,
            "capture_datetime_utc": utc_time,
            "capture_datetime_raw": written,
            "latitude": latitude,
            "longitude": longitude,
            "location_source": location_source,
            "local_path": local_path,
            "image_file_name": image_name,
            "archive_source": archive_source,
            "archive_member": member,
            "source_file": source_file,
            "source_row": line,
        }
        # The members in the order of their names (see _READ_JSON).
        text = _READ_JSON % (
            json_string(member),
            json_string(archive_source),
            json_string(body),
            json_string(camera),
            json_string(written),
            json_string(utc_time),
            json_string(network),
            json_string(color),
            json_string(read_id),
            json_string(image_name),
            json_string(latitude),
            json_string(local_path),
            json_string(location_source),
            json_string(longitude),
            json_string(make),
            json_string(plate),
            file_text,
            line,
            json_string(state),
        )
        built.append((plate, state, read_identity(read), sort_key, utf8_line(text)))
    return built


class _Export:
    """The reads of one export file, in a profile of their own until it is known whether
    the export is of one plate or of many."""

    def __init__(self, entry: Entry, writer: ProfileWriter, provider: str):
        self.entry = entry
        self.writer = writer
        self.provider = provider
        self.plates: dict[str, None] = {}
        self.states: dict[str, None] = {}
        self.reads = 0


class PlateReads:
    def __init__(self, entries: list[Entry], images: list[Entry], store_root, progress: Progress, root: str):
        self.entries = entries
        self.images = {entry.base_name.lower(): entry for entry in images}
        self.store_root = store_root
        self.progress = progress
        self.root = root
        self.used: set[int] = set()
        self.unread: list[tuple[Entry, str]] = []
        self.parsed_inputs: list[str] = []
        self.warnings: list[str] = []

    def run(self) -> list[dict[str, Any]]:
        exports: list[_Export] = []
        try:
            for number, entry in enumerate(self.entries):
                self.used.add(id(entry))
                export = _Export(
                    entry,
                    ProfileWriter(
                        self.store_root, "flock", f"plates-{snake(entry.base_name)[:24]}", f"plates:{entry.display}"
                    ),
                    "flock",
                )
                try:
                    self._read(export, number)
                except (StoreError, sqlite3.Error):
                    export.writer.abort()
                    raise
                except Exception as error:  # one export that cannot be read costs that export only
                    export.writer.abort()
                    self.unread.append((entry, f"cannot be read: {error_text(error)}"))
                    continue
                if not export.reads:
                    export.writer.abort()
                    self.used.discard(id(entry))
                    continue
                self.parsed_inputs.append(entry.display)
                export.writer.add_source(entry.display)
                exports.append(export)
            if exports:
                self.used.update(id(entry) for entry in self.images.values())
            return self._profiles(exports)
        except BaseException:
            for export in exports:
                export.writer.abort()
            raise

    def _read(self, export: _Export, number: int) -> None:
        entry = export.entry
        total = max(entry.size, 1)

        def heard(done: int) -> None:
            self.progress.report(
                stage=STAGE,
                current_path=entry.display,
                provider=export.provider,
                artifact=entry.base_name,
                current=min(done, total),
                total=total,
            )

        reads = export.writer.list_field("flock_reads")
        source_file = entry.name_in_return(self.root)

        def take(built: list[tuple | None], _tag: object) -> None:
            found = [read for read in built if read is not None]
            if not found:
                return
            plates, states, identities, sort_keys, texts = zip(*found)
            export.plates.update(dict.fromkeys(plates))
            export.states.update(dict.fromkeys(filter(None, states)))
            reads.add_texts(list(zip(itertools.repeat(""), identities, sort_keys, texts)))
            export.reads += len(found)

        images = {name: (image.local_path, image.archive_source, image.name) for name, image in self.images.items()}
        known: dict[tuple, tuple[str, str, Callable[[list[str]], tuple[str, ...]]]] = {}
        with BuiltApart(
            build_reads,
            (source_file, images),
            take,
            size=entry.size,
            warn=lambda text: self.warnings.append(f"{entry.display}: {text}"),
            plain=True,
        ) as built:
            # The header and sheet of the row before, and their tag (None: not a header of reads).
            last: tuple[list[str] | None, str, tuple | None] = (None, "", None)
            for sheet, item in table_rows_of(entry, is_read_header, heard):
                if item.header is not last[0] or sheet != last[1]:
                    key = (sheet, tuple(item.header))
                    tag = known.get(key)
                    if tag is None and is_read_header(item.header):
                        header_of = Columns(item.header, SPELLINGS).header_of
                        tag = known[key] = (header_of.get("time", ""), sheet, row_cells(header_of, item.names))
                        words = " ".join((entry.base_name, sheet, item.title)).lower()
                        if any(word in words for word in LEONARDO_WORDS):
                            export.provider = export.writer.provider = "leonardo"
                    last = (item.header, sheet, tag)
                tag = last[2]
                if tag is not None:
                    built.add((tag[0], tag[1], tag[2](item.cells), item.line), tag)

    def _profiles(self, exports: list[_Export]) -> list[dict[str, Any]]:
        """One profile per plate and per search (a search is known by its file
        name): the reads of further exports of it join it, those it holds
        already (a copy of the export in another folder) once."""
        profiles: list[dict[str, Any]] = []
        held: dict[tuple[str, ...], tuple[dict[str, Any], _Export, set[str]]] = {}
        for export in exports:
            entry = export.writer.finish_entry(
                {"provider": export.provider},
                message_store="communication_message_store",
                message_sample="communication_messages",
                media_sample="media_index",
            )
            search = len(export.plates) > 1
            if search:
                entry.update(
                    {
                        "profile_id": export.entry.base_name,
                        "display_name": export.entry.base_name,
                        "plates": [],
                        "states": list(export.states),
                        "flock_search": {
                            "file_name": export.entry.base_name,
                            "plates": len(export.plates),
                            "reads": export.reads,
                        },
                    }
                )
                key: tuple[str, ...] = (export.provider, "search", export.entry.base_name)
            else:
                (plate,) = export.plates
                entry.update({"profile_id": plate, "plates": [plate], "states": list(export.states)})
                key = (export.provider, plate)
            if key not in held:
                held[key] = (entry, export, set())
                profiles.append(entry)
                continue
            profile, first, identities = held[key]
            if not identities:
                identities.update(read_identity(json.loads(text)) for text in profile["flock_reads"].items_text())
            for text in entry["flock_reads"].items_text():
                identity = read_identity(json.loads(text))
                if identity not in identities:
                    identities.add(identity)
                    profile["flock_reads"].append_text(text)
            first.plates.update(export.plates)
            profile["states"] += [state for state in export.states if state not in profile["states"]]
            profile["sources"] += [source for source in entry["sources"] if source not in profile["sources"]]
            if search:
                profile["flock_search"].update(plates=len(first.plates), reads=len(profile["flock_reads"]))
        return profiles
