"""A Lyft rider production parsed through the back end's command line: one
finished profile entry with the account, its contact and name history, the
rides with their GPS logs and details, the ride places as location records,
and the messages in the message store."""

import sqlite3

import pytest

import lyft_return as l
from conftest import PARSE_FLAGS, parse_one_profile, run_bridge, unread_reasons
from zarvo_backend.parsers.lyft.parser import kind_of_header


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    return parse_one_profile(l, tmp_path_factory.mktemp("lyft"), require_ok=True)


def test_the_entry_is_a_finished_profile_of_the_current_revision(parsed):
    result, profile = parsed["result"], parsed["profile"]
    assert result["detected_provider"] == "lyft" and profile["key"] == f"lyft:{l.USER_ID}"
    assert profile["lyft_parser_revision"] == 10 and profile["raw"]["lyft_parser_revision"] == 10
    assert (profile["providerLabel"], profile["profileIdLabel"], profile["id"]) == ("LYFT ACCOUNT", "Lyft", l.USER_ID)
    assert profile["displayName"] == profile["display_name"] == l.NAME
    contact = profile["contact"]
    assert contact["name"] == l.NAME and contact["names"] == [l.NAME, l.OLD_NAME]
    assert contact["emails"] == [l.EMAIL] and contact["phoneNumbers"] == [l.PHONE_FORM, l.OLD_PHONE_FORM]
    assert contact["created"] == "2023-05-01 12:00:00 UTC"
    assert profile["identifiers"] == [
        {
            "label": "Lyft User ID",
            "value": l.USER_ID,
            "type": "account_id",
            "source": {"provider": "lyft", "fileName": "account.csv"},
        }
    ]


def test_the_account_keeps_its_columns_by_their_header_words(parsed):
    account = parsed["profile"]["raw"]["lyft_account"]
    assert (account["signupdevice"], account["device"], account["signupipaddress"]) == (
        "iPhone12,1",
        "iPhone14,2",
        "198.51.100.7",
    )
    raw = parsed["profile"]["raw"]
    assert [row["phone_number"] for row in raw["lyft_contact_history"]] == ["555-010-0399", l.PHONE]
    assert [(row["old_name"], row["new_name"]) for row in raw["lyft_name_changes"]] == [(l.OLD_NAME, l.NAME)]


def test_rides_keep_their_members_as_written_with_their_gps_logs_and_details(parsed):
    rides = {ride["id"]: ride for ride in parsed["profile"]["raw"]["lyft_rides"]}
    assert list(rides) == [l.RIDE_GPS, l.RIDE_PLAIN, l.RIDE_CANCELLED]
    gps = rides[l.RIDE_GPS]
    assert gps["ride_requested"] == "2024-03-01 08:00:00 UTC" and gps["requested_pickup_latitude"] == "39.781700"
    assert gps["details"] == {"transaction_id": "tx-0001", "payment_method": "card", "last_four": "4242"}
    assert gps["gps_logs"] == [
        dict(zip(("datetime_utc", "latitude", "longitude", "recorded_at_local"), row[1:])) for row in l.GPS
    ]
    assert rides[l.RIDE_PLAIN]["gps_logs"] == [] and rides[l.RIDE_PLAIN]["pickup_latitude"] == "0"
    cancelled = rides[l.RIDE_CANCELLED]
    assert (cancelled["status"], cancelled["cancelled_at"]) == ("canceled", "2024-03-03 07:04:00 UTC")
    assert "ride_start" not in cancelled and cancelled["details"] == {}
    logs = parsed["profile"]["raw"]["lyft_gps_logs"]
    assert [(row["ride_id"], row["datetime_utc"]) for row in logs] == [(row[0], row[1]) for row in l.GPS]


def test_ride_places_are_location_records_with_coordinates_as_written(parsed):
    places = [
        (r["sourceRowId"][-1], r["label"], r["latitude"], r["longitude"], r["dateTime"])
        for r in parsed["profile"]["locationRecords"]
    ]
    assert places == [
        ("1", "Requested Pickup", "39.781700", "-89.650100", "2024-03-01 08:00:00 UTC"),
        ("1", "Actual Pickup", "39.781721", "-89.650148", "2024-03-01 08:09:00 UTC"),
        ("1", "Actual Drop-off", "39.801234", "-89.643210", "2024-03-01 08:30:00 UTC"),
        ("2", "Requested Pickup", "39.801234", "-89.643210", "2024-03-02 18:00:00 UTC"),
        ("2", "Actual Pickup", "0", "0", "2024-03-02 18:12:00 UTC"),  # kept: the report gives it so
        ("2", "Actual Drop-off", "39.760001", "-89.700002", "2024-03-02 18:40:00 UTC"),
        ("3", "Requested Pickup", "39.760001", "-89.700002", "2024-03-03 07:00:00 UTC"),
    ]


def test_messages_are_kept_and_go_to_the_message_store_by_ride(parsed):
    profile = parsed["profile"]
    assert [row["message"] for row in profile["raw"]["lyft_messages"]] == [row[4] for row in l.MESSAGES]
    store = profile["communication_message_store"]
    assert store == profile["raw"]["communication_message_store"] and store["count"] == 2
    with sqlite3.connect(store["path"]) as connection:
        rows = connection.execute(
            "SELECT thread_id, author, sent, json_extract(payload, '$.body') FROM messages ORDER BY sent"
        ).fetchall()
    thread = f"lyft:ride:{l.RIDE_GPS}"
    assert rows == [
        (thread, l.NAME, "2024-03-01T08:05:00Z", l.MESSAGES[0][4]),
        (thread, "Dale P", "2024-03-01T08:06:00Z", l.MESSAGES[1][4]),
    ]


def test_a_file_beside_the_tables_stays_unread(parsed):
    assert unread_reasons(parsed["result"]) == {str(parsed["root"] / "notes.txt"): "no parser reads this file"}


@pytest.mark.parametrize(
    "header, names, kind",
    [
        (["id", "ride_requested", "status"], "", "rides"),
        (["Ride ID", "Driver Tapped Pickup At"], "", "rides"),
        (["ride_id", "datetime_utc", "latitude", "longitude"], "", "gps_logs"),
        (["User ID", "Signup Device"], "", "account"),
        (["Phone Number", "Changed At"], "contact_history.csv", "contact_history"),
        (["Old Name", "New Name"], "Lyft Name Changes", "name_changes"),
        (["sent_at", "sender", "message"], "", "messages"),
        (["Phone Number", "Changed At"], "", ""),  # a history table says what it is only by its name
        (["latitude", "longitude"], "", ""),
    ],
)
def test_a_table_s_kind_comes_from_its_header_words_or_its_name(header, names, kind):
    assert kind_of_header(header, names) == kind


def test_messages_or_histories_alone_are_not_claimed(tmp_path):
    folder = tmp_path / "exports"
    folder.mkdir()
    (folder / "messages.csv").write_bytes(l.messages_csv())
    (folder / "contact_history.csv").write_bytes(l.contact_history_csv())
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.result["ok"] is False and run.result["profiles"] == []


def test_a_damaged_workbook_costs_that_file_only(tmp_path):
    root = l.build_production(tmp_path)
    (root / "rides.xlsx").unlink()
    (root / "lyft_rides.xlsx").write_bytes(l.rides_workbook()[:400])
    (root / "more_rides.csv").write_bytes(b"id,ride_requested,status\r\nr9,2024-04-01 09:00:00 UTC,completed\r\n")
    run = run_bridge([root, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    assert [ride["id"] for ride in profile["raw"]["lyft_rides"]] == ["r9"]
    assert profile["raw"]["communication_message_store"]["count"] == 2
    assert unread_reasons(run.result)[str(root / "lyft_rides.xlsx")].startswith("cannot be read")


def test_a_zipped_production_is_one_profile_and_a_gps_log_alone_needs_its_local_time(tmp_path):
    import zipfile

    root = l.build_production(tmp_path / "unzipped")
    archive = tmp_path / "lyft.zip"
    with zipfile.ZipFile(archive, "w") as out:
        for path in sorted(root.iterdir()):
            out.write(path, f"{l.PRODUCTION}/{path.name}")
    run = run_bridge([archive, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    raw = profile["raw"]
    assert (len(raw["lyft_rides"]), len(raw["lyft_messages"]), len(raw["lyft_name_changes"])) == (3, 2, 1)

    logs = tmp_path / "logs"
    logs.mkdir()
    (logs / "positions.csv").write_text("datetime_utc,latitude,longitude\n2024-03-01 08:09:00,39.78,-89.65\n")
    assert run_bridge([logs, *PARSE_FLAGS], store_dir=tmp_path / "run2").result["profiles"] == []
    (logs / "positions.csv").write_text(
        "ride_id,datetime_utc,latitude,longitude,recorded_at_local\n"
        "r1,2024-03-01 08:09:00,39.78,-89.65,2024-03-01 02:09:00\n"
    )
    (profile,) = run_bridge([logs, *PARSE_FLAGS], store_dir=tmp_path / "run3").result["profiles"]
    assert profile["raw"]["lyft_gps_logs"][0]["latitude"] == "39.78" and profile["profile_id"] == "unknown"
