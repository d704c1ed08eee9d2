"""A TextNow production parsed through the back end's command line: the account
its subscriber table names, its calls, messages and IP logs kept whole with
their times as written, and the same calls and messages in the message store."""

import sqlite3

import pytest

import textnow_return as t
from conftest import PARSE_FLAGS, parse_one_profile, run_bridge, unread_reasons
from zarvo_backend.parsers.textnow.parser import kind_of_header


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    return parse_one_profile(t, tmp_path_factory.mktemp("textnow"), require_ok=True)


def test_the_account_is_its_username_with_one_number_however_written(parsed):
    result, profile = parsed["result"], parsed["profile"]
    assert result["detected_provider"] == "textnow" and profile["key"] == f"textnow:{t.USERNAME}"
    # "(555) 010-0100" and "5550100100" in the subscriber rows, "+15550100100" in the calls.
    assert profile["textnow_numbers"] == [t.NUMBER_FORM] and profile["phones"] == [t.NUMBER_FORM]
    assert profile["textnow_usernames"] == [t.USERNAME] and profile["emails"] == [t.EMAIL]
    assert profile["textnow_subscriber"] == {
        "phone_ownership_from": "2023-01-01T00:00:00Z",
        "phone_ownership_to": "2024-06-30T23:59:59Z",
        "registration_date": "2022-12-31T18:30:00Z",
    }
    written = [row["raw_fields"]["TextNow Number"] for row in profile["textnow_subscriber_records"]]
    assert written == [t.NUMBER, "5550100100"]


def test_calls_and_messages_keep_the_time_as_written_beside_it_in_utc(parsed):
    profile = parsed["profile"]
    calls = [
        (c["raw_time"], c["start_time"], c["end_time"], c["from"], c["to"], c["duration"])
        for c in profile["textnow_calls"]
    ]
    assert calls == [
        ("2024-01-05 10:00:00", "2024-01-05T10:00:00Z", "2024-01-05T10:02:05Z", t.NUMBER_FORM, t.PAL, "125"),
        ("2024-01-04 09:00:00", "2024-01-04T09:00:00Z", "2024-01-04T09:00:30Z", t.PAL, t.NUMBER_FORM, "30"),
    ]
    messages = [
        (m["raw_time"], m["time"], m.get("body", ""), m.get("timestamp_issues", []))
        for m in profile["textnow_messages"]
    ]
    assert messages == [
        ("2024-01-05 10:05:00 -05:00", "2024-01-05T15:05:00Z", "are you there", []),
        ("2024-01-05 10:04:00 -05:00", "2024-01-05T15:04:00Z", "on my way", []),
        ("01/05/2024 10:06:00", "01/05/2024 10:06:00", "", ["no time zone is stated; the time is kept as written"]),
    ]
    assert profile["textnow_messages"][0]["raw_fields"]["To"] == t.NUMBER


def test_ip_logs_split_the_port_and_keep_first_and_last_seen(parsed):
    logs = [
        (row["ip"], row.get("port"), row["raw_time"], row["first_seen"], row.get("last_seen"), row["source"])
        for row in parsed["profile"]["textnow_ip_logs"]
    ]
    assert logs == [
        ("203.0.113.50", "443", "2024-01-05 09:00:00 UTC", "2024-01-05T09:00:00Z", "2024-01-05T11:00:00Z", "login"),
        ("2001:db8::5", "8443", "2024-01-06 09:00:00 UTC", "2024-01-06T09:00:00Z", None, "session"),
    ]
    assert "ip_log_store" not in parsed["profile"]


def test_the_message_store_holds_the_calls_and_messages_by_the_other_party(parsed):
    profile = parsed["profile"]
    store = profile["communication_message_store"]
    assert store["count"] == len(profile["textnow_calls"]) + len(profile["textnow_messages"]) == 5
    with sqlite3.connect(store["path"]) as connection:
        rows = connection.execute(
            "SELECT thread_id, artifact_type, direction, content_missing,"
            " json_extract(payload, '$.body') FROM messages ORDER BY sent"
        ).fetchall()
    thread = f"textnow:{t.PAL}"
    assert rows[:3] == [
        (thread, "message", "outgoing", 1, ""),
        (thread, "call", "incoming", 0, f"Incoming call from {t.PAL} (Duration: 0:30)"),
        (thread, "call", "outgoing", 0, f"Outgoing call to {t.PAL} (Duration: 2:05)"),
    ]
    assert sorted(rows[3:]) == [
        (thread, "message", "incoming", 0, "are you there"),
        (thread, "message", "outgoing", 0, "on my way"),
    ]


def test_a_file_beside_the_tables_stays_unread(parsed):
    assert unread_reasons(parsed["result"]) == {str(parsed["root"] / "notes.txt"): "no parser reads this file"}


@pytest.mark.parametrize(
    "header, kind",
    [
        (["IP Address", "Port", "Time"], "ip_logs"),
        (["Start Time (UTC)", "From", "To", "Duration"], "calls"),
        (["Duration", "Seconds"], ""),  # no parties: not a call table
        (["Date", "From", "To", "Message"], "messages"),
        (["Username", "Email", "Registration Date"], "subscriber"),
        (["Name", "Address"], ""),
    ],
)
def test_a_table_s_kind_comes_from_its_header_words(header, kind):
    assert kind_of_header(header) == kind


def test_tables_without_textnow_in_their_title_or_folder_are_not_claimed(tmp_path):
    folder = tmp_path / "exports"
    folder.mkdir()
    (folder / "calls.csv").write_bytes(t.calls_csv().replace(b"TextNow Call Records", b"Call Records"))
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.result["ok"] is False and run.result["profiles"] == []
