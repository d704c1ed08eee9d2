"""An OnStar GPS-fix export parsed through the back end's command line: the
vehicle card, its fixes grouped into trips numbered in time order, and every
fix a location record in file order."""

from pathlib import Path

import pytest

import onstar_return as o
from apple_return import workbook
from conftest import PARSE_FLAGS, run_bridge, run_with_workers
from zarvo_backend.parsers.onstar.parser import fix_moment


def _parse(tmp_path, rows=o.FIXES):
    root = tmp_path / "export"
    root.mkdir()
    (root / "gps_fixes.csv").write_bytes(o.export_csv(rows))
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is True, run.result.get("error")
    (profile,) = run.result["profiles"]
    return run.result, profile


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    return _parse(tmp_path_factory.mktemp("onstar"))


def test_the_vehicle_card_counts_fixes_trips_drives_and_held_fixes(parsed):
    result, profile = parsed
    assert result["detected_provider"] == "onstar" and profile["key"] == f"onstar:{o.VIN}"
    assert profile["onstar_vehicle"] == {
        "vin": o.VIN,
        "alternate_id": o.ALT_ID,
        "data_type": "ROBO_GPS",
        "first_fix": "2024-05-02T12:00:00Z",
        "last_fix": "2024-05-03T03:00:10Z",
        "fixes": 11,
        "trips": 3,
        "drives": 2,
        "single_fix_trips": 1,
        "old_fixes": 2,
    }
    assert profile["onstar_source_columns"] == {
        "timestamp": "timestamp",
        "latitude": "latitude",
        "longitude": "longitude",
    }
    assert result["warnings"] == ["OnStar: 1 fix(es) have a time that cannot be read; they are kept in file order."]


def test_trips_are_numbered_by_start_time_with_their_lines_markers_and_gaps(parsed):
    trips = parsed[1]["onstar_trips"]
    got = [
        (
            t["trip"],
            t["start_utc"],
            t["end_utc"],
            t["points"],
            t["max_speed_kmh"],
            t["single_fix"],
            t["start_marked"],
            t["end_marked"],
            t["previous_trip"],
            t["from_previous_s"],
        )
        for t in trips
    ]
    assert got == [
        (1, "2024-05-02T12:00:00Z", "2024-05-02T12:30:00Z", 3, 96.5, False, True, False, None, None),
        # the undated fix counts; the 0, 0 fix counts but is no point of the line
        (2, "2024-05-02T22:00:00Z", "2024-05-02T22:20:00Z", 5, 72.4, False, True, True, 1, 34200),
        (3, "2024-05-03T03:00:00Z", "2024-05-03T03:00:10Z", 1, 0.0, True, False, False, 2, 16800),
    ]
    morning, evening, wake = trips
    # both drives run the same three positions, one each way: the same distance, about 3 km
    assert morning["distance_m"] == evening["distance_m"] and 2900 < morning["distance_m"] < 3100
    assert (evening["start_latitude"], evening["end_latitude"]) == ("42.331400", "42.350000")
    assert evening["from_previous_m"] == 0.0 and 100 < wake["from_previous_m"] < 200
    # the wake's line leaves its held fixes out
    assert (wake["start_latitude"], wake["end_latitude"], wake["distance_m"]) == ("42.351000", "42.351000", 0)
    assert len(morning) == 18 and morning["utc_offset"] == "-05:00" and morning["during_trip"] is None


def test_every_fix_is_a_location_record_in_file_order(parsed):
    records = parsed[1]["location_records"]
    assert [r["source_row_id"] for r in records] == [str(n) for n in range(2, 13)]
    assert [r["route_name"] for r in records] == ["Trip 2"] * 5 + ["Trip 1"] * 3 + ["Trip 3"] * 3
    first, undated, zero = records[:3]
    assert first == {
        "label": "OnStar GPS fix",
        "source_type": "OnStar GPS fix",
        "what": "GPS fix, trip start (S1)",
        "route_name": "Trip 2",
        "date_time": "2024-05-02T22:00:00Z",
        "latitude": "42.331400",
        "longitude": "-83.045800",
        "speed_kmh": "0",
        "heading_degrees": "90",
        "gps_height_m": "180",
        "utc_offset": "-05:00",
        "source_table": "gps_fixes.csv",
        "source_db": "gps_fixes.csv",
        "source_row_id": "2",
    }
    assert undated["date_time"] == "not a time" and (zero["latitude"], zero["longitude"]) == ("0", "0")
    assert [r.get("old_fix", False) for r in records[-3:]] == [True, False, True]
    assert records[-3]["what"] == "Held fix (not new)" and records[4]["what"] == "GPS fix, trip end (S2)"


def test_a_wake_during_a_drive_is_marked_so_and_is_no_step_between_trips(tmp_path):
    during = o._fix("509", "N", "2024-05-02T12:05:00Z", "42.345000", "-83.025000", "0", "0", "183")
    _result, profile = _parse(tmp_path, o.MORNING + [during] + o.EVENING)
    trips = profile["onstar_trips"]
    assert [(t["trip"], t["single_fix"], t["during_trip"], t["previous_trip"]) for t in trips] == [
        (1, False, None, None),
        (2, True, 1, 1),
        (3, False, None, 1),
    ]
    assert trips[2]["from_previous_s"] == 34200


def test_a_trip_whose_fixes_come_out_of_time_order_has_its_line_in_time_order(parsed, tmp_path):
    in_order = parsed[1]["onstar_trips"][0]
    _result, profile = _parse(tmp_path, [o.MORNING[2], o.MORNING[0], o.MORNING[1]] + o.EVENING)
    line = ("start_latitude", "start_longitude", "end_latitude", "end_longitude", "distance_m")
    assert [profile["onstar_trips"][0][name] for name in line] == [in_order[name] for name in line]


@pytest.mark.parametrize(
    "text, header, expected",
    [
        ("2024-05-02T12:00:00Z", "timestamp", "2024-05-02T12:00:00Z"),
        ("2024-05-02 07:00:00-05:00", "timestamp", "2024-05-02T12:00:00Z"),
        ("1714651200000", "timestamp", "2024-05-02T12:00:00Z"),  # epoch milliseconds
        ("1714651200", "timestamp", "2024-05-02T12:00:00Z"),
        ("2024-05-02 12:00:00", "Time (UTC)", "2024-05-02T12:00:00Z"),
        ("2024-05-02 12:00:00", "timestamp", None),  # no zone stated: not placed in time
        ("garbled", "timestamp", None),
    ],
)
def test_a_fix_s_time_is_read_only_where_its_zone_is_known(text, header, expected):
    moment = fix_moment(text, header)
    assert (moment.strftime("%Y-%m-%dT%H:%M:%SZ") if moment else None) == expected


def test_a_table_without_the_export_s_words_is_not_claimed(tmp_path):
    root = tmp_path / "positions"
    root.mkdir()
    (root / "fixes.csv").write_text("timestamp,latitude,longitude,speed\n2024-05-02T12:00:00Z,42.3,-83.0,0\n")
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.result["profiles"] == []


def test_an_export_workbook_spread_over_sheets_keeps_every_fix(tmp_path):
    root = tmp_path / "export"
    root.mkdir()
    (root / "gps_fixes.xlsx").write_bytes(
        workbook({"Fixes": [o.HEADER, *o.EVENING, *o.MORNING], "More": [o.HEADER, *o.WAKE]})
    )
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    # rows 2 to 4 of the second sheet are no repeats of the first sheet's
    assert profile["onstar_vehicle"]["fixes"] == 11 and len(profile["location_records"]) == 11
    assert profile["onstar_vehicle"]["trips"] == 3


@pytest.mark.parametrize("job_items, crash", [(1, ""), (4, ""), (3, '"source_row_id":"5"')])
def test_fixes_built_by_workers_are_what_one_process_reads(parsed, tmp_path, job_items, crash):
    from test_record_workers import comparable

    result, _profile = parsed
    plain_stores = Path(result["input"]).parent / "run"
    stores = tmp_path / "stores"
    built = run_with_workers(
        result["input"], stores, job_items, "zarvo_backend.parsers.onstar.parser:utf8_line" if crash else "", crash
    )
    added = [warning for warning in built["warnings"] if warning not in result["warnings"]]
    assert [("the rows were built in one process" in warning) for warning in added] == ([True] if crash else [])
    built["warnings"] = result["warnings"]
    assert comparable(built, stores) == comparable(result, plain_stores)


def test_a_file_read_twice_under_one_name_draws_its_trip_through_the_fixes_kept(tmp_path):
    import io
    from zarvo_backend.events import Progress
    from zarvo_backend.inputs import Entry
    from zarvo_backend.parsers.onstar.parser import ExportReader

    def read(*exports):
        entries = [
            Entry(
                name="gps_fixes.csv",
                size=len(data),
                archive_source="return.zip",
                _opener=lambda data=data: io.BytesIO(data),
            )
            for data in exports
        ]
        (profile,) = ExportReader(entries, "", tmp_path, Progress(io.StringIO()), "twice").run().profiles
        return profile

    kept = o.export_csv(o.MORNING)
    # the same rows of the same file name again, an hour later and a degree further north: each one record with
    # the row of the first file, whose fix it keeps
    moved = o.export_csv(
        [fix[:5] + [fix[5].replace("T12:", "T13:"), f"{float(fix[6]) + 1:.6f}"] + fix[7:] for fix in o.MORNING]
    )
    twice, once = read(kept, moved), read(kept)
    assert twice["onstar_vehicle"]["fixes"] == 6
    assert list(twice["location_records"].items_text()) == list(once["location_records"].items_text())
    (trip,) = twice["onstar_trips"]
    assert (trip["distance_m"], trip["end_latitude"]) == (once["onstar_trips"][0]["distance_m"], "42.331400")


def _fix_columns(header):
    from zarvo_backend.parsers.columns import Columns
    from zarvo_backend.parsers.onstar.parser import SPELLINGS

    return Columns(header, SPELLINGS).header_of


@pytest.mark.parametrize(
    "text",
    ['quote " and \\ backslash', "tab\tnew line\ncarriage\r", "\x00\x1f\x7f", "Straße · 東京 🚗", "</script>", "100%s"],
)
def test_a_fix_s_record_is_the_record_as_the_result_writes_any_value(text):
    import json

    from zarvo_backend.events import dumps, utf8_line
    from zarvo_backend.parsers.onstar.parser import build_fixes, fix_cells
    from zarvo_backend.readers.tables import TableRow, header_names

    names = header_names(o.HEADER)
    cells_of = fix_cells(_fix_columns(o.HEADER), names, "subTaskType")
    rows = [
        o._fix(f"502 {text}", "N", "2024-05-02T22:00:00Z", f"42.1 {text}", "-83.2", "48.3", text, text, "s1"),
        o._fix("502", "Y", f"not a time {text}", "42.1", "-83.2", "", "", "", "S2"),  # held, undated, no figures
        o._fix("502", "N", "2024-05-02 17:00:00-05:00", "42.1", "-83.2", text, "", "0", f"S3 {text}")[:-2] + ["", ""],
    ]
    context = (f"exports/{text}.csv", f"sheet {text}")
    fixes = build_fixes(
        context, [("timestamp", "", cells_of(TableRow("", o.HEADER, names, row, 7)), 7) for row in rows]
    )
    records = [json.loads(fix[9]) for fix in fixes]
    assert [fix[9] for fix in fixes] == [utf8_line(dumps(record)) for record in records]
    common = {
        "label": "OnStar GPS fix",
        "source_type": "OnStar GPS fix",
        "route_name": "",
        "source_table": context[1],
        "source_db": context[0],
        "source_row_id": "7",
    }
    assert records == [
        {
            **common,
            "what": "GPS fix, trip start (S1)",
            "date_time": "2024-05-02T22:00:00Z",
            "latitude": f"42.1 {text}",
            "longitude": "-83.2",
            "speed_kmh": "48.3",
            "heading_degrees": text,
            "gps_height_m": text,
            "utc_offset": "-05:00",
        },
        {
            **common,
            "what": "Held fix (not new), trip end (S2)",
            "date_time": f"not a time {text}",
            "latitude": "42.1",
            "longitude": "-83.2",
            "old_fix": True,
            "utc_offset": "-05:00",
        },
        {
            **common,
            "what": "GPS fix",
            "date_time": "2024-05-02T22:00:00Z",
            "latitude": "42.1",
            "longitude": "-83.2",
            "speed_kmh": text,
            "gps_height_m": "0",
        },
    ]


_SHORT_HEADER = o.HEADER[:9] + ["speed"]  # no heading, height, offset or marker; the speed again at the end


# A row's cells in the order the fixes take them: VIN, alternate id, data type, cycle, age, time, position,
# speed, heading, height, offset, a column named for the markers (the export's is not), then the marker's cell.
@pytest.mark.parametrize(
    "header, marker, cells, expected",
    [
        (o.HEADER, "subTaskType", list("abcdefghijklm"), tuple("bacdefghijkl") + ("", "m")),
        (o.HEADER, "", list("abcdefghijklm"), tuple("bacdefghijkl") + ("", "")),
        (o.HEADER, "subTaskType", list("abcdef"), tuple("bacdef") + ("",) * 8),  # a short row
        (_SHORT_HEADER, "", list("abcdefghij"), tuple("bacdefghj") + ("",) * 5),  # a name repeated: its last place
        (_SHORT_HEADER, "", list("abcdefghi"), tuple("bacdefghi") + ("",) * 5),  # ... unless the row ends before it
        (_SHORT_HEADER, "column 12", list("abcdefghijkS"), tuple("bacdefghj") + ("",) * 4 + ("S",)),  # past its end
    ],
)
def test_a_row_s_cells_are_its_values_by_name_whatever_its_length(header, marker, cells, expected):
    from zarvo_backend.parsers.onstar.parser import fix_cells
    from zarvo_backend.readers.tables import TableRow, header_names

    names = header_names(header)
    assert fix_cells(_fix_columns(header), names, marker)(TableRow("", header, names, cells, 2)) == expected
