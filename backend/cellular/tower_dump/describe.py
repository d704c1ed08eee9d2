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

# The cells each section's records used, with their technology and records: the uses read in their order, each
# record found by its id, faster than the uses of each record in turn.
_CELLS_USED = (
    "SELECT r.section_id, r.carrier, u.cell, MAX(COALESCE(u.tech, '')), COUNT(*)"
    " FROM uses u CROSS JOIN records r ON r.id = u.record_id WHERE r.kind = 'tower'"
    " GROUP BY r.section_id, r.carrier, u.cell ORDER BY r.section_id, r.carrier, u.cell"
)


def _rows(path: str, sql: str) -> list[tuple]:
    db = sqlite3.connect(path, timeout=BUSY_TIMEOUT_MS / 1000)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def describe(store: DumpStore) -> dict[str, Any]:
    # The two largest reads, each a pass over all the records, go on side by side: the cells used on a
    # connection of its own in a thread (SQLite lets the others run meanwhile), the sections here.
    with ThreadPoolExecutor(1) as pool:
        cells_used = pool.submit(_rows, store.path, _CELLS_USED)
        return _described(store.db, cells_used.result)


def _described(db: sqlite3.Connection, cells_used) -> dict[str, Any]:
    sections = []
    for section_id, file_id, carrier, kind, sheet, title, skipped, records, untimed, devices, first, last in db.execute(
        "SELECT s.id, s.file_id, s.carrier, s.kind, s.sheet, s.title, s.skipped_rows, COUNT(r.id),"
        " COUNT(r.id) - COUNT(r.at_utc), COUNT(DISTINCT r.device), MIN(r.at_utc), MAX(r.at_utc)"
        " FROM sections s LEFT JOIN records r ON r.section_id = s.id GROUP BY s.id ORDER BY s.id"
    ):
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
