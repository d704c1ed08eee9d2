"""A Life360 location-history export parsed through the back end's command
line: one profile per member, named by the title block or the member columns,
each point a location record with its accuracy as the radius."""

import pytest

import life360_return as l
from conftest import PARSE_FLAGS, run_bridge


@pytest.fixture(scope="module")
def profiles(tmp_path_factory):
    folder = tmp_path_factory.mktemp("life360")
    run = run_bridge([l.build_production(folder), *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is True and run.result["warnings"] == [], run.result
    return {profile["key"]: profile for profile in run.result["profiles"]}


def test_each_member_is_a_profile_with_its_names_phones_and_emails(profiles):
    assert sorted(profiles) == ["life360:avery.stone@example.com", "life360:u-100", "life360:u-200"]
    avery = profiles["life360:avery.stone@example.com"]
    assert (avery["provider"], avery["names"], avery["phones"], avery["emails"]) == (
        "life360",
        [l.NAME],
        [l.PHONE_FORM],
        [l.EMAIL],
    )
    blake = profiles["life360:u-100"]
    assert (blake["names"], blake["emails"], blake["phones"]) == (["Blake Stone"], ["blake@example.com"], [])
    assert [r["date_time"] for r in blake["location_records"]] == ["2024-06-02T08:00:00Z", "2024-06-02T08:10:00Z"]


def test_points_keep_coordinates_as_written_with_accuracy_as_radius(profiles):
    records = profiles["life360:avery.stone@example.com"]["location_records"]
    assert [(r["date_time"], r["latitude"], r["longitude"], r["radius_meters"]) for r in records] == [
        ("2024-06-01T14:00:00Z", "40.712800", "-74.006000", "12.5"),
        ("2024-06-01T14:30:00Z", "40.730600", "-73.935200", "65"),
        ("2024-06-01T15:00:00Z", "0", "0", "3000"),  # kept as the export gives it
    ]
    first = records[0]
    assert first["page_name"] == "1 Centre St, New York" and first["source_row_id"] == "7"
    assert first["source_columns"] == {
        "timestamp": "Timestamp (UTC)",
        "latitude": "Latitude",
        "longitude": "Longitude",
        "radius": "Accuracy (m)",
    }


def test_a_time_without_a_zone_stays_as_written(tmp_path):
    root = tmp_path / "export"
    root.mkdir()
    (root / "life360_history.csv").write_text("Time,Latitude,Longitude,Accuracy\n2024-06-01 14:00:00,40.7,-74.0,10\n")
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (record,) = run.result["profiles"][0]["location_records"]
    assert record["date_time"] == "2024-06-01 14:00:00" and record["timestamp_issues"]


def test_a_table_of_points_that_does_not_name_life360_is_not_claimed(tmp_path):
    root = tmp_path / "export"
    root.mkdir()
    (root / "points.csv").write_text("Time,Latitude,Longitude,Accuracy\n2024-06-01T14:00:00Z,40.7,-74.0,10\n")
    assert run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run").result["profiles"] == []
