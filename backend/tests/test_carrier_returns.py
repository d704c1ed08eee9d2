"""Carriers' returns read into carrier profiles: each carrier's fixture return
through the command line, then the rules that decide what a record keeps
(identifiers from number cells, times without a zone, rows that cannot be
read, the Charging ID rules of Verizon's data sessions)."""

from __future__ import annotations

import csv
import io
import json
import sqlite3
import zipfile
from pathlib import Path

import pytest

import carrier_returns as fixture
from cellular.cells import Cell, identifier
from cellular.reports import carrier_of_text
from conftest import PARSE_FLAGS, run_bridge, run_with_workers


def parse(folder, store):
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=store)
    assert run.code == 0, run.stderr
    result = run.result
    assert result["ok"] is True, result.get("error")
    (profile,) = result["profiles"]
    return result, profile


def events_of(profile):
    with sqlite3.connect(profile["cell_events_store"]["path"]) as db:
        return {
            event["id"]: event
            for event in (json.loads(payload) for (payload,) in db.execute("SELECT payload FROM records"))
        }


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    root = tmp_path_factory.mktemp("returns")
    folders = fixture.build_returns(root / "in")
    return {carrier: parse(folder, root / f"run-{carrier}") for carrier, folder in folders.items()}


# carrier: (profile id, summary, network of its own cells, months contributed)
PROFILES = {
    "att": (fixture.ATT_TARGET, {"data": 1, "location": 1, "sms": 1, "ta": 1, "voice": 5}, "att", ["2024-03"]),
    "tmobile": (fixture.TMOBILE_TARGET, {"sms": 2, "ta": 1, "voice": 5}, "tmobile", []),
    "verizon": (fixture.VERIZON_TARGET, {"data": 7, "ta": 1, "voice": 2}, "verizon", ["2024-03"]),
    "boost": (fixture.BOOST_TARGET, {"data": 1, "sms": 1, "voice": 1}, "dish", []),
    "digicel": (fixture.DIGICEL_TARGET, {"data": 1, "voice": 1}, "digicel", ["2024-05"]),
    "flow": (fixture.FLOW_TARGET, {"data": 1, "voice": 1}, "flow", ["2024-05"]),
}


@pytest.mark.parametrize("carrier", PROFILES)
def test_each_carrier_return_is_its_carriers_profile_with_every_record_stored(parsed, carrier):
    number, summary, network, months = PROFILES[carrier]
    result, profile = parsed[carrier]
    assert result["detected_provider"] == carrier and profile["provider"] == carrier
    assert profile["key"] == f"{carrier}:{number}" and profile["phone_number"] == number
    events = events_of(profile)
    stored = {}
    for event in events.values():
        stored[event["kind"]] = stored.get(event["kind"], 0) + 1
        assert event["id"].startswith(event["file"].rsplit(".", 1)[0] + ":"), event["id"]
        assert event["time"] == event["start"] and event["start"].endswith("Z"), event
    assert profile["cellular_summary"] == stored == summary
    assert profile["cell_events_store"]["count"] == len(events)
    assert profile["cell_network"] == network
    contribution = profile["cell_site_contribution"]
    assert contribution["carrier"] == network and [m["month"] for m in contribution["months"]] == months
    for month in contribution["months"]:
        assert month["records"] > 0 and all({"cell", "latitude", "longitude"} <= cell.keys() for cell in month["cells"])
    assert contribution["files"] and profile["cellular_return"]["carrier"] == carrier


# (carrier, the end of an event's id): (its unplaced reason, the reason of its first cell, its map basis rule)
EVENT_RULES = {
    ("att", "usage:voice:1"): (None, None, None),
    ("att", "usage:data:3"): (None, "rollover_first_cell", None),
    ("att", "usage:voice:4"): ("wifi_call", None, None),
    ("att", "usage:voice:6"): ("toll_record", None, None),
    ("att", "nelos:nelos:2"): ("unknown_radius", None, None),
    ("tmobile", "cdr:voice:7"): ("tmobile_5g_unrecorded", "tmobile_5g_unrecorded", None),
    ("tmobile", "cdr:voice:12"): (None, "roaming", None),
    ("tmobile", "cdr:voice:13"): ("other_party_leg", None, None),
    ("boost", "cdr:data:7"): ("wifi_cell", None, None),
    ("verizon", "data:data:6"): ("charging_id_early", None, None),
    ("verizon", "data:data:7"): ("charging_id_early", None, None),
    ("verizon", "data:data:8"): (None, None, "first_event"),
    ("verizon", "data:data:9"): (None, None, "first_enodeb_in_records"),
    ("verizon", "data:data:10"): ("charging_id_repeat", None, None),
    ("verizon", "data:data:11"): ("no_data_exchanged", None, None),
    ("verizon", "data:data:12"): ("ims", None, None),
    ("verizon", "calls:voice:5"): (None, None, None),
    ("verizon", "calls:voice:6"): (None, "market_unknown", None),
}


def test_records_carry_the_reasons_and_map_bases_of_their_carriers_rules(parsed):
    got = {}
    for carrier, ending in EVENT_RULES:
        (event,) = [e for i, e in events_of(parsed[carrier][1]).items() if i.endswith(ending)]
        cells = event.get("cells") or [{}]
        got[carrier, ending] = (
            event.get("unplaced"),
            cells[0].get("unplaced"),
            (event.get("map_basis") or {}).get("rule"),
        )
    assert got == EVENT_RULES


def test_verizon_map_bases_say_how_far_the_records_reach_back(parsed):
    events = events_of(parsed["verizon"][1])
    first = next(e for e in events.values() if (e.get("map_basis") or {}).get("rule") == "first_event")
    assert first["charging_id"] == "6003" and first["map_basis"]["hours_back"] == 72
    early = next(e for e in events.values() if e.get("charging_id") == "5002")
    assert "10 hours" in " ".join(early["features"])
    assert (
        first["bytes_up"] == 2000 and first["bytes_down"] == 3000 and first["cells"][0]["cell"] == str(110563 * 256 + 1)
    )


def test_verizon_3g_cells_take_their_market_from_the_returns_lists(parsed):
    _, profile = parsed["verizon"]
    cells = {i.rsplit(":", 1)[-1]: e["cells"][0]["cell"] for i, e in events_of(profile).items() if "_calls:" in i}
    # The list gives switch 12 one market; switch 99 is in no list, so its market is not known.
    assert cells == {"5": "107:12-345-2", "6": "99-100-1"}
    assert [place["cell"] for place in profile["cell_index"]] == ["107:12-345-2"]
    (month,) = profile["cell_site_contribution"]["months"]
    assert [cell["cell"] for cell in month["cells"]] == ["107:12-345-2"] and month["records"] == 1


def test_att_return_names_its_subscriber_cricket_report_devices_and_own_cells(parsed):
    _, profile = parsed["att"]
    assert profile["imei"] == fixture.ATT_IMEI and profile["imeis"] == [fixture.ATT_IMEI]
    assert profile["imsi"] == fixture.ATT_IMSI and profile["imsis"] == [fixture.ATT_IMSI]
    (device,) = profile["devices"]
    assert device == {
        "imei": fixture.ATT_IMEI,
        "model": "Example Phone 12",
        "first_seen": "2024-03-01T14:05:10Z",
        "last_seen": "2024-03-02T11:00:00Z",
    }
    subscriber = profile["subscriber"]
    # Number cells of the workbook read back as their digits.
    assert (subscriber["imei"], subscriber["imsi"], subscriber["account"]) == (
        fixture.ATT_IMEI,
        fixture.ATT_IMSI,
        "287654321012",
    )
    assert subscriber["name"] == "Jordan Example" and subscriber["cricket"]["name"] == "Riley Example"
    assert [entry["reason"] for entry in subscriber["status_history"]] == ["Activated", "SIM change"]
    facts = profile["cellular_return"]
    assert (facts["matter_id"], facts["production_date"], facts["query_from"], facts["query_to"], facts["times"]) == (
        fixture.ATT_MATTER,
        "2024-04-05",
        "2024-03-01",
        "2024-03-31",
        "UTC",
    )
    assert {"NELOS", "Cell site list", "Cricket subscriber", "Subscriber"} <= set(facts["reports"])
    assert profile["carrier_cells_store"]["count"] == 3 and profile["carrier_cells_as_of"] == "2024-04-05"
    # The cells the records use, leading zeros kept; the T-Mobile cell of a roaming call is T-Mobile's.
    assert [place["cell"] for place in profile["cell_index"]] == ["021345678", "021345679", "021345680"]
    # The month's records behind those cells: not the roaming call, nor the rollover session's carried-over cell.
    (month,) = profile["cell_site_contribution"]["months"]
    assert [cell["cell"] for cell in month["cells"]] == ["021345678", "021345679", "021345680"]
    assert month["records"] == 4
    events = events_of(profile)
    roaming = next(e for i, e in events.items() if i.endswith("usage:voice:5"))
    assert roaming["cells"] == [{"cell": "000998877", "network": "tmobile", "at": "2024-03-02T11:00:00Z"}]
    call = next(e for i, e in events.items() if i.endswith("usage:voice:1"))
    assert (call["duration"], call["seizure"], call["direction"], call["other"]) == (151, 7, "outgoing", "5550109876")
    nelos = next(e for i, e in events.items() if ":nelos:1" in i)
    assert nelos["kind"] == "ta" and nelos["ta_metres"] == 1200 and nelos["fix"]["accuracy"] == 150


def test_a_row_the_reader_cannot_place_is_kept_with_its_file_and_line(parsed):
    skipped = parsed["att"][1]["cellular_return"]["skipped"]
    assert skipped == ["ATT_5550101234_usage.csv line 13: no date and time this reader knows (03/03/2024 twelve)"]


def test_an_identifier_a_number_cell_cannot_hold_is_flagged_on_its_row_not_taken(parsed):
    _, profile = parsed["att"]
    (row,) = [e for e in events_of(profile).values() if e["file"].endswith(".xlsx")]
    assert row["flags"] == [
        f"IMEI {fixture.ATT_LONG_IMEI} was kept in a number cell, which holds only 15 digits "
        "exactly: it may have been rounded"
    ]
    assert str(fixture.ATT_LONG_IMEI) not in profile["imeis"]
    assert any("may have rounded" in note for note in profile["cellular_return"]["notes"])


@pytest.mark.parametrize(
    "cell, digits, flagged",
    [
        (Cell("351234567890123", True), "351234567890123", False),
        (Cell("351234567890123.0"), "351234567890123", False),
        (Cell("3.51234567890123E+14"), "351234567890123", False),
        (Cell("3.51235E+14"), "351235000000000", True),
        (Cell("3512345678901234", True), "3512345678901234", True),
        (Cell("1E+400"), "", True),
        # Text cells hold every digit, leading zeros too.
        (Cell("0035123456789012345"), "0035123456789012345", False),
        (Cell("35 123456 789012 3"), "351234567890123", False),
    ],
)
def test_identifiers_come_back_as_their_digits_and_doubtful_ones_are_flagged(cell, digits, flagged):
    found = identifier(cell, "IMEI")
    assert found.digits == digits and bool(found.flag) == flagged


@pytest.mark.parametrize(
    "title, carrier",
    [
        ("Boost Mobile Call Detail Records", "boost"),  # its name holds "t mobile"
        ("T-Mobile Call Detail Records", "tmobile"),
        ("Cricket Wireless Subscriber Information", "att"),
        ("AT & T Usage Report", "att"),
        ("Prepared by Matt Example", ""),
        ("Flowers and gifts", ""),
    ],
)
def test_the_carrier_a_title_names(title, carrier):
    assert carrier_of_text(title) == carrier


def test_a_report_that_states_no_time_zone_is_named_and_its_records_get_no_start(tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    (folder / "TMO_cdr_local.csv").write_text(
        "T-Mobile Call Detail Records\nTarget:,5550202345\n"
        "Call Type,Start Date/Time,Duration (sec),Calling Number,Called Number,1st Cell ID,MCC/MNC\n"
        "mSOriginating,2024-03-10 18:00:00,61,5550202345,5550203333,000151000123,310260\n"
    )
    _, profile = parse(folder, tmp_path / "run")
    (event,) = events_of(profile).values()
    assert event["start"] == "" and event["time_as_written"] == "2024-03-10 18:00:00"
    assert profile["cellular_return"]["notes"] == [
        "TMO_cdr_local.csv does not state the time zone of its times: they are kept as written, and its records "
        "have no start"
    ]
    assert profile["cell_site_contribution"]["months"] == []


def test_a_subpoena_toll_report_is_its_own_matter_with_its_toll_records(tmp_path):
    folder = tmp_path / "in"
    fixture.att(folder)
    # Named to be read first: its matter is still its own.
    (folder / "ATT_0_subpoena_tolls.csv").write_text(
        "AT&T Subpoena Toll Records\nMatter ID:,SUB-77\nTarget Number:,5550101234\n"
        "Item,Conn. Date,Conn. Time (UTC),ET,Originating Number,Terminating Number,CT\n"
        "1,03/01/2024,14:05:10,2:31,5550101234,5550109876,MO\n2,03/04/2024,09:00:00,0:30,5550103333,5550101234,MT\n"
    )
    _, profile = parse(folder, tmp_path / "run")
    tolls = [e for e in events_of(profile).values() if e["file"] == "ATT_0_subpoena_tolls.csv"]
    assert [e["unplaced"] for e in tolls] == ["subpoena_toll", "subpoena_toll"]
    returns = {entry["matter_id"]: entry for entry in profile["cellular_returns"]}
    assert returns["SUB-77"]["toll_records"] == 2 and returns["SUB-77"]["subpoena"] is True
    assert returns[fixture.ATT_MATTER]["toll_records"] == 0
    assert profile["cellular_return"]["matter_id"] == fixture.ATT_MATTER


def test_an_item_given_again_or_below_one_before_it_keeps_an_id_of_its_own(tmp_path, monkeypatch):
    """Items count up in a report: one given again, below one before it (here in a later run of the rows than
    the item it follows) or not a number, takes its line into its id, and every row is stored."""
    from cellular.carrier_return import CarrierReturn
    from zarvo_backend.events import Progress
    from zarvo_backend.inputs import Entry
    from zarvo_backend.parsers import reading

    monkeypatch.setattr(reading, "JOB_ITEMS", 2)
    source = tmp_path / "ATT_usage.csv"
    source.write_text(
        "AT&T Usage Report with Cell Sites\nTarget Number:,5550101234\n"
        "Item,Conn. Date,Conn. Time (UTC),ET,Originating Number,Terminating Number,CT\n"
        + "".join(
            f"{item},03/01/2024,14:05:10,2:31,5550101234,5550109876,MO\n" for item in (1, 2, 2, 5, 3, 7, "\u00b2", 8)
        )
    )
    entry = Entry(
        name=source.name, size=source.stat().st_size, local_path=str(source), _opener=lambda: source.open("rb")
    )
    (profile,) = CarrierReturn("att", [entry], tmp_path / "run", Progress(), "att", str(tmp_path)).run().profiles
    with sqlite3.connect(profile["cell_events_store"]["path"]) as db:
        ids = [identity for (identity,) in db.execute("SELECT identity FROM records ORDER BY row_id")]
    # The title, the target and the header are lines 1 to 3.
    assert ids == [f"ATT_usage:voice:{item}" for item in ("1", "2", "2:6", "5", "3:8", "7", "\u00b2:10", "8")]


def test_two_parses_of_a_return_name_each_event_alike(parsed, tmp_path):
    folder = fixture.build_returns(tmp_path / "in")["verizon"]
    _, again = parse(folder, tmp_path / "run")
    assert events_of(again) == events_of(parsed["verizon"][1])


def test_a_return_of_a_subscriber_alone_is_its_profile_without_records(tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    (folder / "subscriber.csv").write_text("AT&T Subscriber Information\nName,Jordan Example\nMSISDN,5550101234\n")
    _, profile = parse(folder, tmp_path / "run")
    assert profile["key"] == f"att:{fixture.ATT_TARGET}" and profile["subscriber"] == {"name": "Jordan Example"}
    assert profile["cell_events"] == [] and profile["cellular_summary"] == {}
    assert profile["cellular_return"]["notes"] == ["The return holds no records this reader knows"]


def test_a_return_known_only_by_its_imsi_is_identified_by_it(tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    (folder / "VZW_data.csv").write_text(
        "Verizon Wireless Data Usage\n"
        "Charging ID,Event Date/Time (UTC),Duration (s),eNodeB,Sector,Bytes Up,Bytes Down,IMSI\n"
        "9,2024-03-05 00:00:00,60,110561,1,10,10,311480555666777\n"
    )
    _, profile = parse(folder, tmp_path / "run")
    assert profile["profile_id"] == "311480555666777" and profile["identified_by"] == "imsi"
    assert profile["phone_number"] == "" and profile["imsis"] == ["311480555666777"]


def _write_list(path, lines):
    path.write_text("".join(line + "\n" for line in lines))


# carrier, the list replaced, its lines, what the return says of it (a note, or the row skipped)
DAMAGED_LISTS = {
    "a list of a header alone": (
        "att",
        "ATT_cell_sites.csv",
        ["AT&T Cell Site List", "As Of:,2024-04-05", "ECI,Latitude,Longitude,Azimuth,Beamwidth,Site Name"],
        None,
    ),
    "an unreadable longitude": (
        "verizon",
        "VZW_cell_sites.csv",
        [
            "Verizon Wireless Cell Site List",
            "As Of:,2024-04-01",
            "Market,Switch,Cell,Sector,Latitude,Longitude,Azimuth,Technology",
            "107,12,345,2,39.30,-7x6.6,120,3G",
        ],
        "VZW_cell_sites.csv line 4: a cell site row whose longitude (-7x6.6) is not a coordinate",
    ),
    "a latitude off the globe": (
        "verizon",
        "VZW_cell_sites.csv",
        [
            "Verizon Wireless Cell Site List",
            "Market,Switch,Cell,Sector,Latitude,Longitude",
            "107,12,345,2,139.30,-76.6",
            "107,12,346,1,nan,-76.6",
        ],
        "VZW_cell_sites.csv line 3: a cell site row whose latitude (139.30) is not a coordinate",
    ),
}


@pytest.mark.parametrize("case", DAMAGED_LISTS)
def test_a_damaged_cell_site_list_is_named_and_the_rest_of_the_return_is_read(parsed, tmp_path, case):
    carrier, name, lines, skipped = DAMAGED_LISTS[case]
    folder = fixture.build_returns(tmp_path / "in")[carrier]
    _write_list(folder / name, lines)
    result, profile = parse(folder, tmp_path / "run")
    assert result["warnings"] == [] and result["unread_files"] == []
    # Every record of the call records is stored, as in the intact return.
    assert profile["cellular_summary"] == parsed[carrier][1]["cellular_summary"]
    facts = profile["cellular_return"]
    assert f"{name}: its cell site list holds no cell with an id and coordinates" in facts["notes"]
    assert skipped is None or skipped in facts["skipped"]
    assert "carrier_cells_store" not in profile and profile["cell_index"] == []
    assert str(folder / name) in profile["cell_site_contribution"]["files"]


def test_the_cells_a_return_gives_name_the_files_on_disk_they_came_from(parsed, tmp_path):
    """The month lists built from a return record its files by their digests, so each must be a file to open."""
    folder = fixture.build_returns(tmp_path / "in")["att"]
    read = sorted(str(path) for path in folder.iterdir())
    _, loose = parse(folder, tmp_path / "run")
    assert sorted(loose["cell_site_contribution"]["files"]) == read
    archive = tmp_path / "att-return.zip"
    with zipfile.ZipFile(archive, "w") as out:
        for path in folder.iterdir():
            out.write(path, f"production/{path.name}")
    _, zipped = parse(archive, tmp_path / "run-zip")
    assert zipped["cell_site_contribution"]["files"] == [str(archive)]
    assert zipped["cell_site_contribution"]["months"] == loose["cell_site_contribution"]["months"]


@pytest.mark.parametrize(
    "encoding, delimiter, line_end",
    [
        ("utf-8", ",", "\n"),
        ("utf-8-sig", ",", "\r\n"),
        # What a spreadsheet saves as "Unicode text": UTF-16 with its mark, tab-separated.
        ("utf-16", "\t", "\r\n"),
        ("utf-16-be", "\t", "\r\n"),
        ("utf-16", ",", "\r"),
    ],
)
def test_a_cell_site_list_reads_alike_in_each_encoding_and_line_end(parsed, tmp_path, encoding, delimiter, line_end):
    folder = fixture.build_returns(tmp_path / "in")["att"]
    path = folder / "ATT_cell_sites.csv"
    with open(path, newline="", encoding="utf-8") as source:
        rows = list(csv.reader(source))
    text = io.StringIO()
    csv.writer(text, delimiter=delimiter, lineterminator=line_end).writerows(rows)
    text = text.getvalue()
    path.write_bytes((b"\xfe\xff" if encoding == "utf-16-be" else b"") + text.encode(encoding))
    _, profile = parse(folder, tmp_path / "run")
    _, intact = parsed["att"]
    assert profile["cell_index"] == intact["cell_index"] and len(profile["cell_index"]) == 3
    assert (
        profile["carrier_cells_store"]["count"] == 3
        and profile["cellular_return"]["skipped"] == intact["cellular_return"]["skipped"]
    )


def test_a_cell_listed_again_at_another_place_keeps_its_first_and_is_named(parsed, tmp_path):
    folder = fixture.build_returns(tmp_path / "in")["att"]
    path = folder / "ATT_cell_sites.csv"
    with open(path, "a", newline="", encoding="utf-8") as out:
        csv.writer(out).writerows(
            [
                ["021345678", 34.0, -85.0, 0, 65, "ELSEWHERE", "", "LTE"],
                # Listed again at its own place: nothing to say.
                ["021345679", 33.7601, -84.3911, 240, 65, "ATL MIDTOWN", "", "LTE"],
            ]
        )
    _, profile = parse(folder, tmp_path / "run")
    assert profile["cell_index"] == parsed["att"][1]["cell_index"]
    assert (
        "ATT_cell_sites.csv: 1 cell is listed again at another place; the first place of each is kept "
        "(021345678)" in profile["cellular_return"]["notes"]
    )


@pytest.mark.parametrize(
    "carrier, job_items, crash",
    [(carrier, 2, "") for carrier in PROFILES]
    + [("att", 1, ""), ("att", 1000, ""), ("att", 2, "'line': 6,"), ("verizon", 2, "'line': 6,")],
)
def test_records_built_by_workers_are_stored_as_one_process_stores_them(parsed, tmp_path, carrier, job_items, crash):
    from test_record_workers import comparable, store_contents

    result, profile = parsed[carrier]
    plain_stores = Path(profile["cell_events_store"]["path"]).parents[1]
    stores = tmp_path / "stores"
    built = run_with_workers(
        result["input"], stores, job_items, "cellular.carrier_return:build_event" if crash else "", crash
    )
    assert store_contents(stores) == store_contents(plain_stores)
    text = json.dumps(built)
    if crash:
        assert "the rows were built in one process from some point on" in text
    else:
        assert comparable(built, stores) == comparable(result, plain_stores)


def test_the_month_counts_of_cells_are_the_same_held_or_spilled_to_disk(monkeypatch):
    """Counts taken a few records at a time and spilled are added to those taken and spilled before, across
    months and spills, exactly as if every record were counted in memory at once."""
    from cellular import months

    records = [
        (f"2024-{1 + n % 3:02d}-05T00:00:00Z", n % 11 == 0, [(f"c{n % 7}", n % 5 == 0), (f"c{(n * 3) % 13}", False)])
        for n in range(400)
    ]
    records += [("", False, [("undated", False)]), ("2024-09-01T00:00:00Z", False, [("unplaced", True)])]
    places = {f"c{n}" for n in range(0, 13, 2)} | {"undated", "unplaced"}
    expected = {}
    for start, unplaced, cells in records:
        placed = [cell for cell, cell_unplaced in cells if not cell_unplaced]
        if start and not unplaced and placed:
            month = expected.setdefault(start[:7], {})
            for cell in placed:
                month.setdefault(cell, 0)
            month[placed[0]] += 1
    wanted = [
        (
            month,
            sorted(cell for cell in counts if cell in places),
            sum(count for cell, count in counts.items() if cell in places),
        )
        for month, counts in sorted(expected.items())
    ]
    assert wanted and all(cells for _, cells, _ in wanted)
    for held in (10_000, 7, 1):
        monkeypatch.setattr(months, "_HELD", held)
        counted = months.CellMonths()
        for first in range(0, len(records), 50):
            taken, used = {}, set()
            for start, unplaced, cells in records[first : first + 50]:
                refs = [
                    {"cell": cell, **({"unplaced": "roaming"} if cell_unplaced else {})}
                    for cell, cell_unplaced in cells
                ]
                months.count_cells(taken, used, start, unplaced, refs)
            counted.add(taken, used)
        assert list(counted.months(places)) == wanted, held
        assert counted.used(places) == sorted(places), held
        counted.close()


@pytest.mark.parametrize(
    "written",
    [
        "03/05/2024 14:07:09",
        "3/5/2024 4:07:09",
        "2024-03-05 14:07:09",
        "2024-03-05T14:07:09",
        "02/29/2024 00:00:00",
        # Not a day, an hour, a minute or a second: the general reader says what each is.
        "02/30/2023 10:00:00",
        "13/01/2024 10:00:00",
        "03/05/2024 24:00:00",
        "03/05/2024 10:60:00",
        "03/05/2024 10:00:60",
        "2024-02-30 10:00:00",
        "0000-01-01 00:00:00",
        "01/01/0000 00:00:00",
        # Written otherwise: read by the general reader alone.
        "2024-03-05 4:07:09",
        "03/05/2024 14:07",
        "03/05/2024 02:07:09 PM",
        "03/05/2024  14:07:09",
        "03/05/2024 14:07:09.5",
        "2024-03-05 14:07:09Z",
        "2024-03-05T14:07:09-05:00",
        "03/05/2024 14:07:09 EST",
        "3-5-2024 14:07:09",
        "\u0663/05/2024 14:07:09",
        "03/05/2024 1\u0664:07:09",
        "2024/03/05 14:07:09",
        "",
        "soon",
    ],
)
def test_a_utc_reports_plain_times_read_as_the_general_reader_reads_them(written):
    from cellular.records import Row, TimeReading
    from cellular.reports import reports_of
    from zarvo_backend import timeutil

    header = [Cell(text) for text in ("Item", "Conn. Date", "Conn. Time (UTC)", "Originating Number")]
    (report,) = reports_of("", iter([(1, header)]))
    times = TimeReading(report)
    moment, is_time = times.moment(written)
    assert times.start(written) == (timeutil.iso_utc(moment) if moment else "", is_time)
    assert times.start(written) == (timeutil.iso_utc(moment) if moment else "", is_time)  # its date now known
    # The same time in a date and a time column, read from the row.
    date, _, clock = written.partition(" ")
    row = Row(report, ["1", date, clock, "5550101234"])
    assert times.row_start(row) == (*times.start(written), written)


_USAGE = ("Item", "Conn. Date", "Conn. Time (UTC)", "Seizure Time", "ET", "Originating Number", "Terminating Number")


@pytest.mark.parametrize(
    "carrier, header, cells, members, kept",
    [
        # Texts that need escaping in the item, the network and the features; a duration of a fraction; a
        # rollover data row, whose first cell's reason is set once its cells are.
        (
            "att",
            (*_USAGE, "IMSI", "CT", "Feature", "Network", "First Cell", "Last Cell"),
            (
                'a"\\b',
                "03/05/2024",
                "14:07:09",
                "0:07",
                "1.5",
                "5550101234",
                "5550109876",
                "310410123456789",
                "DATA",
                'ROLLOVER; x"\\\u2028\x01\u00e9\U0001f4de',
                'LTE "5G"\t',
                "310410-03071-021000001",
                "310410-03071-021000002",
            ),
            [
                "id",
                "kind",
                "file",
                "item",
                "start",
                "time",
                "imsi",
                "duration",
                "seizure",
                "network",
                "cells",
                "rollover",
                "features",
            ],
            {
                "item": 'a"\\b',
                "duration": 1.5,
                "network": 'LTE "5G"\t',
                "features": ["ROLLOVER", 'x"\\\u2028\x01\u00e9\U0001f4de'],
                "cells": [
                    {
                        "cell": "021000001",
                        "network": "att",
                        "at": "2024-03-05T14:07:09Z",
                        "unplaced": "rollover_first_cell",
                    },
                    {"cell": "021000002", "network": "att"},
                ],
            },
        ),
        # A report that states no zone keeps its time as written; a roaming first cell and a last cell in
        # T-Mobile's 5G block; a duration past what a float writes as digits, and a seizure of minus zero.
        (
            "tmobile",
            (
                "Item",
                "Conn. Date",
                "Conn. Time",
                "Seizure Time",
                "ET",
                "Originating Number",
                "Terminating Number",
                "CT",
                "First Cell",
                "Last Cell",
            ),
            (
                "7",
                "03/05/2024",
                "14:07:09",
                "-0",
                "1e300",
                "(555) 010-1234",
                "5550109876",
                "MO",
                "99999-12-345",
                "310260-61500-77",
            ),
            [
                "id",
                "kind",
                "file",
                "item",
                "start",
                "time",
                "time_as_written",
                "other",
                "direction",
                "duration",
                "seizure",
                "cells",
            ],
            {
                "start": "",
                "time_as_written": "03/05/2024 14:07:09",
                "duration": int(1e300),
                "seizure": 0,
                "cells": [
                    {"cell": "345", "unplaced": "roaming"},
                    {"cell": "77", "network": "tmobile", "unplaced": "tmobile_5g_unrecorded"},
                ],
            },
        ),
        # A 3G cell whose switch no cell list gives a market, and a last cell named as written.
        (
            "verizon",
            (
                "Item",
                "Timestamp (UTC)",
                "Calling Number",
                "Called Number",
                "Type",
                "Switch",
                "Cell",
                "Sector",
                "Last Cell",
            ),
            (
                "3",
                "2024-03-05 14:07:09",
                "5550109876",
                "5550101234",
                "MT",
                "12",
                "345",
                "2",
                'cell \u00e9 "7"\\\u2028\x1f\n end',
            ),
            ["id", "kind", "file", "item", "start", "time", "other", "direction", "cells"],
            {
                "cells": [
                    {"cell": "12-345-2", "at": "2024-03-05T14:07:09Z", "unplaced": "market_unknown"},
                    {"cell": 'cell \u00e9 "7"\\\u2028\x1f\n end'},
                ]
            },
        ),
        # A location with its fix and a timing advance of zero.
        (
            "att",
            (
                "Item",
                "Timestamp (UTC)",
                "Latitude",
                "Longitude",
                "Uncertainty Meters",
                "Confidence",
                "Location Method",
                "Timing Advance",
                "Cell",
            ),
            (
                "1",
                "2024-03-05 14:07:09",
                "33.7490",
                "-84.388",
                "150.5",
                '68% "hi"',
                "NELOS\\TA",
                "0",
                "310410-03071-021000001",
            ),
            ["id", "kind", "file", "item", "start", "time", "cells", "fix", "ta", "ta_zero"],
            {
                "id": 'ATT \u00e9 "q":nelos:1',
                "kind": "ta",
                "ta": 0,
                "ta_zero": True,
                "fix": {
                    "latitude": 33.749,
                    "longitude": -84.388,
                    "accuracy": 150.5,
                    "accuracy_text": "150.5",
                    "confidence": '68% "hi"',
                    "method": "NELOS\\TA",
                },
            },
        ),
        # A data session on the IMS APN, with its addresses, and no cell.
        (
            "verizon",
            (
                "Item",
                "Timestamp (UTC)",
                "Charging ID",
                "Bytes Up",
                "Bytes Down",
                "APN",
                "Public IP",
                "Public Port",
                "Private IP",
                "Cell",
            ),
            (
                "1",
                "2024-03-05 14:07:09",
                "00123",
                "1024",
                "2048.5",
                'VZWIMS "x"',
                "10.0.0.1",
                "1024-2047",
                "fe80::1",
                "",
            ),
            [
                "id",
                "kind",
                "file",
                "item",
                "start",
                "time",
                "apn",
                "cells",
                "charging_id",
                "bytes_up",
                "bytes_down",
                "ims",
                "ips",
                "nat",
                "unplaced",
            ],
            {
                "apn": 'VZWIMS "x"',
                "bytes_down": 2048.5,
                "ims": True,
                "ips": ["10.0.0.1", "fe80::1"],
                "nat": [{"public": "10.0.0.1", "ports": "1024-2047"}],
                "unplaced": "ims",
            },
        ),
    ],
    ids=["escapes and rollover", "as written, roaming and 5G", "market unknown", "location", "data session"],
)
def test_an_events_json_is_written_as_the_store_writes_json(carrier, header, cells, members, kept):
    """An event's JSON, written from its parts, is byte for byte what the stores' encoder writes of the same
    event: its texts escaped alike, its numbers written alike, its members in the order they are found."""
    from cellular.carrier_return import build_events
    from cellular.records import EventOptions, TimeReading
    from cellular.reports import reports_of
    from zarvo_backend.stores import to_json

    (report,) = reports_of("", iter([(1, [Cell(text) for text in header])]))
    options = EventOptions(carrier, 'ATT \u00e9 "q"', 'ATT \u00e9 "q".csv', TimeReading(report), "15550101234", "", {})
    problems, _, rows, _ = build_events((report, options, False), [[(2, list(cells), ())]])
    assert problems == []
    (item,), (event_id,), text = rows.items, rows.ids, rows.texts
    event = json.loads(text)
    assert text == to_json(event)
    assert list(event) == members
    assert (event["item"], event["id"], event["file"]) == (item, event_id, 'ATT \u00e9 "q".csv')
    assert {member: event[member] for member in kept} == kept
    assert [type(event[member]) for member in kept] == [type(value) for value in kept.values()]


def test_a_usage_report_given_twice_is_one_event_each_in_the_store_and_the_summary(parsed, tmp_path):
    """A second copy of a report (a preservation copy in another folder) merges into the first: the store holds
    each event once with the evidence of both, and the counts per kind are the store's."""
    folder = fixture.build_returns(tmp_path / "in")["att"]
    (folder / "copy").mkdir()
    (folder / "copy" / "ATT_5550101234_usage.csv").write_bytes((folder / "ATT_5550101234_usage.csv").read_bytes())
    _, profile = parse(folder, tmp_path / "run")
    _, once = parsed["att"]
    assert set(events_of(profile)) == set(events_of(once))
    assert profile["cellular_summary"] == once["cellular_summary"]
    assert profile["cell_events_store"]["count"] == once["cell_events_store"]["count"]


@pytest.mark.parametrize(
    "text",
    [
        "a,b\n1,2\n\n3,4\n",
        # A quoted field that goes on over lines, and one that ends a line with a quote written twice.
        'a,b\n1,"two\nlines"\n3,"x""\n4"\n5,6\n',
        # A quote inside an unquoted cell is a quote; the quoted cell after it still goes on.
        'a,b\n1,x"y,"z\nw"\n7,8\n',
        "a;b\r\n1;2\r\n3;4\r5;6\n",
        # Tabs, cells of spaces, a row of empty cells, a trailing delimiter and no line end at the end.
        "a\tb\n 1 \t2\t\n\t\n  \n3\t\u00a04 ",
        # What the csv module refuses ends the reading at its row, the rows before it given.
        "a,b\n1," + "9" * 200_000 + "\n2,3\n",
        "a,b\n1,2\n3,\0\n4,5\n",
    ],
    ids=["plain", "quoted lines", "stray quote", "line ends", "tabs and blanks", "long field", "NUL"],
)
def test_rows_read_in_runs_are_those_read_one_by_one(text):
    """Every row a text file gives in runs of lines is the row, with its line, that reading the file row by row
    gives, whatever lines the runs begin and end on."""
    from cellular.sheets import TextRows, packed_rows, packed_runs, run_rows

    def rows(read):
        found = []
        try:
            found.extend(read(TextRows(io.BytesIO(text.encode()))))
        except csv.Error as error:
            found.append(str(error))
        return found

    one_by_one = rows(packed_rows)
    assert len(one_by_one) >= 3
    for size in (1, 2, 3, 1000):
        assert rows(lambda read: run_rows(packed_runs(read, size))) == one_by_one, size
