"""Tower dumps and the location reports read with them, through the bridge's
--tower-dump requests: what the store holds, the identities, describing,
detecting, forgetting, clearing and exporting."""

from __future__ import annotations

import csv
import json
import re
import sqlite3
import threading
from pathlib import Path

import pytest

import tower_dumps as fixture
from cellular.tower_dump import run_request
from cellular.tower_dump.export import safe_name
from zarvo_backend.stores import schema_statements
from conftest import run_bridge

DUMPS = ("att-dump.csv", "tmobile-dump.xlsx", "verizon-dump.txt")
REPORTS = ("att-nelos.csv", "tmobile-truecall.csv", "verizon-rtt.html")


class Sink:
    def __init__(self):
        self.lines: list[dict] = []

    def write(self, text: str) -> None:
        self.lines.extend(json.loads(line) for line in text.splitlines() if line.strip())

    def flush(self) -> None:
        pass


def request(tmp_path: Path, body: dict, out=None) -> dict:
    path = tmp_path / f"request-{threading.get_ident()}-{len(list(tmp_path.iterdir()))}.json"
    path.write_text(json.dumps(body), encoding="utf-8")
    return run_request(str(path), out or Sink())


@pytest.fixture(scope="module")
def samples(tmp_path_factory) -> Path:
    return fixture.build(tmp_path_factory.mktemp("dumps"))


def read_all(tmp_path: Path, samples: Path, store: Path) -> dict:
    return request(
        tmp_path,
        {
            "action": "read",
            "store": str(store),
            "paths": [str(samples / n) for n in DUMPS],
            "returns": [str(samples / n) for n in REPORTS],
        },
    )


@pytest.fixture
def store(tmp_path, samples) -> Path:
    path = tmp_path / "tower-dump-1.sqlite"
    answer = read_all(tmp_path, samples, path)
    assert answer["ok"] is True and answer["skipped"] == []
    return path


def rows(store: Path, sql: str, params=()) -> list[tuple]:
    with sqlite3.connect(store) as db:
        return db.execute(sql, params).fetchall()


def test_read_answers_each_file_with_its_kind_and_records_and_a_progress_line_per_file(tmp_path, samples):
    sink = Sink()
    paths = [str(samples / name) for name in DUMPS]
    answer = request(
        tmp_path,
        {
            "action": "read",
            "store": str(tmp_path / "s.sqlite"),
            "paths": paths,
            "returns": [str(samples / name) for name in REPORTS],
        },
        sink,
    )
    assert [line["file"] for line in sink.lines] == list(DUMPS + REPORTS)
    assert all(line["__event"] == "tower_dump_progress" for line in sink.lines)
    counts = (
        fixture.ATT_RECORDS,
        fixture.TMOBILE_RECORDS,
        fixture.VERIZON_RECORDS,
        fixture.NELOS_RECORDS,
        fixture.TRUECALL_RECORDS,
        fixture.RTT_RECORDS,
    )
    assert [(item["name"], item["kind"], item["records"]) for item in answer["read"]] == list(
        zip(DUMPS + REPORTS, ["tower"] * 3 + ["area"] * 3, counts)
    )
    assert {item["id"] for item in answer["read"]} == {item["file_id"] for item in answer["sections"]}
    assert answer["totals"]["records"] == sum(counts)
    # The same file again is known by its contents.
    again = request(tmp_path, {"action": "read", "store": str(tmp_path / "s.sqlite"), "paths": [paths[0]]})
    assert again["read"] == [] and again["skipped"] == [{"file": "att-dump.csv", "why": "already read"}]
    assert again["totals"] == answer["totals"]


def test_a_copy_under_another_name_is_already_read_and_counts_nothing_twice(tmp_path, samples):
    copies = tmp_path / "downloads"
    copies.mkdir()
    copy = copies / "att-dump (1).csv"
    copy.write_bytes((samples / "att-dump.csv").read_bytes())
    # One byte apart is another file.
    edited = copies / "att-dump (2).csv"
    edited.write_bytes((samples / "att-dump.csv").read_bytes().replace(b"14:40:00", b"14:40:01"))
    store = tmp_path / "s.sqlite"
    answer = request(
        tmp_path,
        {"action": "read", "store": str(store), "paths": [str(samples / "att-dump.csv"), str(copy), str(edited)]},
    )
    assert [f["name"] for f in answer["read"]] == ["att-dump.csv", "att-dump (2).csv"]
    assert answer["skipped"] == [{"file": "att-dump (1).csv", "why": "already read"}]
    assert answer["totals"]["records"] == 2 * fixture.ATT_RECORDS
    later = request(tmp_path, {"action": "read", "store": str(store), "paths": [str(copy)]})
    assert later["skipped"] == [{"file": "att-dump (1).csv", "why": "already read"}]
    assert rows(store, "SELECT COUNT(*) FROM files") == [(2,)]


def test_the_store_holds_each_column_in_its_kind(store):
    for column, kinds in (
        ("duration_s", {"integer", "null"}),
        ("line", {"integer"}),
        ("kind", {"text"}),
        ("carrier", {"text"}),
        ("at_utc", {"text"}),
        ("est_m", {"real", "null"}),
    ):
        assert {kind for (kind,) in rows(store, f"SELECT DISTINCT typeof({column}) FROM records")} <= kinds, column
    assert {kind for (kind,) in rows(store, "SELECT DISTINCT typeof(ta_step) FROM uses")} <= {"integer", "null"}
    assert {kind for (kind,) in rows(store, "SELECT DISTINCT typeof(cell) FROM uses")} == {"text"}
    assert {kind for (kind,) in rows(store, "SELECT DISTINCT typeof(name) FROM files")} == {"text"}
    assert all(
        len(at) == 20 and at[10] == "T" and at.endswith("Z") for (at,) in rows(store, "SELECT at_utc FROM records")
    )
    details = [json.loads(text) for (text,) in rows(store, "SELECT detail FROM records WHERE detail IS NOT NULL")]
    assert {"apn": "broadband", "make": "Example", "model": "Phone 12"} in details
    for carrier, devices in fixture.DEVICES.items():
        found = {
            device
            for (device,) in rows(
                store, "SELECT DISTINCT device FROM records WHERE kind = 'tower' AND carrier = ?", (carrier,)
            )
        }
        assert found == devices, carrier


def test_an_imsi_tied_to_one_number_lends_it_and_one_tied_to_two_stays_apart(tmp_path, samples, store):
    got = rows(
        store,
        "SELECT device, device_from, COALESCE(number, '') FROM records WHERE imsi = ? ORDER BY id",
        (fixture.ATT_TIED_IMSI,),
    )
    assert got == [
        (fixture.ATT_TIED_NUMBER, "number", fixture.ATT_TIED_NUMBER),
        (fixture.ATT_TIED_NUMBER, "imsi", ""),
        (fixture.ATT_TIED_NUMBER, "number", fixture.ATT_TIED_NUMBER),
    ]
    conflicting = rows(
        store, "SELECT device, device_from FROM records WHERE imsi = ? ORDER BY id", (fixture.ATT_CONFLICT_IMSI,)
    )
    assert conflicting == [
        (fixture.ATT_CONFLICT_NUMBERS[0], "number"),
        (fixture.ATT_CONFLICT_NUMBERS[1], "number"),
        (f"imsi:{fixture.ATT_CONFLICT_IMSI}", "imsi-only"),
    ]
    answer = request(tmp_path, {"action": "describe", "store": str(store)})
    assert answer["identities"] == {"resolved": 1, "conflicts": 1}
    assert answer["conflicts"] == [{"imsi": fixture.ATT_CONFLICT_IMSI, "numbers": list(fixture.ATT_CONFLICT_NUMBERS)}]


def test_a_later_file_that_ties_an_imsi_resolves_earlier_records_and_forgetting_it_undoes_that(tmp_path, samples):
    store = tmp_path / "s.sqlite"
    bare = "310260000000003"
    request(tmp_path, {"action": "read", "store": str(store), "paths": [str(samples / "tmobile-dump.xlsx")]})
    assert rows(store, "SELECT device, device_from FROM records WHERE imsi = ?", (bare,)) == [
        (f"imsi:{bare}", "imsi-only")
    ]
    report = tmp_path / "truecall.csv"
    report.write_text(
        "T-Mobile TrueCall Report\nStart Time (UTC),MSISDN,IMSI,Latitude,Longitude,Confidence\n"
        f"2024-03-10 18:11:00,5550200003,{bare},47.6,-122.3,High\n"
    )
    tied = request(tmp_path, {"action": "read", "store": str(store), "paths": [], "returns": [str(report)]})
    assert rows(store, "SELECT device, device_from FROM records WHERE imsi = ? ORDER BY id", (bare,)) == [
        ("15550200003", "imsi"),
        ("15550200003", "number"),
    ]
    assert tied["identities"]["resolved"] == 1
    (section,) = [s["id"] for s in tied["sections"] if s["file_id"] == tied["read"][0]["id"]]
    answer = request(tmp_path, {"action": "forget", "store": str(store), "sections": [section]})
    assert answer["removed"] == 1 and [f["name"] for f in answer["files"]] == ["tmobile-dump.xlsx"]
    assert rows(store, "SELECT device, device_from FROM records WHERE imsi = ?", (bare,)) == [
        (f"imsi:{bare}", "imsi-only")
    ]
    # Forgotten, the file reads again.
    again = request(tmp_path, {"action": "read", "store": str(store), "paths": [], "returns": [str(report)]})
    assert again["read"][0]["records"] == 1


def test_describe_gives_sections_cells_and_the_places_the_dumps_give(tmp_path, store):
    answer = request(tmp_path, {"action": "describe", "store": str(store)})
    assert set(answer) >= {
        "ok",
        "files",
        "sections",
        "cells",
        "section_cells",
        "locations",
        "unplaced_sections",
        "cells_placed",
        "identities",
        "conflicts",
        "totals",
    }
    att = next(s for s in answer["sections"] if s["carrier"] == "att" and s["kind"] == "tower")
    assert att["records"] == fixture.ATT_RECORDS and att["skipped_rows"] == 1
    assert answer["section_cells"][str(att["id"])] == ["att:021345678", "att:021345679"]
    assert [(p["key"], p["azimuth"]) for p in answer["locations"]] == [("att:021345678", 120), ("att:021345679", 240)]
    assert answer["cells_placed"] == 2
    unplaced = {s["carrier"] for s in answer["sections"] if s["id"] in answer["unplaced_sections"]}
    assert unplaced == {"tmobile", "verizon"}
    devices = set().union(*fixture.DEVICES.values())
    assert answer["totals"]["devices"] >= len(devices)


def test_detect_walks_a_folder_and_names_each_file_without_writing(tmp_path, samples):
    (samples.parent / "notes").mkdir(exist_ok=True)
    (samples.parent / "notes" / "read me.txt").write_text("nothing to see\n")
    answer = request(tmp_path, {"action": "detect", "paths": [str(samples), str(samples.parent / "notes")]})
    kinds = {(f["name"], f["carrier"], f["kind"], f["format"]) for f in answer["files"]}
    assert kinds == {
        ("att-dump.csv", "att", "tower", "csv"),
        ("tmobile-dump.xlsx", "tmobile", "tower", "xlsx"),
        ("verizon-dump.txt", "verizon", "tower", "txt"),
        ("att-nelos.csv", "att", "area", "csv"),
        ("tmobile-truecall.csv", "tmobile", "area", "csv"),
        ("verizon-rtt.html", "verizon", "area", "html"),
    }
    assert answer["paths"] == [
        {"path": str(samples), "tower_files": 3, "other_files": 3},
        {"path": str(samples.parent / "notes"), "tower_files": 0, "other_files": 1},
    ]


@pytest.mark.parametrize(
    "carrier, device", [("att", fixture.ATT_TIED_NUMBER), ("tmobile", "15550200001"), ("verizon", "15550300001")]
)
def test_export_writes_the_carrier_columns_that_read_back_as_the_same_records(tmp_path, store, carrier, device):
    ids = [i for (i,) in rows(store, "SELECT id FROM records WHERE device = ? AND carrier = ?", (device, carrier))]
    out = tmp_path / "out"
    out.mkdir()
    args = {
        "action": "export",
        "store": str(store),
        "device": device,
        "records": ids,
        "folder": str(out),
        "places": {
            key: {"latitude": 47.6, "longitude": -122.3, "azimuth": 90, "beamwidth": 60}
            for key in ("att:021345678", "tmobile:000151000123", "verizon:31604737")
        },
    }
    answer = request(tmp_path, args)
    assert answer["ok"] is True
    (dump,) = [Path(f["path"]) for f in answer["files"] if f["kind"] == "tower"]
    # The dump's cells carry the places the window gives them.
    assert "Site Latitude,Site Longitude,Azimuth,Beamwidth" in dump.read_text()
    assert ",47.6,-122.3,90,60" in dump.read_text()
    assert sum(f["records"] for f in answer["files"]) == len(ids)
    assert all(Path(f["path"]).parent == out for f in answer["files"])
    kinds = {f["kind"] for f in answer["files"]}
    assert "tower" in kinds
    back = tmp_path / "back.sqlite"
    answer_back = request(
        tmp_path,
        {
            "action": "read",
            "store": str(back),
            "paths": [f["path"] for f in answer["files"] if f["kind"] == "tower"],
            "returns": [f["path"] for f in answer["files"] if f["kind"] != "tower"],
        },
    )
    assert answer_back["skipped"] == []
    columns = (
        "device, device_from, kind, carrier, event, direction, number, imsi, imei, associate, at_utc,"
        " end_utc, duration_s, est_lat, est_lon, est_m, est_conf, detail"
    )
    uses = (
        "(SELECT group_concat(cell || '/' || COALESCE(tech, '') || '/' || COALESCE(distance_m, '') || '/' ||"
        " COALESCE(ta_step, ''), ' ') FROM uses WHERE record_id = records.id)"
    )
    wanted = rows(
        store,
        f"SELECT {columns}, {uses} FROM records WHERE device = ? AND carrier = ? ORDER BY at_utc",
        (device, carrier),
    )
    assert rows(back, f"SELECT {columns}, {uses} FROM records ORDER BY at_utc") == wanted
    # A second export lands beside the first, which stays as it was.
    first = {f["path"]: Path(f["path"]).read_bytes() for f in answer["files"]}
    second = request(tmp_path, args)
    assert not set(first) & {f["path"] for f in second["files"]}
    assert all(Path(path).read_bytes() == text for path, text in first.items())


def carrier_rows(path: Path) -> list[list[str]]:
    """The rows of a fixture's file as the carrier wrote them: every cell as text."""
    if path.suffix == ".xlsx":
        from openpyxl import load_workbook

        return [
            ["" if value is None else str(value) for value in row]
            for row in load_workbook(path, read_only=True).active.iter_rows(values_only=True)
        ]
    with open(path, newline="", encoding="utf-8") as stream:
        return list(csv.reader(stream, delimiter="\t" if path.suffix == ".txt" else ","))


@pytest.mark.parametrize(
    "name, device",
    [
        ("att-dump.csv", fixture.ATT_TIED_NUMBER),
        ("tmobile-dump.xlsx", "15550200001"),
        ("verizon-dump.txt", "15550300001"),
        ("verizon-dump.txt", "15550300002"),
    ],
)
def test_export_carries_the_carriers_own_values_byte_for_byte(tmp_path, samples, store, name, device):
    ids = [i for (i,) in rows(store, "SELECT id FROM records WHERE device = ? AND kind = 'tower'", (device,))]
    out = tmp_path / "out"
    out.mkdir()
    answer = request(
        tmp_path,
        {"action": "export", "store": str(store), "device": device, "records": ids, "folder": str(out), "places": {}},
    )
    (dump,) = [Path(f["path"]) for f in answer["files"] if f["kind"] == "tower"]
    header, *written = carrier_rows(dump)[3:]
    given = carrier_rows(samples / name)
    given_header = next(row for row in given if "IMSI" in row)
    given_rows = given[given.index(given_header) + 1 :]
    # The times are written in UTC and the sites where the window places them; every other column the
    # carrier's file has holds the carrier's cell, the item numbers included (never the line numbers).
    shared = [
        column
        for column in header
        if column in given_header and "Time" not in column and not column.startswith(("Site ", "Azimuth", "Beamwidth"))
    ]
    assert {"IMSI", "Technology"} <= set(shared) and len(written) == len(ids)
    if name != "tmobile-dump.xlsx":
        assert {"Item", "Record Number"} & set(shared)
    as_given = {tuple(row[given_header.index(column)] for column in shared) for row in given_rows}
    for row in written:
        assert tuple(row[header.index(column)] for column in shared) in as_given


def test_a_store_made_before_the_carriers_cells_were_kept_still_exports_and_forgets(tmp_path, store):
    with sqlite3.connect(store) as db:
        db.execute("DROP TABLE source_cells")
        db.execute("DROP TABLE source_columns")
    ids = [i for (i,) in rows(store, "SELECT id FROM records WHERE device = '15550300001'")]
    answer = request(
        tmp_path,
        {
            "action": "export",
            "store": str(store),
            "device": "15550300001",
            "records": ids,
            "folder": str(tmp_path),
            "places": {},
        },
    )
    (dump,) = [Path(f["path"]) for f in answer["files"] if f["kind"] == "tower"]
    # Without the carrier's cells, the store's own values; an item number it does not have is left empty.
    assert carrier_rows(dump)[4][:4] == ["", "03/12/2024 09:00:00", "120", "15550300001"]
    section = rows(store, "SELECT MIN(id) FROM sections")[0][0]
    assert request(tmp_path, {"action": "forget", "store": str(store), "sections": [section]})["ok"] is True


def test_export_names_stay_inside_the_folder():
    assert safe_name("att-imsi:../../etc\x01/passwd-tower") == "att-imsi:.._.._etc__passwd-tower"


@pytest.mark.parametrize(
    "body, error",
    [
        ({"action": "export", "folder": "/nonexistent/folder"}, "The folder /nonexistent/folder could not be found."),
        ({"action": "export", "records": [999999]}, "None of the records to export is in the tower dump store."),
        (
            {"action": "describe", "store": "/nonexistent/s.sqlite"},
            "There are no tower dump records in this store yet.",
        ),
        ({"action": "Read"}, "Unknown tower dump action: Read"),
    ],
)
def test_refusals_answer_ok_false_in_the_readers_words(tmp_path, store, body, error):
    body = {"store": str(store), "folder": str(tmp_path), **body}
    assert request(tmp_path, body) == {"ok": False, "error": error}


def test_a_file_that_fails_part_way_adds_nothing_and_is_listed_as_skipped(tmp_path, samples, monkeypatch):
    from cellular.tower_dump import store as store_module

    calls = {"n": 0}
    real = store_module.DumpStore.add_records

    def failing(self, *args):
        calls["n"] += 1
        if calls["n"] == 1:
            real(self, *args)
            raise OSError(5, "Input/output error")
        return real(self, *args)

    monkeypatch.setattr(store_module.DumpStore, "add_records", failing)
    path = tmp_path / "s.sqlite"
    answer = request(
        tmp_path,
        {
            "action": "read",
            "store": str(path),
            "paths": [str(samples / "att-dump.csv"), str(samples / "verizon-dump.txt")],
        },
    )
    assert answer["skipped"] == [{"file": "att-dump.csv", "why": "it could not be read: Input/output error"}]
    assert [f["name"] for f in answer["read"]] == ["verizon-dump.txt"]
    assert rows(path, "SELECT DISTINCT carrier FROM records") == [("verizon",)]
    assert rows(path, "SELECT COUNT(*) FROM sections") == [(1,)]


def test_the_records_indexes_stand_after_reads_and_after_a_file_that_failed_while_they_were_being_built(
    tmp_path, samples, store, monkeypatch
):
    from cellular.tower_dump import store as store_module

    schema = {re.search(r"EXISTS (\w+)", statement)[1] for statement in schema_statements("tower_dump")[1]}

    def indexes(path: Path) -> set[str]:
        return {
            name for (name,) in rows(path, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")
        }

    assert indexes(store) == schema
    real = store_module.DumpStore._write

    def failing(self, *args):
        monkeypatch.setattr(store_module.DumpStore, "_write", real)
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(store_module.DumpStore, "_write", failing)
    path = tmp_path / "s.sqlite"
    answer = request(
        tmp_path,
        {
            "action": "read",
            "store": str(path),
            "paths": [str(samples / "att-dump.csv"), str(samples / "verizon-dump.txt")],
        },
    )
    assert answer["skipped"] == [{"file": "att-dump.csv", "why": "it could not be read: No space left on device"}]
    assert indexes(path) == schema


def test_unreadable_files_are_skipped_with_their_reason(tmp_path, samples):
    (tmp_path / "notes.csv").write_text("a,b\n1,2\n")
    answer = request(
        tmp_path,
        {
            "action": "read",
            "store": str(tmp_path / "s.sqlite"),
            "paths": [str(tmp_path / "missing.csv"), str(tmp_path / "notes.csv")],
        },
    )
    assert answer["ok"] is True and answer["read"] == []
    assert [s["file"] for s in answer["skipped"]] == ["missing.csv", "notes.csv"]
    assert answer["skipped"][0]["why"] == "it could not be found"


def test_two_reads_at_once_on_one_store_both_go_in_and_clear_waits_its_turn(tmp_path, samples):
    path = tmp_path / "s.sqlite"
    answers: list[dict] = []
    threads = [
        threading.Thread(
            target=lambda n=n: answers.append(
                request(tmp_path, {"action": "read", "store": str(path), "paths": [str(samples / n)]})
            )
        )
        for n in DUMPS
    ]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert sorted(a["read"][0]["name"] for a in answers) == sorted(DUMPS)
    assert rows(path, "SELECT COUNT(*) FROM records") == [
        (fixture.ATT_RECORDS + fixture.TMOBILE_RECORDS + fixture.VERIZON_RECORDS,)
    ]
    assert len({i for (i,) in rows(path, "SELECT id FROM records")}) == rows(path, "SELECT COUNT(*) FROM records")[0][0]
    cleared = request(tmp_path, {"action": "clear", "store": str(path)})
    assert cleared["removed"] == fixture.ATT_RECORDS + fixture.TMOBILE_RECORDS + fixture.VERIZON_RECORDS
    assert cleared["totals"] == {"records": 0, "devices": 0} and cleared["files"] == []


def test_two_reads_at_once_into_a_new_store_are_both_stored(tmp_path, samples):
    # The race is in making the store, so each round starts from no file, and both reads start together.
    for round_ in range(20):
        path = tmp_path / f"new-{round_}.sqlite"
        start = threading.Barrier(2)
        answers: list[dict] = []

        def read(name: str) -> None:
            body = tmp_path / f"request-{round_}-{name}.json"
            body.write_text(json.dumps({"action": "read", "store": str(path), "paths": [str(samples / name)]}))
            start.wait()
            answers.append(run_request(str(body), Sink()))

        threads = [threading.Thread(target=read, args=(name,)) for name in ("att-dump.csv", "verizon-dump.txt")]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert [answer.get("error") for answer in answers] == [None, None], round_
        assert rows(path, "SELECT COUNT(*) FROM records") == [(fixture.ATT_RECORDS + fixture.VERIZON_RECORDS,)]
        assert rows(path, "PRAGMA journal_mode") == [("wal",)]


def test_each_change_is_in_the_store_file_itself_when_answered_while_a_search_holds_the_store_open(tmp_path, samples):
    # The program keeps its own connection open, so closing the back end's is no last close that would copy
    # the log in; the file read without its log (immutable) must hold each change by the time it is answered.
    path = tmp_path / "s.sqlite"
    request(tmp_path, {"action": "read", "store": str(path), "paths": [str(samples / "att-dump.csv")]})
    program = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        program.execute("SELECT COUNT(*) FROM records").fetchone()

        def in_file() -> list[tuple]:
            with sqlite3.connect(f"file:{path}?immutable=1", uri=True) as db:
                return db.execute("SELECT section_id, COUNT(*) FROM records GROUP BY section_id").fetchall()

        read = request(tmp_path, {"action": "read", "store": str(path), "paths": [str(samples / "verizon-dump.txt")]})
        assert in_file() == [(s["id"], s["records"]) for s in read["sections"]]
        assert len(read["sections"]) == 2
        forgot = request(tmp_path, {"action": "forget", "store": str(path), "sections": [read["sections"][0]["id"]]})
        assert in_file() == [(s["id"], s["records"]) for s in forgot["sections"]]
        assert program.execute("SELECT COUNT(*) FROM records").fetchone() == (forgot["totals"]["records"],)
    finally:
        program.close()


@pytest.mark.parametrize(
    "title, time_header, march, july",
    [
        # A zone's name reads as its local time, daylight saving included; a zone word as its fixed offset.
        ([], "Conn. Time (Eastern)", "2024-03-01T19:00:00Z", "2024-07-01T18:00:00Z"),
        ([["Time Zone:", "Central"]], "Conn. Time", "2024-03-01T20:00:00Z", "2024-07-01T19:00:00Z"),
        ([["All times are Pacific Time"]], "Conn. Time", "2024-03-01T22:00:00Z", "2024-07-01T21:00:00Z"),
        ([], "Conn. Time (EST)", "2024-03-01T19:00:00Z", "2024-07-01T19:00:00Z"),
        ([], "Conn. Time (MDT)", "2024-03-01T20:00:00Z", "2024-07-01T20:00:00Z"),
        # "Est." is an estimate, not a zone; and no zone stated at all.
        ([], "Conn. Time (est.)", None, None),
        ([["Time Zone:", "Local"]], "Conn. Time", None, None),
    ],
)
def test_zone_names_and_words_place_a_dumps_times_and_a_file_they_cannot_place_is_named(
    tmp_path, title, time_header, march, july
):
    dump = tmp_path / "att-dump.csv"
    with open(dump, "w", newline="", encoding="utf-8") as out:
        csv.writer(out).writerows(
            [
                ["AT&T Tower Dump"],
                *title,
                ["Item", "Conn. Date", time_header, "Originating Number", "Terminating Number", "CT", "First Cell"],
                [1, "03/01/2024", "14:00:00", "5550100001", "5550109999", "MO", "1001"],
                [2, "07/01/2024", "14:00:00", "5550100002", "5550109999", "MO", "1001"],
            ]
        )
    store = tmp_path / "s.sqlite"
    answer = request(tmp_path, {"action": "read", "store": str(store), "paths": [str(dump)]})
    assert rows(store, "SELECT at_utc FROM records ORDER BY line") == [(march,), (july,)]
    (read,) = answer["read"]
    (described,) = answer["files"]
    if march is None:
        assert read["records"] == 2 and read["untimed"] == 2 and described["untimed"] == 2
        assert read["note"] == (
            "All 2 of its records give a time in no time zone this reader knows (none is"
            " stated, or it is not one it can place), so no search window finds them."
        )
    else:
        assert "untimed" not in read and "note" not in read and described["untimed"] == 0


def test_the_bridge_answers_a_request_on_its_last_line(tmp_path, samples):
    body = tmp_path / "request.json"
    body.write_text(
        json.dumps(
            {"action": "read", "store": str(tmp_path / "s.sqlite"), "paths": [str(samples / "verizon-dump.txt")]}
        )
    )
    run = run_bridge(["--tower-dump", body])
    assert run.code == 0, run.stderr
    assert run.progress == [{"__event": "tower_dump_progress", "file": "verizon-dump.txt"}]
    assert run.result["read"][0]["records"] == fixture.VERIZON_RECORDS


def test_the_device_is_the_side_of_the_call_the_direction_names(tmp_path):
    cases = [  # call type, originating, terminating -> number, associate, direction
        ("MO", "5550100001", "5550109999", "15550100001", "15550109999", "outgoing"),
        ("MT", "5550109999", "5550100001", "15550100001", "15550109999", "incoming"),
        ("MO", "", "5550109999", None, "15550109999", "outgoing"),
        ("DATA", "", "5550100001", "15550100001", None, None),
        ("DATA", "5550100001", "", "15550100001", None, None),
    ]
    dump = tmp_path / "att-dump.csv"
    lines = ["AT&T Tower Dump", "Item,Conn. Date,Conn. Time (UTC),Originating Number,Terminating Number,CT,First Cell"]
    lines += [f"{n},03/01/2024,14:0{n}:00,{a},{b},{ct},1001" for n, (ct, a, b, *_) in enumerate(cases, 1)]
    dump.write_text("\n".join(lines) + "\n")
    store = tmp_path / "s.sqlite"
    request(tmp_path, {"action": "read", "store": str(store), "paths": [str(dump)]})
    assert rows(store, "SELECT number, associate, direction FROM records ORDER BY id") == [
        tuple(case[3:]) for case in cases
    ]


def test_a_calls_end_is_its_start_and_duration_across_days_months_and_years(tmp_path):
    cases = [  # date, time, elapsed time -> end
        ("03/01/2024", "14:00:00", "90", "2024-03-01T14:01:30Z"),
        ("03/01/2024", "14:00:00", "1:05", "2024-03-01T14:01:05Z"),
        ("03/01/2024", "14:59:30", "45", "2024-03-01T15:00:15Z"),
        ("03/01/2024", "23:59:30", "45", "2024-03-02T00:00:15Z"),
        ("02/29/2024", "23:59:59", "1", "2024-03-01T00:00:00Z"),
        ("12/31/2024", "23:00:00", "7200", "2025-01-01T01:00:00Z"),
        ("03/01/2024", "14:00:00", "0", None),
    ]
    dump = tmp_path / "att-dump.csv"
    lines = ["AT&T Tower Dump", "Item,Conn. Date,Conn. Time (UTC),ET,Originating Number,CT,First Cell"]
    lines += [f'{n},{date},{time},"{et}",5550100001,MO,1001' for n, (date, time, et, _) in enumerate(cases, 1)]
    dump.write_text("\n".join(lines) + "\n")
    store = tmp_path / "s.sqlite"
    request(tmp_path, {"action": "read", "store": str(store), "paths": [str(dump)]})
    assert [end for (end,) in rows(store, "SELECT end_utc FROM records ORDER BY id")] == [case[3] for case in cases]


def test_a_timing_advance_report_that_names_the_parties_reads_as_area_records(tmp_path):
    report = tmp_path / "att-ta.csv"
    report.write_text(
        "AT&T Timing Advance Report\n"
        "Item,Conn. Date,Conn. Time (UTC),Originating Number,Terminating Number,CT,First Cell,"
        "Technology,Timing Advance\n"
        "1,03/01/2024,14:05:00,5550100001,5550109999,MO,1001,NR,4\n"
    )
    store = tmp_path / "s.sqlite"
    answer = request(tmp_path, {"action": "read", "store": str(store), "paths": [], "returns": [str(report)]})
    assert [(r["kind"], r["records"]) for r in answer["read"]] == [("area", 1)]
    # A step of 5G's finer timing advance.
    assert rows(store, "SELECT cell, tech, ta_step, distance_m, from_site FROM uses") == [
        ("1001", "5G", 4, pytest.approx(4 * 39.04), 1)
    ]


def test_a_dump_whose_title_names_no_carrier_takes_the_one_its_file_name_names(tmp_path):
    dump = tmp_path / "TMO_tower_dump_0310.csv"
    dump.write_text(
        "Call Type,Start Date/Time (UTC),Calling Number,Called Number,1st Cell ID\n"
        "mSOriginating,2024-03-10 18:00:00,5550200001,5550209999,000151000123\n"
    )
    assert request(tmp_path, {"action": "detect", "paths": [str(tmp_path)]})["files"] == []
    named = tmp_path / "tmobile_tower_dump_0310.csv"
    dump.rename(named)
    (found,) = request(tmp_path, {"action": "detect", "paths": [str(named)]})["files"]
    assert (found["carrier"], found["kind"]) == ("tmobile", "tower")


@pytest.mark.parametrize("job_items", [1, 3, 1000])
def test_records_built_by_workers_are_stored_as_one_process_stores_them(
    tmp_path, samples, store, monkeypatch, job_items
):
    from zarvo_backend import workers
    from zarvo_backend.parsers import reading

    monkeypatch.setattr(workers, "available_cores", lambda: 4)
    monkeypatch.setattr(reading, "APART_BYTES", 0)
    monkeypatch.setattr(reading, "JOB_ITEMS", job_items)
    path = tmp_path / "built-by-workers.sqlite"
    assert read_all(tmp_path, samples, path)["skipped"] == []
    tables = [name for (name,) in rows(store, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")]

    def held(where: Path, table: str) -> list[tuple]:
        # A file's facts end with the time it was read.
        return [
            row[:-1] if table == "file_facts" else row for row in rows(where, f"SELECT * FROM {table} ORDER BY rowid")
        ]

    for table in tables:
        assert held(path, table) == held(store, table), table


@pytest.mark.parametrize(
    "texts",
    [
        {"item": "7", "from": "15550001234", "call_type": "MO"},
        {"item": 'say "hi"\\ back', "to": "tab\there\nnew line", "imei": "\x01\x1f control"},
        {"make": "Ünïcødé 电话 📞", "model": "\u2028\u2029 separators", "apn": ""},
        {"first_cell": ""},
        # Every kept column filled: written as they are where nothing needs escaping, else each one escaped.
        {"make": "Ünïcødé 电话 📞", "model": "Pixel 8", "apn": "fast.t-mobile.com"},
        {"make": "a\u2028b", "model": "x\x7fy", "apn": "\ud800"},
        {"item": "1", "from": "back\\slash"},
        {"item": "1", "from": 'a "quote"'},
        {"item": "1", "from": "end\x1f"},
    ],
)
def test_the_cells_a_record_keeps_are_the_json_the_stores_encoder_writes(texts):
    from cellular.tower_dump.rows import SOURCE_COLUMNS, KeptCells, source_columns
    from zarvo_backend.stores import to_json

    # Kept by a header of every column (most of them unfilled here), and by one of the row's own columns alone.
    for kept in (SOURCE_COLUMNS, source_columns(texts)):
        filled = {column: texts[column] for column in kept if texts.get(column)}
        assert KeptCells(kept).json(texts) == (to_json(filled) if filled else None), kept
        # A row narrower than its header lacks the columns past its end.
        shorter = dict(list(texts.items())[:-1])
        filled = {column: shorter[column] for column in kept if shorter.get(column)}
        assert KeptCells(kept).json(shorter) == (to_json(filled) if filled else None), kept
