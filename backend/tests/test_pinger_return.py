"""A Pinger (Textfree) production parsed through the back end's command line: the
account its subscriber letter names, the call and message logs with the
message contents joined to them, and the IP logs with the registration IP."""

import sqlite3

import pytest

import pinger_return as p
from conftest import (
    assert_built_as_one_process,
    PARSE_FLAGS,
    parse_one_profile,
    run_bridge,
    run_with_workers,
    unread_reasons,
)
from zarvo_backend.parsers.pinger.parser import direction_word, kind_of_header, kind_of_name


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    return parse_one_profile(p, tmp_path_factory.mktemp("pinger"), require_ok=True)


def test_the_letter_names_the_account_and_keeps_its_other_lines(parsed):
    result, profile = parsed["result"], parsed["profile"]
    assert result["detected_provider"] == "pinger" and profile["key"] == f"pinger:{p.NUMBER_FORM}"
    assert profile["pinger_numbers"] == [p.NUMBER_FORM] and profile["pinger_usernames"] == [p.USERNAME]
    assert profile["pinger_account_ids"] == [p.ACCOUNT_ID] and profile["pinger_application"] == "Textfree"
    assert profile["pinger_subscriber"] == {
        "application": "Textfree",
        "number_assigned_from": "2023-05-01T00:00:00Z",
        "number_assigned_to": "2024-05-01T00:00:00Z",
        "created": "2023-04-30T12:00:00Z",
        "email_verified": "Yes",
        "registered_phone": "555-010-0999",
        "registration_ip": "192.0.2.80",
        "registration_ip_time": "2023-04-30T12:00:05Z",
        "other": [{"label": label, "value": value} for label, value in p.OTHER_LINES],
    }
    assert profile["phones"] == [p.NUMBER_FORM, "+15550100999"]
    assert unread_reasons(result) == {}


def test_calls_and_messages_are_kept_whole_with_the_contents_joined(parsed):
    profile = parsed["profile"]
    assert [
        (c["start_time"], c["end_time"], c["from"], c["to"], c["direction"], c["duration"])
        for c in profile["pinger_calls"]
    ] == [("2024-02-01T10:00:00Z", "2024-02-01T10:01:00Z", p.NUMBER_FORM, p.PAL, "Outgoing", "60")]
    assert [(m["message_id"], m["time"], m["from"], m["to"], m["body"]) for m in profile["pinger_messages"]] == [
        ("m2", "2024-02-01T12:00:00Z", p.PAL, p.NUMBER_FORM, "hi back"),
        ("m1", "2024-02-01T11:00:00Z", p.NUMBER_FORM, p.PAL, "hello there"),
        ("m3", "2024-02-01T13:00:00Z", p.NUMBER_FORM, p.PAL, ""),
    ]


def test_the_message_store_holds_the_messages_in_one_thread_per_party(parsed):
    store = parsed["profile"]["communication_message_store"]
    with sqlite3.connect(store["path"]) as connection:
        rows = connection.execute(
            "SELECT message_id, thread_id, direction, content_missing FROM messages ORDER BY sent"
        ).fetchall()
    thread = f"pinger:{p.PAL}"
    assert rows == [
        ("pinger:m1", thread, "outgoing", 0),
        ("pinger:m2", thread, "incoming", 0),
        ("pinger:m3", thread, "outgoing", 1),
    ]


def test_ip_logs_and_the_registration_ip_go_to_the_ip_log_store(parsed):
    store = parsed["profile"]["ip_log_store"]
    with sqlite3.connect(store["path"]) as connection:
        rows = connection.execute("SELECT ip, port, kind, time FROM ip_logs ORDER BY time_sort").fetchall()
    assert rows == [
        ("192.0.2.80", "", "registration", "2023-04-30T12:00:05Z"),
        ("198.51.100.77", "5060", "activity", "2024-02-01T09:00:00Z"),
    ]


@pytest.mark.parametrize(
    "name, title, directions",
    [
        ("8880001 CDR.xlsx", "Textfree Call Detail Records", True),
        ("5550100300 CDR.xlsx", "Textfree Call Detail Records", False),
        ("8880001 CDR.xlsx", "Textfree Call Detail Records for (555) 010-0300", False),
    ],
)
def test_call_records_without_a_letter_are_the_number_they_name_or_call_from(tmp_path, name, title, directions):
    root = p.calls_only(tmp_path, name, title, directions)
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    assert profile["key"] == f"pinger:{p.NUMBER_FORM}" and profile["pinger_numbers"] == [p.NUMBER_FORM]
    assert profile["display_name"] == p.NUMBER_FORM and p.NUMBER_FORM in profile["phones"]
    assert [call["from"] for call in profile["pinger_calls"]] == [p.NUMBER_FORM, "+15550100402", p.NUMBER_FORM]


def test_a_titled_workbook_that_names_neither_the_application_nor_a_pinger_table_is_not_claimed(tmp_path):
    folder = tmp_path / "other"
    folder.mkdir()
    (folder / "Quarterly.xlsx").write_bytes(
        p._book("Quarterly report", p.DML_HEADER, [["x", "2024-01-01", "1", "2", "In"]])
    )
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.result["profiles"] == []


def test_a_damaged_workbook_costs_that_file_only(tmp_path):
    root = p.build_production(tmp_path)
    cdr = root / "8880001 CDR.xlsx"
    data = cdr.read_bytes()
    # Keep the opening (the claim reads it) but cut the archive's end.
    cdr.write_bytes(data[: len(data) // 2])
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    assert profile["pinger_calls"] == [] and len(profile["pinger_messages"]) == 3


@pytest.mark.parametrize(
    "text, word",
    [
        ("Outgoing", "outgoing"),
        ("Outbound", "outgoing"),
        ("MO", "outgoing"),
        ("sent", "outgoing"),
        ("Incoming", "incoming"),
        ("MT", "incoming"),
        ("Received", "incoming"),
        ("", ""),
    ],
)
def test_direction_words(text, word):
    assert direction_word(text) == word


@pytest.mark.parametrize(
    "name, header, kind",
    [
        ("8880001 CDR.xlsx", ["Start Time", "From", "To", "Duration"], "calls"),
        ("8880001 DML.xlsx", ["Message ID", "Time (UTC)", "From", "To", "Direction"], "messages"),
        ("8880001 MC.xlsx", ["Message ID", "Time", "From", "To", "Message Body"], "contents"),
        ("8880001 IP Logs.xlsx", ["IP Address", "Time"], "ip_logs"),
    ],
)
def test_table_kinds_by_header_and_by_name(name, header, kind):
    assert kind_of_header(header) == kind_of_name(name) == kind


@pytest.mark.parametrize("job_items, crash", [(1, ""), (2, ""), (1, "'m3'")])
def test_messages_built_by_workers_are_what_one_process_reads(parsed, tmp_path, job_items, crash):
    from pathlib import Path

    result = parsed["result"]
    plain_stores = Path(parsed["root"]).parent / "run"
    stores = tmp_path / "stores"
    built = run_with_workers(
        parsed["root"], stores, job_items, "zarvo_backend.parsers.pinger.parser:build_messages" if crash else "", crash
    )
    assert_built_as_one_process(built, result, stores, plain_stores, crash)
