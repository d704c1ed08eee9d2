"""A door-access report parsed through the back end's command line: events in
the building's local time and the system's order, a reader whose clock runs
behind measured, and the report's own facts."""

import csv
import hashlib
import io

import pytest

import access_return as a
from conftest import PARSE_FLAGS, run_bridge


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("access")
    path = a.build_production(folder)
    run = run_bridge([path, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is True, run.result.get("error")
    (profile,) = run.result["profiles"]
    return {"path": path, "profile": profile}


def test_events_in_the_system_s_order_with_local_times_and_pages(parsed):
    events = parsed["profile"]["access_events"]
    assert [
        (
            e["event_number"],
            e["time_text"],
            e["time_local"],
            e["event_type"],
            e["door"],
            e["credential"],
            e["page"],
            e["source"],
        )
        for e in events
    ] == [
        (number, text, local, kind, door, a.CREDENTIAL, 1 if n < 4 else 2, "access-report.pdf")
        for n, (number, text, local, kind, door) in enumerate(a.EVENTS)
    ]
    measured = {e["event_number"]: e["logged_before_time"] for e in events if e["logged_before_time"]}
    assert measured == {
        number: {"seconds_earlier": seconds, "after_event_number": after, "after_door": door}
        for number, (seconds, after, door) in a.LOGGED_BEFORE.items()
    }


def test_the_summary_and_the_report(parsed):
    profile = parsed["profile"]
    assert (
        profile["profile_id"],
        profile["credential"],
        profile["holder"],
        profile["facility_code"],
        profile["card_number"],
    ) == (a.CREDENTIAL, a.CREDENTIAL, a.HOLDER, a.FACILITY, a.CARD)
    summary = profile["access_summary"]
    assert (summary["first_local"], summary["last_local"], summary["event_number_range"]) == (
        "2024-03-01T08:01:02",
        "2024-03-02T07:59:59",
        [1001, 1007],
    )
    assert summary["event_types"] == {"Access Granted": 5, "Access Denied": 1, "Door Held Open": 1}
    assert summary["doors"] == {"Lobby East": 3, "Elevator Bank": 1, a.BEHIND: 2, "Server Room": 1}
    assert summary["clock_disagreements"] == {
        a.BEHIND: {"events": 2, "median_seconds_behind": 65, "most_seconds_behind": 90}
    }
    assert profile["access_report"] == {
        "vendor": a.VENDOR,
        "report_name": a.REPORT,
        "filter": a.FILTER,
        "printed_local": a.PRINTED_LOCAL,
        "file_name": "access-report.pdf",
        "pages": 2,
        "sha256": hashlib.sha256(parsed["path"].read_bytes()).hexdigest(),
    }


def test_a_csv_report_reads_the_same_events(tmp_path):
    buffer = io.StringIO()
    rows = [["Event #", "Date/Time", "Event", "Door", "Credential"]]
    rows += [[number, text, kind, door, a.CREDENTIAL] for number, text, _local, kind, door in a.EVENTS]
    csv.writer(buffer).writerows(rows)
    path = tmp_path / "events.csv"
    path.write_text(buffer.getvalue())
    run = run_bridge([path, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    assert profile["profile_id"] == a.CREDENTIAL
    assert [(e["event_number"], e["time_local"], e["page"]) for e in profile["access_events"]] == [
        (number, local, None) for number, _text, local, _kind, _door in a.EVENTS
    ]
    assert list(profile["access_summary"]["clock_disagreements"]) == [a.BEHIND]
