"""Plate-read exports parsed through the back end's command line: a search of
many plates is one profile of its own, an export of one plate that plate's
profile; every read keeps its picture's name, found in the image folder or not."""

import json

import pytest

import plates_return as p
from conftest import PARSE_FLAGS, run_bridge, run_with_workers
from zarvo_backend.parsers.plates.reads import READ_MEMBERS


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("plates")
    root = p.build_production(folder)
    p.build_leonardo(root)
    run = run_bridge([root, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is True and run.result["unread_files"] == [], run.result
    return {
        "root": root,
        "profiles": {profile["key"]: profile for profile in run.result["profiles"]},
        "result": run.result,
        "store_dir": folder / "run",
    }


def test_a_search_of_many_plates_is_one_profile_with_every_read(parsed):
    search = parsed["profiles"]["flock:search-export.csv"]
    assert search["flock_search"] == {"file_name": "search-export.csv", "plates": 2, "reads": 4}
    assert search["plates"] == [] and search["states"] == ["PA", "NJ", "NY"]
    reads = search["flock_reads"]
    assert all(list(read) == sorted(READ_MEMBERS) for read in reads)
    assert [
        (
            r["plate"],
            r["state"],
            r["capture_camera"],
            r["capture_network"],
            r["capture_datetime_utc"],
            r["capture_datetime_raw"],
            r["latitude"],
            r["longitude"],
            r["make"],
            r["color"],
            r["body"],
            r["source_file"],
            r["source_row"],
        )
        for r in reads
    ] == [
        (
            row[1].replace(" ", ""),
            row[2],
            row[3],
            row[4],
            row[0].replace(" ", "T") + "Z",
            row[0],
            row[5],
            row[6],
            row[7],
            row[8],
            row[9],
            "search-export.csv",
            n + 2,
        )
        for n, row in enumerate(p.READS)
    ]


def test_pictures_are_found_by_name_and_a_missing_one_keeps_its_name(parsed):
    reads = parsed["profiles"]["flock:search-export.csv"]["flock_reads"]
    images = parsed["root"] / "images"
    assert [(r["image_file_name"], r["local_path"]) for r in reads] == [
        ("read-0001.jpg", str(images / "read-0001.jpg")),
        ("read-0002.jpg", str(images / "read-0002.jpg")),
        (p.MISSING_IMAGE, ""),
        ("read-0004.jpg", str(images / "read-0004.jpg")),
    ]


def test_an_export_of_one_plate_is_that_plate_s_profile(parsed):
    plate = parsed["profiles"]["leonardo:LMN4567"]
    assert (plate["plates"], plate["states"], "flock_search" in plate) == (["LMN4567"], ["MD"], False)
    assert [(r["capture_camera"], r["capture_datetime_utc"]) for r in plate["flock_reads"]] == [
        ("Unit 12", "2024-05-01T10:00:00Z"),
        ("Unit 14", "2024-05-01T11:00:00Z"),
    ]


def test_zipped_pictures_are_named_by_archive_and_two_exports_of_a_plate_share_its_profile(tmp_path):
    import zipfile

    archive = tmp_path / "flock.zip"
    one = [row for row in p.READS if row[1] == "XYZ9876"]
    with zipfile.ZipFile(archive, "w") as out:
        out.writestr("first.csv", p.search_csv(one[:1]))
        out.writestr("second.csv", p.search_csv(one[1:]))
        out.writestr("images/read-0004.jpg", b"\xff\xd8\xff\xe0picture\xff\xd9")
    run = run_bridge([archive, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    assert profile["key"] == "flock:XYZ9876" and profile["states"] == ["NJ", "NY"]
    assert [(r["source_file"], r["archive_source"], r["archive_member"]) for r in profile["flock_reads"]] == [
        ("first.csv", "", ""),
        ("second.csv", str(archive), "images/read-0004.jpg"),
    ]


def test_the_same_export_in_two_folders_keeps_each_read_once(tmp_path):
    case = tmp_path / "case"
    for folder in ("Officer A", "Officer B"):
        p.build_production(case / folder)
        p.build_leonardo(case / folder / "plate")
    # A row written twice in one export is one read too.
    (case / "Officer B" / "plate" / "leonardo-LMN4567.csv").write_bytes(
        p._csv([p.LEONARDO_HEADER, *p.LEONARDO_READS, p.LEONARDO_READS[0]])
    )
    run = run_bridge([case, *PARSE_FLAGS], store_dir=tmp_path / "run")
    profiles = {profile["key"]: profile for profile in run.result["profiles"]}
    assert sorted(profiles) == ["flock:search-export.csv", "leonardo:LMN4567"]
    search, plate = profiles["flock:search-export.csv"], profiles["leonardo:LMN4567"]
    assert search["flock_search"] == {"file_name": "search-export.csv", "plates": 2, "reads": len(p.READS)}
    assert [read["source_file"] for read in search["flock_reads"]] == ["Officer A/Flock-Search/search-export.csv"] * 4
    assert [read["capture_camera"] for read in plate["flock_reads"]] == ["Unit 12", "Unit 14"]
    for profile in (search, plate):
        assert [source["file"].split("/case/")[1].split("/")[0] for source in profile["sources"]] == [
            "Officer A",
            "Officer B",
        ]


@pytest.mark.parametrize("job_items, crash", [(1, ""), (3, ""), (2, "search-export.csv row 3")])
def test_reads_built_by_workers_are_what_one_process_reads(parsed, tmp_path, job_items, crash):
    from test_record_workers import comparable

    stores = tmp_path / "stores"
    result = run_with_workers(
        parsed["root"], stores, job_items, "zarvo_backend.parsers.plates.reads:read_identity" if crash else "", crash
    )
    added = [warning for warning in result["warnings"] if warning not in parsed["result"]["warnings"]]
    assert [warning.split(": ", 1)[1].startswith("the rows were built in one process") for warning in added] == (
        [True] if crash else []
    )
    result["warnings"] = parsed["result"]["warnings"]
    assert comparable(result, stores) == comparable(parsed["result"], parsed["store_dir"])


@pytest.mark.parametrize("header", ["Timestamp (UTC)", "Capture Time GMT", "Timestamp", "Time (UTC-05:00)"])
def test_a_read_s_time_and_sort_key_are_those_of_the_time_read_in_its_column_s_zone(header):
    from zarvo_backend import timeutil
    from zarvo_backend.parsers.plates.reads import build_reads, read_identity, row_cells

    times = [
        "2024-04-01 00:00:00",
        " 2024-12-31T23:59:59 ",
        "2024-02-29 12:00:00",
        "2023-02-29 12:00:00",
        "2024-04-01 24:00:00",
        "2024-04-01 10:60:00",
        "0000-04-01 10:00:00",
        "2024-04-01 10:00",
        "2024-04-01 10:00:00.250",
        "2024-04-01T10:00:00Z",
        "2024-04-01 10:00:00 UTC",
        "2024-04-01T10:00:00+02:00",
        "2024-04-01T10:00:00-00:00",
        "04/01/2024 1:00 PM",
        "not a time",
        "",
    ]
    # Every other member a text of its own, so that the identity shows each in its place.
    others = ("state", "camera", "network", "color", "make", "body", "latitude", "longitude", "location_source")
    header_of = {"plate": "Plate", "time": header, "image": "Image", **{name: name.title() for name in others}}
    cells = {"Plate": "ABC123", "Image": "images/read-1.jpg", **{name.title(): f"{name} value" for name in others}}
    names = [*cells, header]
    rows = [
        (header, "", row_cells(header_of, names)([*cells.values(), text]), line) for line, text in enumerate(times, 2)
    ]
    for text, (_plate, _state, identity, sort_key, line) in zip(times, build_reads(("export.csv", {}), rows)):
        members, moment = timeutil.row_time(text, header=header)
        expected = members["time"] if moment is not None else ""
        read = json.loads(line)
        assert identity == read_identity(read)
        assert (read["capture_datetime_utc"], sort_key) == (
            expected,
            timeutil.sort_key(moment),
        ), text


@pytest.mark.parametrize(
    "text",
    ['quote " and \\ backslash', "tab\tnew line\ncarriage\r", "\x00\x1f\x7f", "Straße · 東京 🚓", "</script>"],
)
def test_a_read_s_text_is_the_read_as_the_result_writes_any_value(text):
    from zarvo_backend.events import dumps, utf8_line
    from zarvo_backend.parsers.plates.reads import build_reads, row_cells

    header = ["Read ID", "Plate", "State", "Camera", "Network", "Color", "Make", "Body", "Timestamp"]
    header += ["Latitude", "Longitude", "Location Source", "Image"]
    header_of = dict(zip(("id", "plate", "state", "camera", "network", "color", "make", "body", "time"), header))
    header_of.update(latitude="Latitude", longitude="Longitude", location_source="Location Source", image="Image")
    values = {cell: f"{cell}: {text}" for cell in header}
    cells_of = {"id": "Read ID", "state": "State", "capture_camera": "Camera", "capture_network": "Network"}
    cells_of.update(color="Color", make="Make", body="Body", latitude="Latitude", longitude="Longitude")
    cells_of["location_source"] = "Location Source"
    picture = "read " + text.replace("\\", "").replace("/", "") + ".jpg"
    values.update(Plate="ab 12", Timestamp="2024-04-01 10:00:00Z", Image=f"pictures\\{picture}?size=1")
    found = (f"/case/{picture}", f"/case/{text}.zip", f"in/{picture}")
    images = {picture.lower(): found}
    context = (f"exports/{text}.csv", images)
    for sheet, image_values in [("", values), (f"sheet {text}", {**values, "Image": "none.jpg"})]:
        ((_plate, state, _identity, _key, line),) = build_reads(
            context,
            [(header_of["time"], sheet, row_cells(header_of, list(image_values))(list(image_values.values())), 7)],
        )
        read = json.loads(line)
        assert line == utf8_line(dumps(read)) and state == f"State: {text}"
        assert {member: read[member] for member in cells_of} == {
            member: f"{cell}: {text}" for member, cell in cells_of.items()
        }
        assert [read[member] for member in ("capture_datetime_raw", "capture_datetime_utc", "plate")] == [
            "2024-04-01 10:00:00Z",
            "2024-04-01T10:00:00Z",
            "AB12",
        ]
        assert (read["source_file"], read["source_row"]) == (f"exports/{text}.csv", 7)
        place = (read["local_path"], read["archive_source"], read["archive_member"])
        assert place == (found if not sheet else ("", "", ""))
        assert read["image_file_name"] == (picture if not sheet else "none.jpg")


@pytest.mark.parametrize(
    "lines",
    [
        ["Plate,Timestamp,Camera,State", "ab 1,2024-04-01 10:00:00,Cam 1"],  # a row short of its header
        ["Plate,Timestamp,Camera", "ab 1,2024-04-01 10:00:00,Cam 1,PA,extra"],  # cells beyond the header
        ["Plate,State,Timestamp,Camera,State", "ab 1,NJ,2024-04-01 10:00:00,Cam 1,PA"],  # a header cell twice
        ["Plate,,Timestamp,Latitude", "ab 1,x,2024-04-01 10:00:00"],  # an empty header cell, no camera column
    ],
)
def test_a_read_takes_each_cell_its_row_holds_under_its_column_s_header(lines):
    from zarvo_backend.readers.tables import table_rows
    from zarvo_backend.parsers.columns import Columns
    from zarvo_backend.parsers.plates.reads import READ_COLUMNS, SPELLINGS, row_cells

    (row,) = table_rows(line.split(",") for line in lines)
    header_of = Columns(row.header, SPELLINGS).header_of
    expected = tuple(row.values.get(header_of.get(column), "") for column in READ_COLUMNS)
    assert row_cells(header_of, row.names)(row.cells) == expected
    assert expected[READ_COLUMNS.index("plate")] == "ab 1"
