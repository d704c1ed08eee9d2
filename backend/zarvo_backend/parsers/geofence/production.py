"""One Google geofence production read into one profile entry.

The production answers in steps, each a table (workbook or CSV) of location
fixes by Reverse Location Obfuscated ID, with a title block above its header
("Google Ref. No.: ...", "Step: 1", "Window: ...", "From:", "To:", the fence
as "Fence A: lat, lon; lat, lon; ..."): step 1 the devices seen in the fence in
a window, step 2 context fixes of chosen devices, step 3 the Google accounts of
chosen devices. Cover letters (text, PDF or Word) give the legal process, its
dates and the case numbers of a reference number, and may draw the fence too.
Fixes keep the order the production gives them and where each was read.
"""

from __future__ import annotations

import re
from typing import Any

from ... import timeutil
from ...events import Progress
from ...inputs import Entry
from ...profile import ProfileWriter, meaningful, snake
from .. import UnitOutcome, read_each
from ..columns import Columns, header_name, squash, table_rows_of
from ..notes import NOTE_EXTENSIONS, labelled, text_pages

STAGE = "Reading the geofence production"

DEVICE_NAMES = ("reverselocationobfuscatedid", "rloid", "obfuscatedid", "reverselocationobfuscatedidentifier")
SPELLINGS: dict[str, tuple[str, ...]] = {
    "device": DEVICE_NAMES + ("deviceid", "device"),
    "time": ("time", "timestamp", "datetime", "dateandtime", "date", "timestamputc", "datetimeutc", "locationtime"),
    "lat": ("latitude", "lat"),
    "lon": ("longitude", "lon", "lng", "long"),
    "source": ("source", "locationsource", "sourceofdata", "positionsource", "sourcetype"),
    "radius": (
        "mapsdisplayradius",
        "displayradius",
        "mapsdisplayradiusmeters",
        "displayradiusmeters",
        "radius",
        "radiusmeters",
        "accuracy",
        "accuracymeters",
    ),
    "account": ("googleaccountid", "accountid", "gaiaid", "googleaccount", "obfuscatedgaiaid", "googleid"),
    "step": ("step",),
    "window": ("window", "searchwindow"),
}
_REF_LABELS = frozenset(
    {
        "googlerefno",
        "googlereferenceno",
        "googlereferencenumber",
        "googleref",
        "refno",
        "referencenumber",
        "referenceno",
        "ref",
        "reference",
    }
)
_SEARCH_REF_LABELS = frozenset(
    {
        "searchrefno",
        "step1refno",
        "originalrefno",
        "searchreferencenumber",
        "step1referencenumber",
        "originalreferencenumber",
        "windowrefno",
    }
)
_FROM_LABELS = frozenset({"from", "start", "starttime", "windowstart", "begin", "fromtime"})
_TO_LABELS = frozenset({"to", "end", "endtime", "windowend", "totime"})
_PROCESS_LABELS = frozenset({"legalprocess", "process", "typeofprocess", "processtype"})
_PROCESS_DATE_LABELS = frozenset({"processdate", "dateofprocess", "dated", "issued", "dateissued"})
_DATE_LABELS = frozenset(
    {"date", "responsedate", "dateanswered", "answered", "produced", "dateproduced", "productiondate"}
)
_CASE_LABELS = frozenset({"casenumber", "casenumbers", "caseno", "casenos", "case", "agencycasenumber"})
_FENCE_LABEL = re.compile(r"^(?:geo)?(?:fence|area|polygon)\s*(.*)$", re.IGNORECASE)
_STEP_NAME = re.compile(r"step[\s_-]*([123])", re.IGNORECASE)
_WINDOW_NAME = re.compile(r"window[\s_-]*([A-Za-z0-9]+)", re.IGNORECASE)
_NUMBER = re.compile(r"[-+]?\d+(?:\.\d+)?")
_LETTER_WORDS = ("google", "geofence", "location history", "reverse location")


def is_step_header(cells: list[str]) -> bool:
    """A header row of a step table: it names the Reverse Location Obfuscated ID."""
    return any(header_name(cell) in DEVICE_NAMES for cell in cells)


def looks_like_letter(lines: list[str]) -> bool:
    text = " ".join(lines).lower()
    return any(word in text for word in _LETTER_WORDS) and any(
        (pair := labelled(line)) is not None and squash(pair[0]) in _REF_LABELS for line in lines
    )


def _number(text: str) -> float | None:
    try:
        value = float(text.replace(",", "").strip())
    except ValueError:
        return None
    return value if value == value and abs(value) != float("inf") else None


def _plain(value: float) -> float | int:
    return int(value) if value.is_integer() else value


def _polygon(text: str) -> list[list[float]]:
    numbers = [float(item) for item in _NUMBER.findall(text)]
    return [
        [numbers[n], numbers[n + 1]]
        for n in range(0, len(numbers) - 1, 2)
        if -90 <= numbers[n] <= 90 and -180 <= numbers[n + 1] <= 180
    ]


def _inside(lat: float, lon: float, polygon: list[list[float]]) -> bool:
    """Ray casting on latitude and longitude; a point on an edge counts as inside."""
    inside = False
    count = len(polygon)
    for n in range(count):
        (lat1, lon1), (lat2, lon2) = polygon[n], polygon[(n + 1) % count]
        if (lon1 > lon) != (lon2 > lon):
            crossing = lat1 + (lon - lon1) * (lat2 - lat1) / (lon2 - lon1)
            if lat == crossing:
                return True
            if lat < crossing:
                inside = not inside
    return inside


def _centre(points: list[list[float]]) -> list[float]:
    return [round(sum(p[0] for p in points) / len(points), 7), round(sum(p[1] for p in points) / len(points), 7)]


class _Table:
    """What the title block of one step table says."""

    def __init__(self, title: str, names: str):
        self.facts: dict[str, str] = {}
        self.fences: list[tuple[str, str]] = []
        for part in title.split(" / "):
            pair = labelled(part)
            if pair is None:
                continue
            label, value = pair
            fence = _FENCE_LABEL.match(label)
            if fence:
                self.fences.append((fence.group(1).strip(), value))
            else:
                self.facts.setdefault(squash(label), value)
        step = self.fact(frozenset({"step"})) or next(iter(_STEP_NAME.findall(names)), "")
        self.step = int(step) if step in ("1", "2", "3") else 0
        self.ref = self.fact(_REF_LABELS)
        self.search_ref = self.fact(_SEARCH_REF_LABELS)
        self.window = self.fact(frozenset({"window", "searchwindow"})) or next(iter(_WINDOW_NAME.findall(names)), "")
        self.start = self.fact(_FROM_LABELS)
        self.end = self.fact(_TO_LABELS)

    def fact(self, labels: frozenset[str]) -> str:
        return next((value for label, value in self.facts.items() if label in labels and value), "")


class GeofenceProduction:
    def __init__(self, entries: list[Entry], store_root, progress: Progress, root: str, name_hint: str):
        self.entries = entries
        self.progress = progress
        self.root = root
        self.writer = ProfileWriter(
            store_root, "geofence", f"geofence-{snake(name_hint)[:24]}", f"geofence:{name_hint}"
        )
        self.outcome = UnitOutcome(profiles=[])
        self.areas: list[dict[str, Any]] = []
        self.searches: dict[str, dict[str, Any]] = {}
        self.extensions: list[dict[str, Any]] = []
        self.identifications: list[dict[str, Any]] = []
        self.letters: list[dict[str, Any]] = []
        self.accounts: list[str] = []
        self.devices: dict[str, dict[str, Any]] = {}
        self.records: list[dict[str, Any]] = []
        self._fix_index: dict[tuple, int] = {}

    # -- reading ------------------------------------------------------------------
    def run(self) -> UnitOutcome:
        try:
            # Letters first: their fences place the fixes of the tables read after them.
            files = sorted(self.entries, key=lambda e: (e.extension not in NOTE_EXTENSIONS, e.name.lower()))
            read_each(
                files,
                lambda entry: self._letter(entry) if entry.extension in NOTE_EXTENSIONS else self._table(entry),
                self.outcome,
                self.progress,
                writer=self.writer,
                provider="geofence",
                stage=STAGE,
            )
            self.outcome.profiles.append(self._finish())
            return self.outcome
        except BaseException:
            self.writer.abort()
            raise

    def _add_fence(self, name: str, text: str) -> None:
        polygon = _polygon(text)
        if len(polygon) < 3:
            return
        name = name or chr(ord("A") + len(self.areas))
        if all(area["id"] != name for area in self.areas):
            self.areas.append({"id": name, "polygon": polygon, "center": _centre(polygon)})

    def _letter(self, entry: Entry) -> bool:
        lines = [line for page in text_pages(entry) for line in page]
        if not looks_like_letter(lines):
            return False
        letter: dict[str, Any] = {
            "file": entry.name_in_return(self.root),
            "ref": "",
            "process": "",
            "process_date": "",
            "date": "",
            "case_numbers": [],
        }
        for line in lines:
            pair = labelled(line)
            if pair is None or not pair[1]:
                continue
            label, value = pair
            key = squash(label)
            fence = _FENCE_LABEL.match(label)
            if fence:
                self._add_fence(fence.group(1).strip(), value)
            elif key in _REF_LABELS and not letter["ref"]:
                letter["ref"] = value
            elif key in _PROCESS_LABELS and not letter["process"]:
                letter["process"] = value
            elif key in _PROCESS_DATE_LABELS and not letter["process_date"]:
                letter["process_date"] = value
            elif key in _DATE_LABELS and not letter["date"]:
                letter["date"] = value
            elif key in _CASE_LABELS:
                letter["case_numbers"] += [item.strip() for item in re.split(r"[,;]", value) if item.strip()]
        self.letters.append(letter)
        return True

    def _table(self, entry: Entry) -> bool:
        known: dict[tuple, tuple[_Table, Columns]] = {}
        skipped = 0
        read = False
        for sheet, item in table_rows_of(entry, is_step_header):
            key = (sheet, item.title, tuple(item.header))
            if key not in known:
                if not is_step_header(item.header):
                    continue
                table = _Table(item.title, " ".join((entry.base_name, sheet, item.title)))
                for name, text in table.fences:
                    self._add_fence(name, text)
                known[key] = (table, Columns(item.header, SPELLINGS))
            table, columns = known[key]
            row, _raw = columns.split(item.values)
            place = entry.name_in_return(self.root) + (f" ({sheet})" if sheet else "") + f" row {item.line}"
            if self._row(row, table, columns, place):
                read = True
            else:
                skipped += 1
        if skipped:
            self.outcome.warnings.append(f"{entry.display}: {skipped} row(s) without a device were left out.")
        return read

    def _row(self, row: dict[str, str], table: _Table, columns: Columns, place: str) -> bool:
        device_id = row.get("device", "")
        if not meaningful(device_id):
            return False
        step = (
            int(row["step"])
            if row.get("step") in ("1", "2", "3")
            else table.step or (3 if "account" in row and "lat" not in row else 1)
        )
        window = row.get("window") or table.window
        request = None
        if step == 1:
            window = self._search(table, window)
        elif step == 2:
            request = self._extension(table)
        else:
            request = self._identification(table, window)
        device = self._device(device_id, window if step == 1 else "")
        if step == 2 and not device["window"]:
            device["window"] = self._window_of_ref(request["search"])
        elif step == 3 and not device["window"]:
            device["window"] = request["window"]
        if request is not None:
            request["_devices"].add(device_id)
        account = row.get("account", "")
        if meaningful(account):
            if account not in device["accounts"]:
                device["accounts"].append(account)
            if account not in self.accounts:
                self.accounts.append(account)
        lat, lon = _number(row.get("lat", "")), _number(row.get("lon", ""))
        if lat is None or lon is None or step == 3:
            return True  # step 3 names accounts; the fixes it repeats are those of steps 1 and 2
        members, _moment = timeutil.row_time(row.get("time", ""), header=columns.header_of.get("time", ""))
        fix: dict[str, Any] = {
            "d": device["index"],
            "t": members["time"],
            "lat": lat,
            "lon": lon,
            "s": row.get("source", ""),
            "st": [],
            "o": place,
        }
        radius = _number(row.get("radius", ""))
        if radius is not None:
            fix["r"] = _plain(radius)
        key = (device_id, fix["t"], lat, lon)
        index = self._fix_index.get(key)
        if index is None:
            index = self._fix_index[key] = len(self.records)
            self.records.append(fix)
        fix = self.records[index]
        if step in (1, 2) and step not in fix["st"]:
            fix["st"] = sorted(fix["st"] + [step])
            if step == 1:
                device["step1"] += 1
                self._note_in(device, fix["t"])
                self.searches[window]["points"] += 1
            else:
                device["step2"] = (device["step2"] or 0) + 1
        return True

    def _note_in(self, device: dict[str, Any], time: str) -> None:
        if time and (not device["first_in"] or time < device["first_in"]):
            device["first_in"] = time
        if time and (not device["last_in"] or time > device["last_in"]):
            device["last_in"] = time

    def _device(self, device_id: str, window: str) -> dict[str, Any]:
        device = self.devices.get(device_id)
        if device is None:
            device = self.devices[device_id] = {
                "index": len(self.devices),
                "id": device_id,
                "window": window,
                "step1": 0,
                "step2": None,
                "first_in": "",
                "last_in": "",
                "accounts": [],
                "_windows": set(),
            }
        if window and not device["window"]:
            device["window"] = window
        if window and window not in device["_windows"]:
            device["_windows"].add(window)
            self.searches[window]["devices"] += 1
        return device

    def _search(self, table: _Table, window: str) -> str:
        label = window or table.ref or "1"
        if label not in self.searches:
            self.searches[label] = {
                "label": label,
                "ref": table.ref,
                "from": table.start,
                "to": table.end,
                "devices": 0,
                "points": 0,
            }
        return label

    def _window_of_ref(self, ref: str) -> str:
        return next((search["label"] for search in self.searches.values() if ref and search["ref"] == ref), "")

    def _ref_of_window(self, window: str) -> str:
        search = self.searches.get(window)
        return search["ref"] if search else ""

    def _extension(self, table: _Table) -> dict[str, Any]:
        request = next((item for item in self.extensions if item["_table"] is table), None)
        if request is None:
            request = {
                "search": table.search_ref or self._ref_of_window(table.window),
                "ref": table.ref,
                "devices": 0,
                "from": table.start,
                "to": table.end,
                "_table": table,
                "_devices": set(),
            }
            self.extensions.append(request)
        return request

    def _identification(self, table: _Table, window: str) -> dict[str, Any]:
        request = next((item for item in self.identifications if item["_table"] is table), None)
        if request is None:
            request = {
                "window": window or self._window_of_ref(table.search_ref),
                "ref": table.ref,
                "devices": 0,
                "_table": table,
                "_devices": set(),
            }
            self.identifications.append(request)
        return request

    # -- the entry ----------------------------------------------------------------
    def _finish(self) -> dict[str, Any]:
        devices = list(self.devices.values())
        fence = [area["polygon"] for area in self.areas]
        for fix in self.records:
            if fence:
                fix["in"] = any(_inside(fix["lat"], fix["lon"], polygon) for polygon in fence)
        # Each request counts the devices named under it.
        for request in self.extensions + self.identifications:
            del request["_table"]
            request["devices"] = len(request.pop("_devices"))
        for search in self.searches.values():
            search["letter"] = self._letter_of(search["ref"])
            times = [
                fix["t"]
                for fix in self.records
                if 1 in fix["st"] and devices[fix["d"]]["window"] == search["label"] and fix["t"]
            ]
            search["from"] = search["from"] or min(times, default="")
            search["to"] = search["to"] or max(times, default="")
        out_devices = [
            {key: value for key, value in device.items() if not key.startswith("_") and key != "index"}
            for device in devices
        ]
        for device in out_devices:
            if device["step2"] is None:
                del device["step2"]
        geofence: dict[str, Any] = {
            "areas": self.areas,
            "searches": list(self.searches.values()),
            "extensions": self.extensions,
            "identifications": self.identifications,
            "devices": out_devices,
            "records": self.records,
            "accounts": self.accounts,
            "letters": self.letters,
        }
        if self.areas:
            geofence["center"] = _centre([area["center"] for area in self.areas])
        ref = next((search["ref"] for search in self.searches.values() if search["ref"]), "") or next(
            (letter["ref"] for letter in self.letters if letter["ref"]), ""
        )
        entry: dict[str, Any] = {"provider": "geofence", "profile_id": ref or "unknown", "geofence": geofence}
        return self.writer.finish_entry(
            entry,
            message_store="communication_message_store",
            message_sample="communication_messages",
            media_sample="media_index",
        )

    def _letter_of(self, ref: str) -> dict[str, Any] | None:
        letter = next((item for item in self.letters if ref and item["ref"] == ref), None)
        if letter is None and len(self.letters) == 1 and not self.letters[0]["ref"]:
            letter = self.letters[0]
        if letter is None:
            return None
        return {key: letter[key] for key in ("process", "process_date", "date", "case_numbers")}
