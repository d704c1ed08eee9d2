"""A vehicle infotainment report parsed through the back end's command line:
one finished vehicle profile with the report's tables under their own column
names, the vehicle clock's zone established from GPS UTC readings (an
"Adjusted" row's offset undone first), UTC times beside the vehicle's, and
every place once on the timeline."""

import copy

import pytest

import berla_return as b
from conftest import PARSE_FLAGS, run_bridge
from zarvo_backend.parsers.berla.zone import net_offset


def _parse(tmp_path, sheets=b.SHEETS, name="vehicle_report.xlsx", data=None):
    root = tmp_path / "report"
    root.mkdir()
    (root / name).write_bytes(data if data is not None else b.report_workbook(sheets))
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is True, run.result.get("error")
    (profile,) = run.result["profiles"]
    return profile


@pytest.fixture(scope="module")
def profile(tmp_path_factory):
    return _parse(tmp_path_factory.mktemp("berla"))


def test_the_entry_is_a_finished_vehicle_profile(profile):
    assert (profile["provider"], profile["id"], profile["providerLabel"], profile["profileIdLabel"]) == (
        "berla",
        b.VIN,
        "BERLA VEHICLE",
        "VIN",
    )
    assert profile["displayName"] == f"Ford VIN {b.VIN}" and profile["identifiers"][0]["value"] == b.VIN
    raw = profile["raw"]
    assert [row["ValueDisplay"] for row in raw["berla_metadata"]][:2] == [b.VIN, "(not entered)"]
    assert raw["berla_attached_devices"][0]["UniqueNumberType"] == "Bluetooth MAC Address"
    assert [row["DeviceIdentifier"] for row in raw["berla_contacts"]] == [
        "00-11-22-33-44-55_FAV",
        "00-11-22-33-44-55_Cached",
    ]
    assert (
        raw["berla_velocity_points"][1]["Velocity"] == "44 mph" and raw["berla_call_logs"][0]["CallType"] == "Outgoing"
    )
    assert "berla_places" not in raw and len(raw["berla_locations"]) == 1 and raw["berla_files"][0]["Size"] == "2048"


def test_the_zone_comes_from_the_gps_readings_with_the_adjusted_offset_undone(profile):
    raw = profile["raw"]
    assert raw["berla_time_basis"] == {
        "zone": "America/Chicago",
        "coordinates": 5,
        "gps_checked": 4,
        "gps_agree": 4,
        "adjusted_restored": 1,
        "reason": "",
    }
    adjusted = raw["berla_events"][1]
    assert adjusted["DateTime"] == "06/10/2024 04:30:00"  # kept as the report wrote it
    assert adjusted["DateTimeUtc"] == "2024-06-10T14:30:00Z" == adjusted["GPSDateTime"].replace(" ", "T") + "Z"


@pytest.mark.parametrize(
    "table, row, field, expected",
    [
        ("berla_events", 0, "DateTimeUtc", "2024-06-10T13:00:00Z"),
        ("berla_events", 2, "DateTimeUtc", "2024-06-10T15:00:00Z"),  # "UTC" rows are read as UTC
        ("berla_velocity_logs", 0, "StartTimeUtc", "2024-06-10T13:10:00Z"),
        ("berla_velocity_logs", 0, "EndTimeUtc", "2024-06-10T13:12:00Z"),
        ("berla_trackpoints", 1, "DateTimeUtc", "2024-06-10T13:25:00Z"),
        ("berla_call_logs", 0, "DateTimeUtc", "2024-06-10T13:05:00Z"),
        ("berla_metadata", 3, "ValueDisplayUtc", None),  # the acquisition date is the examiner's, not the vehicle's
        ("berla_velocity_logs", 0, "ElapsedTimeUtc", None),
    ],
)
def test_timed_rows_gain_utc_times_beside_the_vehicle_s(profile, table, row, field, expected):
    assert profile["raw"][table][row].get(field) == expected


def test_the_timeline_lists_each_place_once_with_its_route_and_the_events(profile):
    records = profile["locationRecords"]
    assert [(r["label"], r["recordedIn"], r.get("what")) for r in records] == [
        ("Home", ["Locations", "Trackpoints"], None),
        ("Track RCALC_1", ["Trackpoints"], None),
        ("Track RCALC_1", ["Trackpoints"], None),
        ("Connection", ["Events"], "Connection"),
        ("Destination", ["Events"], "Destination"),
        ("Ignition", ["Events"], "Ignition"),
    ]
    home = records[0]
    assert (home["dateTime"], home["routeName"]) == ("2024-06-10T13:20:00Z", "RCALC_1")
    route = home["routeRecord"]
    assert (route["File"], route["TotalDistance"], route["StartTimeUtc"], route["EndTimeUtc"]) == (
        "routes/rcalc_1.dat",
        "2.1 mi",
        "2024-06-10T13:20:00Z",
        "2024-06-10T13:30:00Z",
    )
    assert [(p["Latitude"], p["Longitude"]) for p in route["Points"]][-1] == ("0", "0")
    assert (records[2]["latitude"], records[2]["longitude"]) == ("0", "0")  # kept as written
    trackpoints = profile["raw"]["berla_trackpoints"]
    assert [("RouteRecord" in row) for row in trackpoints] == [True, False, False]


def _without_gps(sheets):
    sheets = copy.deepcopy(sheets)
    for title in ("Events", "Trackpoints"):
        header = sheets[title][0]
        column = header.index("GPSDateTime")
        sheets[title] = [row[:column] + row[column + 1 :] for row in sheets[title]]
    return sheets


def _gps_times(month, readings):
    """The report with its track points on another month's clock and these GPS readings, and no adjusted event."""
    sheets = copy.deepcopy(b.SHEETS)
    for row, reading in zip(sheets["Trackpoints"][1:], readings):
        row[1], row[2] = row[1].replace("06/", f"{month}/", 1), reading
    sheets["Events"] = [row for row in sheets["Events"] if row[4] != "Adjusted"]
    return sheets


@pytest.mark.parametrize(
    "sheets, gps_checked, reason",
    [
        (_without_gps(b.SHEETS), 0, "holds no GPS UTC reading"),
        # winter readings seven hours ahead of the clock: Mountain time and Arizona alike
        (
            _gps_times("01", ["2024-01-10 15:20:00", "2024-01-10 15:25:00", "2024-01-10 15:30:00"]),
            3,
            "fits more than one time zone (America/Denver, America/Phoenix)",
        ),
        # three and a half hours: no zone of the list
        (
            _gps_times("06", ["2024-06-10 11:50:00", "2024-06-10 11:55:00", "2024-06-10 12:00:00"]),
            3,
            "does not stand at one known time zone",
        ),
    ],
)
def test_without_a_single_fitting_zone_times_stay_on_the_vehicle_clock(tmp_path, sheets, gps_checked, reason):
    profile = _parse(tmp_path, sheets)
    basis = profile["raw"]["berla_time_basis"]
    assert basis["zone"] == "" and basis["gps_checked"] == gps_checked and reason in basis["reason"]
    assert basis["adjusted_restored"] == 0
    events = profile["raw"]["berla_events"]
    assert all("DateTimeUtc" not in row for row in events)
    connection = next(r for r in profile["locationRecords"] if r["label"] == "Connection")
    assert "dateTime" not in connection
    assert (connection["localDateTime"], connection["localTimeNote"]) == ("06/10/2024 08:00:00", "vehicle clock")


XML = b"""<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE Report [<!ENTITY boom "boom">]>
<Report>
  <Metadata><Item><Name>VehicleVIN</Name><ValueDisplay>VINXML0001</ValueDisplay></Item></Metadata>
  <Contacts><Contact><Name>Sam &amp; Co</Name><PhoneNumbers>555-010-0500</PhoneNumbers></Contact></Contacts>
  <Events>
    <Event TimestampType="Local"><DateTime>06/10/2024 08:00:00</DateTime><EventType>Connection</EventType>
      <GPSDateTime>2024-06-10 13:00:00</GPSDateTime><Latitude>41.8</Latitude><Longitude>-87.6</Longitude></Event>
  </Events>
</Report>
"""


def test_an_xml_export_reads_into_the_same_tables(tmp_path):
    profile = _parse(tmp_path, name="report.xml", data=XML)
    raw = profile["raw"]
    assert profile["id"] == "VINXML0001" and raw["berla_contacts"][0]["Name"] == "Sam & Co"
    (event,) = raw["berla_events"]
    assert (event["TimestampType"], event["EventType"], event["DateTimeUtc"]) == (
        "Local",
        "Connection",
        "2024-06-10T13:00:00Z",
    )
    assert raw["berla_time_basis"]["zone"] == "America/Chicago"


@pytest.mark.parametrize(
    "text, hours",
    [("-05:00", -5), ("+5:30", 5.5), ("-4", -4), ("1.5", 1.5), ("-05:00:00", -5), ("east", None), ("99", None)],
)
def test_a_net_offset_reads_as_written(text, hours):
    offset = net_offset(text)
    assert (offset.total_seconds() / 3600 if offset is not None else None) == hours


def test_a_folder_of_csv_tables_is_one_report_and_other_tables_stay_unread(tmp_path):
    import csv
    import io

    root = tmp_path / "report"
    root.mkdir()
    for title in ("Events", "Contacts", "Trackpoints", "Velocity Logs"):
        buffer = io.StringIO()
        csv.writer(buffer).writerows(b.SHEETS[title])
        (root / f"{title}.csv").write_text(buffer.getvalue())
    (root / "notes.csv").write_text("Note,Author\nchecked,AB\n")
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    raw = profile["raw"]
    assert (
        len(raw["berla_events"]),
        len(raw["berla_contacts"]),
        len(raw["berla_trackpoints"]),
        len(raw["berla_velocity_logs"]),
    ) == (3, 2, 3, 1)
    assert raw["berla_time_basis"]["zone"] == "America/Chicago" and profile["id"] == "unknown"
    assert [group["files"] for group in run.result["unread_files"]] == [[str(root / "notes.csv")]]
