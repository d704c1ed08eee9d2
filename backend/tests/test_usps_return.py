"""A USPS parcel-tracking report parsed through the back end's command line:
its events with their Central times read into UTC, the tracking numbers, who
tracked them, the IP details and the search notes."""

import pytest

import usps_return as u
from conftest import PARSE_FLAGS, run_bridge
from zarvo_backend import timeutil
from zarvo_backend.parsers.usps.report import central_to_utc


@pytest.fixture(scope="module")
def profile(tmp_path_factory):
    folder = tmp_path_factory.mktemp("usps")
    run = run_bridge([u.build_production(folder), *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is True and run.result["unread_files"] == [], run.result
    (entry,) = run.result["profiles"]
    return entry


def test_events_keep_central_time_as_given_and_read_it_into_utc_by_date(profile):
    events = profile["usps_events"]
    assert [(e["date_time_central"], e["date_time_utc"], "timestamp_issues" in e) for e in events] == [
        (central, utc, flagged) for central, utc, flagged, *_ in u.EVENTS
    ]
    assert events[1]["timestamp_issues"] == [timeutil.AMBIGUOUS_LOCAL]
    assert [(e["tracking_number"], e["requester"], e["user_id"], e["ip"]) for e in events] == [
        (number, requester, user, ["203.0.113.10", "198.51.100.99"][n % 2])
        for n, (*_, number, requester, user) in enumerate(u.EVENTS)
    ]
    assert (events[0]["geo_city_state"], events[0]["geo_plus4"], events[0]["source_id"]) == (
        "Springfield, IL",
        "1234",
        "USPS.com",
    )


@pytest.mark.parametrize(
    "text, utc, issue",
    [
        ("2024-03-10 02:30:00", "2024-03-10T08:30:00Z", timeutil.MISSING_LOCAL),  # the hour skipped in spring
        ("2024-07-04 12:00:00", "2024-07-04T17:00:00Z", ""),
        ("2024-07-04T12:00:00Z", "2024-07-04T12:00:00Z", ""),  # a time that says its zone keeps it
        ("yesterday", "", timeutil.NOT_A_TIME),
    ],
)
def test_central_times(text, utc, issue):
    assert central_to_utc(text) == (utc, [issue] if issue else [])


def test_tracking_numbers_requesters_and_user_ids(profile):
    assert profile["usps_tracking_numbers"] == [
        {
            "tracking_number": u.TRACKING_1,
            "lookups": 3,
            "first": "2024-11-03T04:10:00Z",
            "last": "2024-11-04T16:00:00Z",
            "requesters": [u.EMAIL, u.PHONE],
            "user_ids": ["U-100", "U-200"],
        },
        {
            "tracking_number": u.TRACKING_2,
            "lookups": 1,
            "first": "2024-11-03T09:15:00Z",
            "last": "2024-11-03T09:15:00Z",
            "requesters": [u.PHONE],
            "user_ids": ["U-200"],
        },
    ]
    assert profile["usps_user_ids"] == ["U-100", "U-200"]
    assert (profile["usps_requester_emails"], profile["usps_requester_phones"]) == ([u.EMAIL], ["+15550100444"])


def test_ip_details_with_their_flags_and_the_search_notes(profile):
    details = {item["ip"]: item for item in profile["usps_ip_details"]}
    hosted = details["198.51.100.99"]
    assert (hosted["isp"], hosted["asn"], hosted["district_court"], hosted["accuracy_km"]) == (
        "Hosting Co",
        "64501",
        "E.D. Va.",
        "",
    )
    assert [
        hosted[flag]
        for flag in ("anonymous", "anon_vpn", "tor_exit_node", "public_proxy", "residential_proxy", "hosting_provider")
    ] == ["true", "true", "false", "false", "false", "true"]
    assert (profile["profile_id"], profile["usps_address"]) == (u.ADDRESS, u.ADDRESS)
    assert profile["usps_searches"] == [{"run": "2024-11-01 to 2024-11-05"}]
    assert profile["usps_notice"] == "Results are limited to the last 90 days of tracking."
