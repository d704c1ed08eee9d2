"""A Google geofence production parsed through the back end's command line:
its windows, requests, devices, fixes and accounts as one geofence profile."""

import pytest

import geofence_return as g
from conftest import PARSE_FLAGS, run_bridge, unread_reasons


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("geofence")
    root = g.build_production(folder)
    run = run_bridge([root, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is True, run.result.get("error")
    (profile,) = run.result["profiles"]
    return {"result": run.result, "root": root, "profile": profile, "geofence": profile["geofence"]}


def test_windows_and_requests_with_the_letter_of_their_reference_number(parsed):
    profile, fence = parsed["profile"], parsed["geofence"]
    assert (profile["provider"], profile["profile_id"]) == ("geofence", g.REF_1)
    assert fence["areas"] == [{"id": "A", "polygon": g.FENCE, "center": [40.005, -74.995]}]
    assert fence["center"] == [40.005, -74.995]
    letter = {
        "process": "Search Warrant",
        "process_date": "2024-01-08",
        "date": "2024-01-20",
        "case_numbers": ["24-0001", "24-0002"],
    }
    assert fence["searches"] == [
        {
            "label": "1",
            "ref": g.REF_1,
            "from": "2024-01-05T10:00:00Z",
            "to": "2024-01-05T11:00:00Z",
            "devices": 2,
            "points": 3,
            "letter": letter,
        },
        {
            "label": "2",
            "ref": g.REF_2,
            "from": "2024-01-06T20:30:00Z",
            "to": "2024-01-06T21:30:00Z",
            "devices": 1,
            "points": 1,
            "letter": None,
        },
    ]
    assert fence["extensions"] == [
        {
            "search": g.REF_1,
            "ref": g.REF_STEP2,
            "devices": 1,
            "from": "2024-01-05T09:30:00Z",
            "to": "2024-01-05T11:30:00Z",
        }
    ]
    assert fence["identifications"] == [{"window": "1", "ref": g.REF_STEP3, "devices": 1}]
    assert [letter["file"] for letter in fence["letters"]] == [f"Cover Letter {g.REF_1}.txt"]


def test_devices_have_only_the_accounts_step_3_names_for_them(parsed):
    devices = {device["id"]: device for device in parsed["geofence"]["devices"]}
    assert list(devices) == [g.ALPHA, g.BRAVO, g.CHARLIE]
    assert devices[g.ALPHA] == {
        "id": g.ALPHA,
        "window": "1",
        "step1": 2,
        "step2": 3,
        "first_in": "2024-01-05T10:05:00Z",
        "last_in": "2024-01-05T10:20:00Z",
        "accounts": [g.ACCOUNT],
    }
    # A device step 3 never names has no accounts, and no step 2 member when it had no context.
    assert devices[g.BRAVO]["accounts"] == [] and "step2" not in devices[g.BRAVO]
    assert devices[g.CHARLIE]["window"] == "2" and devices[g.CHARLIE]["accounts"] == []
    assert parsed["geofence"]["accounts"] == [g.ACCOUNT]


def test_fixes_keep_the_production_order_their_row_and_the_fence_test(parsed):
    records = parsed["geofence"]["records"]
    kept = [(r["d"], r["t"], r["lat"], r["lon"], r.get("r"), r["s"], r["st"], r["in"]) for r in records]
    assert kept == [
        (0, "2024-01-05T10:05:00Z", 40.005, -74.995, 12, "GPS", [1, 2], True),  # also in step 2: one fix
        (1, "2024-01-05T10:06:00Z", 40.006, -74.996, None, "WIFI", [1], True),
        (0, "2024-01-05T10:20:00Z", 40.004, -74.994, 350, "CELL", [1], True),
        (2, "2024-01-06T21:00:00Z", 40.002, -74.998, 8, "GPS", [1], True),
        (0, "2024-01-05T09:50:00Z", 40.03, -74.95, 40, "WIFI", [2], False),
        (0, "2024-01-05T10:40:00Z", 40.05, -74.9, 5.5, "GPS", [2], False),
    ]
    assert [r["o"] for r in records] == [
        "Step 1 - Window 1.csv row 9",
        "Step 1 - Window 1.csv row 10",
        "Step 1 - Window 1.csv row 11",
        "Step 1 - Window 2.xlsx (Step 1) row 9",
        "Step 2 - Context.csv row 7",
        "Step 2 - Context.csv row 9",
    ]


def test_a_note_that_is_no_letter_stays_unread(parsed):
    assert unread_reasons(parsed["result"]) == {str(parsed["root"] / "readme.txt"): "no parser reads this file"}


def test_a_row_without_a_device_costs_that_row_and_a_damaged_workbook_that_file(tmp_path):
    root = g.build_production(tmp_path)
    (root / "Step 1 - Window 1.csv").write_bytes(
        g._csv(
            [
                *g.title(g.REF_1, 1, "1"),
                g.HEADER,
                *g.WINDOW_1[:2],
                ["", "2024-01-05T10:30:00Z", "40.0", "-75.0", "GPS", ""],
            ]
        )
    )
    (root / "Step 1 - Window 2.xlsx").write_bytes(b"PK\x03\x04 not a workbook")
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    assert [s["label"] for s in profile["geofence"]["searches"]] == ["1"]
    assert f"{root / 'Step 1 - Window 1.csv'}: 1 row(s) without a device were left out." in run.result["warnings"]
    assert str(root / "Step 1 - Window 2.xlsx") in unread_reasons(run.result)
