"""What a store holds, as the tower-dump window shows it: the files and their
sections, the cells the dumps used with the places the dumps give them, the
IMSIs resolved to a number and those in conflict, and the totals."""

from __future__ import annotations

import sqlite3
from concurrent.futures import ThreadPoolExecutor
from itertools import groupby
from operator import itemgetter
from typing import Any

from .store import BUSY_TIMEOUT_MS, DumpStore


def _cells_used(path: str, ranges: list[tuple[int, str, int, int]]) -> list[tuple]:
    """The cells each of these dumps' sections (id, carrier, and the first and last id of its records) used, with
    their technology and records: (section, carrier, cell, tech, records) in that order. A section's records
    have the ids of one range, which no other section's share (see DumpStore.add_records), so its uses are those
    of that range, read without finding each one's record (half the time)."""
    db = sqlite3.connect(path, timeout=BUSY_TIMEOUT_MS / 1000)
    try:
        return [
            (section_id, carrier, *row)
            for section_id, carrier, first, last in ranges
            for row in db.execute(
                "SELECT cell, MAX(COALESCE(tech, '')), COUNT(*) FROM uses WHERE record_id BETWEEN ? AND ?"
                " GROUP BY cell ORDER BY cell",
                (first, last),
            )
        ]
    finally:
        db.close()


def describe(store: DumpStore) -> dict[str, Any]:
    sections = []
    ranges = []
    for row in store.db.execute(
        "SELECT s.id, s.file_id, s.carrier, s.kind, s.sheet, s.title, s.skipped_rows, COUNT(r.id),"
        " COUNT(r.id) - COUNT(r.at_utc), COUNT(DISTINCT r.device), MIN(r.at_utc), MAX(r.at_utc), MIN(r.id), MAX(r.id)"
        " FROM sections s LEFT JOIN records r ON r.section_id = s.id GROUP BY s.id ORDER BY s.id"
    ):
        section_id, file_id, carrier, kind, sheet, title, skipped, records, untimed, devices, first, last = row[:12]
        sections.append(
            {
                "id": section_id,
                "file_id": file_id,
                "carrier": carrier,
                "kind": kind,
                "sheet": sheet,
                "title": title,
                "skipped_rows": skipped,
                "records": records,
                "untimed": untimed,
                "devices": devices,
                "from_utc": first,
                "to_utc": last,
            }
        )
        if kind == "tower" and records:
            ranges.append((section_id, carrier, *row[12:]))
    # The cells used, a pass over all the uses, are read on a connection of their own in a thread (SQLite lets
    # the others run meanwhile) while the rest is read here.
    with ThreadPoolExecutor(1) as pool:
        cells_used = pool.submit(_cells_used, store.path, ranges)
        return _described(store.db, sections, cells_used.result)


def _described(db: sqlite3.Connection, sections: list[dict[str, Any]], cells_used) -> dict[str, Any]:
    # Records whose times name no zone this reader knows have no time, and no search window finds them.
    records_of: dict[int, int] = {}
    untimed_of: dict[int, int] = {}
    for section in sections:
        records_of[section["file_id"]] = records_of.get(section["file_id"], 0) + section["records"]
        untimed_of[section["file_id"]] = untimed_of.get(section["file_id"], 0) + section["untimed"]
    files = [
        {
            "id": file_id,
            "name": name,
            "size": size,
            "sha256": sha256,
            "carrier": carrier,
            "kind": kind,
            "format": fmt,
            "read_utc": read_utc,
            "records": records_of.get(file_id, 0),
            "untimed": untimed_of.get(file_id, 0),
        }
        for file_id, name, size, sha256, carrier, kind, fmt, read_utc in db.execute(
            "SELECT f.id, f.name, x.size, x.sha256, x.carrier, x.kind, x.format, x.read_utc"
            " FROM files f JOIN file_facts x ON x.file_id = f.id ORDER BY f.id"
        )
    ]
    section_cells: dict[str, list[str]] = {}
    cells: dict[str, dict[str, Any]] = {}
    for section_id, carrier, cell, tech, records in cells_used():
        key = f"{carrier}:{cell}"
        section_cells.setdefault(str(section_id), []).append(key)
        entry = cells.setdefault(key, {"key": key, "carrier": carrier, "cell": cell, "tech": tech, "records": 0})
        entry["records"] += records
    locations = []
    placed: set[str] = set()
    for carrier, cell, latitude, longitude, azimuth, beamwidth in db.execute(
        "SELECT p.carrier, p.cell, p.latitude, p.longitude, p.azimuth, p.beamwidth FROM cell_places p"
        " WHERE p.section_id = (SELECT MIN(q.section_id) FROM cell_places q"
        " WHERE q.carrier = p.carrier AND q.cell = p.cell) ORDER BY p.carrier, p.cell"
    ):
        key = f"{carrier}:{cell}"
        placed.add(key)
        locations.append(
            {
                "key": key,
                "carrier": carrier,
                "cell": cell,
                "latitude": latitude,
                "longitude": longitude,
                "azimuth": azimuth,
                "beamwidth": beamwidth,
            }
        )
    unplaced = [int(section_id) for section_id, keys in section_cells.items() if not any(key in placed for key in keys)]
    conflicts = [
        {"imsi": imsi, "numbers": [number for _, number in pairs]}
        for imsi, pairs in groupby(
            db.execute(
                "SELECT imsi, number FROM records WHERE imsi IN (SELECT imsi FROM identities WHERE numbers > 1)"
                " AND number IS NOT NULL AND number <> '' GROUP BY imsi, number ORDER BY imsi, number"
            ),
            key=itemgetter(0),
        )
    ]
    # The IMSIs whose records without a number took the one their other records tie them to.
    resolved = db.execute("SELECT COUNT(DISTINCT imsi) FROM records WHERE device_from = 'imsi'").fetchone()[0]
    records, devices = db.execute("SELECT COUNT(*), COUNT(DISTINCT device) FROM records").fetchone()
    return {
        "ok": True,
        "files": files,
        "sections": sections,
        "cells": list(cells.values()),
        "section_cells": section_cells,
        "locations": locations,
        "unplaced_sections": sorted(unplaced),
        "cells_placed": sum(1 for key in cells if key in placed),
        "identities": {"resolved": resolved, "conflicts": len(conflicts)},
        "conflicts": conflicts,
        "totals": {"records": records, "devices": devices},
    }
