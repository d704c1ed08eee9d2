"""Reads a generated OnStar GPS-fix export of N fixes through the OnStar
parser's own reader and writes the parse result, and compares it with a plain
script doing the same with Python's csv module, sqlite3 executemany and json:
each fix a JSON payload of its cells with its time in UTC and its ignition
cycle as its bucket, stored in a record table in transactions of 20,000 rows
(see bench_common.SQLITE_STORE); the fixes grouped by ignition cycle into
trips numbered in time order, with their times, fixes, top speed, first and
last points and length along the fixes (haversine), the trip each runs
during and the step from the one before; and the trips and the fixes, read
back from the store in order with their trips' names, written as JSON to a
file.

    /usr/bin/python3 bench/backend/onstar_bench.py [--fixes N] [--keep DIR]

N is 1,000,000 unless given. Every load is a child process, so each one's peak
resident memory is its own. Ours also finds the columns by their header
words, names each fix's members as the map reads them, checks each position
before it joins a trip's line, and keeps each fix's identity for joining a
file read twice.
"""

from __future__ import annotations

import argparse

from bench_common import SQLITE_STORE, compare_scripts, fixture, work_folder

OURS = r"""
import sys
sys.path.insert(0, sys.argv[1])
from pathlib import Path
from zarvo_backend.events import Progress, write_json
from zarvo_backend.inputs import Entry
from zarvo_backend.parsers.onstar.parser import ExportReader
source, target = sys.argv[2:4]
entry = Entry(name=Path(source).name, size=Path(source).stat().st_size, local_path=source,
              _opener=lambda: open(source, "rb"))
Path(target).mkdir(parents=True, exist_ok=True)
(profile,) = ExportReader([entry], "", Path(target), Progress(), "bench").run().profiles
with open(Path(target) / "result.json", "w", encoding="utf-8") as out:
    write_json(profile, out)
print(len(profile["location_records"]))
"""

REFERENCE = (
    SQLITE_STORE
    + r"""
import csv, json, math, sqlite3, sys
from datetime import datetime, timezone
source, target = sys.argv[1:3]
encode = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode

def distance(a, b):
    lat1, lon1, lat2, lon2 = map(math.radians, (*a, *b))
    h = math.sin((lat2 - lat1) / 2) ** 2 + math.cos(lat1) * math.cos(lat2) * math.sin((lon2 - lon1) / 2) ** 2
    return 2 * 6371008.8 * math.asin(min(1.0, math.sqrt(h)))

# Each ignition cycle's trip: [start, end, offset, fixes, top speed, first point, last point, here, length, S1, S2].
trips = {}

def records(rows, header):
    for line, cells in enumerate(rows, 2):
        row = dict(zip(header, cells))
        moment = datetime.fromisoformat(row["timestamp"])
        if moment.tzinfo is None:
            moment = moment.replace(tzinfo=timezone.utc)
        key = moment.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        row["time_utc"] = key
        cycle = row["vehicleVix"]
        trip = trips.get(cycle)
        if trip is None:
            trip = trips[cycle] = [key, key, row["utcOffset"], 0, None, None, None, None, 0.0, False, False]
        trip[0], trip[1] = min(trip[0], key), max(trip[1], key)
        trip[9] = trip[9] or row["subTaskType"] == "S1"
        trip[10] = trip[10] or row["subTaskType"] == "S2"
        if row["subTaskDataAgeInd"].lower() not in ("y", "yes", "1", "true"):
            speed, position = float(row["speed"]), (float(row["latitude"]), float(row["longitude"]))
            trip[3] += 1
            trip[4] = speed if trip[4] is None else max(trip[4], speed)
            if trip[7] is None:
                trip[5] = (row["latitude"], row["longitude"])
            else:
                trip[8] += distance(trip[7], position)
            trip[6], trip[7] = (row["latitude"], row["longitude"]), position
        yield (cycle, f"{source}:{line}", key, encode(row))

with open(source, newline="", encoding="utf-8") as stream:
    rows = csv.reader(stream)
    header = next(rows)
    load_rows(target, "records", ("bucket", "identity", "sort_key", "payload"), records(rows, header))
# The trips in time order, numbered, each with the step from the one before; every fix named for its trip.
ordered = sorted(trips.items(), key=lambda item: item[1][0])
numbers, trip_rows, before, reach = {}, [], None, None  # reach: the drive so far that ends latest
for number, (cycle, trip) in enumerate(ordered, 1):
    start, end, offset, fixes, top, first, last, here, length, s1, s2 = trip
    numbers[cycle] = f',"route_name":"Trip {number}"}}'
    first, last = first or ("", ""), last or ("", "")
    row = {"trip": number, "start_utc": start, "end_utc": end, "utc_offset": offset, "distance_m": round(length, 1),
           "max_speed_kmh": top, "points": fixes, "start_latitude": first[0], "start_longitude": first[1],
           "end_latitude": last[0], "end_longitude": last[1], "single_fix": fixes < 2, "during_trip": None,
           "previous_trip": None, "from_previous_m": None, "from_previous_s": None, "start_marked": s1,
           "end_marked": s2}
    if reach is not None and reach[1] >= start:
        row["during_trip"] = reach[0]
    if fixes > 1 and (reach is None or end > reach[1]):
        reach = (number, end)
    trip_rows.append(row)
    if row["during_trip"] is not None:  # a fix logged during another trip is no step from the one before
        continue
    if before is not None:
        row["previous_trip"] = before[0]
        if before[2] is not None and here is not None and trip[5]:
            row["from_previous_m"] = round(distance(before[2], (float(first[0]), float(first[1]))), 1)
        row["from_previous_s"] = round((datetime.fromisoformat(start) - datetime.fromisoformat(before[1])).total_seconds())
    before = (number, end, here)
store = sqlite3.connect(target)
with open(target + ".json", "w", encoding="utf-8") as out:
    out.write('{"trips":' + encode(trip_rows) + ',"records":[')
    comma = ""
    for cycle, payload in store.execute("SELECT bucket, payload FROM records ORDER BY row_id"):
        out.write(comma + payload[:-1] + numbers[cycle])
        comma = ","
    out.write("]}")
"""
)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixes", type=int, default=1_000_000)
    with work_folder(parser, "a folder to keep the input, the result and the store in", "zarvo-onstar-bench-") as (
        args,
        work,
    ):
        onstar_return = fixture("onstar_return")
        source = onstar_return.export_file(work / "gps_fixes.csv", args.fixes)
        compare_scripts(
            f"OnStar GPS-fix export: {args.fixes} fixes", args.fixes, OURS, REFERENCE, source, work, "OnStar parser"
        )


if __name__ == "__main__":
    main()
