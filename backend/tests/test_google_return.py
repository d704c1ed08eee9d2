"""A Google production parsed through the back end's command line, checked in
its result and in the stores it wrote; and the readers of its parts alone."""

import base64
import io
import json
import sqlite3
import zipfile
import zlib
from datetime import datetime, timezone
from decimal import Decimal
from pathlib import Path

import pytest

import google_return as g
import provider_order
from conftest import assert_built_as_one_process, PARSE_FLAGS, run_bridge, run_with_workers, unread_reasons


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("google")
    bundle = g.build_production(folder)
    stores = folder / "run"
    run = run_bridge([bundle, *PARSE_FLAGS], store_dir=stores)
    assert run.code == 0, run.stderr
    result = run.result
    profiles = {profile["profile_id"]: profile for profile in result["profiles"]}
    return {
        "result": result,
        "bundle": bundle,
        "stores": stores,
        "run": run,
        "alice": profiles[g.GAIA],
        "other": profiles[g.OTHER_GAIA],
    }


def rows(descriptor, sql, params=()):
    with sqlite3.connect(descriptor["path"]) as connection:
        return connection.execute(sql, params).fetchall()


def member(bundle, service, resource, name, gaia=g.GAIA):
    zip_name = g.stem(service, resource, gaia=gaia)
    return f"{bundle}!{zip_name}.zip!{zip_name}/{name}"


def test_each_gaia_id_is_one_profile_never_joined_by_its_address(parsed):
    result = parsed["result"]
    assert result["ok"] is True and result["detected_provider"] == "google"
    assert sorted(p["profile_id"] for p in result["profiles"]) == sorted([g.GAIA, g.OTHER_GAIA])
    alice, other = parsed["alice"], parsed["other"]
    assert alice["key"] == f"google:{g.GAIA}" and alice["google_account_ids"] == [g.GAIA]
    assert other["google_account_ids"] == [g.OTHER_GAIA] and other["names"] == ["Alice Other"]
    assert g.EMAIL in alice["emails"] and g.EMAIL in other["emails"]
    assert other["record_counts"]["messages"] == 0 and "communication_message_store" not in other


def test_progress_names_google_and_each_resource(parsed):
    reading = [line for line in parsed["run"].progress if line["stage"] == "Reading Google records"]
    assert reading and {line["provider"] for line in reading} == {"google"}
    assert {"GoogleAccount.SubscriberInfo", "Mail.MessageContent", "LocationHistory.Records"} <= {
        line["artifact"] for line in reading
    }
    assert all(0.0 <= line["fraction"] <= 1.0 for line in reading)


def test_subscriber_facts_carry_google_s_own_words(parsed):
    alice = parsed["alice"]
    assert alice["display_name"] == "Alice Example" and alice["names"] == ["Alice Example"]
    assert alice["emails"][:3] == [g.EMAIL, "alice.alt@example.org", g.RECOVERY]
    assert alice["email_details"][g.RECOVERY]["associations"] == ["recovery email"]
    assert alice["email_details"]["bob@example.com"]["associations"] == ["chat member"]
    assert alice["phone_details"]["+15550100003 [us]"]["associations"] == ["recovery sms"]
    assert alice["phone_details"]["+1 555-010-0002 [us] (verified)"]["associations"] == ["verified"]
    assert alice["phone_details"]["+1 555-010-0099"]["associations"] == ["google voice number"]
    assert alice["registration_date"] == "2015-03-04T05:06:07Z"
    assert alice["date_of_birth"] == "1990-01-02" and alice["status"] == "Enabled"
    assert alice["dates"]["last_logins"] == ["2023-12-01T10:00:00Z", "2023-11-30T09:00:00Z"]
    assert alice["dates"]["date_range_start"] == ["2020-01-01T00:00:00Z"]
    for source in alice["email_details"][g.RECOVERY]["sources"]:
        assert source.startswith(("GoogleAccount.SubscriberInfo (", "GoogleAccount.ChangeHistory ("))


def test_ip_rows_name_their_sources_so_their_categories_follow(parsed):
    store = parsed["alice"]["ip_log_store"]
    assert store["count"] == g.IP_ROW_COUNT == len(rows(store, "SELECT 1 FROM ip_logs"))
    by_source = {}
    for ip, source, time, kind in rows(store, "SELECT ip, source, time, kind FROM ip_logs"):
        by_source.setdefault(source, []).append((ip, time, kind))
    assert sorted(by_source) == [
        "Aggregated Activities",
        "Change History",
        "Google Voice Signup",
        "Registration (Terms of Service IP)",
        "Subscriber Info IP Activity",
    ]
    assert ("2001:db8::1", "2023-12-02T11:00:00Z", "activity") in by_source["Subscriber Info IP Activity"]
    assert by_source["Registration (Terms of Service IP)"] == [("203.0.113.5", "2015-03-04T05:06:07Z", "registration")]
    assert store["first_seen"] == "2015-03-04T05:06:07Z" and store["last_seen"] == "2023-12-03T12:00:00Z"
    (payload,) = [json.loads(p) for (p,) in rows(store, "SELECT payload FROM ip_logs WHERE ip = '2001:db8::1'")]
    assert payload["ios_id"] == "6D92078A-8246-4BA4-AE5B-76104861E7DC" and payload["type"] == "Login"


def test_devices_join_play_and_ip_activity_by_android_id(parsed):
    alice = parsed["alice"]
    assert alice["android_ids"] == ["3a4b5c6d7e8f9012", "0f0e0d0c0b0a0908"]
    devices = {d.get("android_id") or d.get("ios_id"): d for d in alice["devices"]}
    assert set(devices) == {"3a4b5c6d7e8f9012", "0f0e0d0c0b0a0908", "6D92078A-8246-4BA4-AE5B-76104861E7DC"}
    pixel = devices["3a4b5c6d7e8f9012"]
    assert (pixel["model"], pixel["manufacturer"], pixel["sim_operator"]) == ("Pixel 7", "Google", "Example Mobile")
    assert pixel["first_activity"] == "2023-12-01T10:00:00Z" and pixel["last_activity"] == "2023-12-03T12:00:00Z"
    assert pixel["first_registered"] == "2023-01-10T08:00:00Z"
    assert devices["6D92078A-8246-4BA4-AE5B-76104861E7DC"]["os_type"] == "iOS"


def test_resources_unknown_or_empty(parsed):
    result, bundle = parsed["result"], parsed["bundle"]
    fit = member(bundle, "Fit", "Sessions", f"{g.EMAIL}.Sessions.json")
    groups = {group["target"]: group for group in result["unread_files"]}
    (group,) = [group for group in groups.values() if fit in group["files"]]
    assert group["looks_like"] == "google"
    assert unread_reasons(result)[fit] == "no parser reads this file"
    unknown = f"{bundle}!{g.stem('Foo', 'Bar')}.zip"
    assert groups[unknown]["files"] == [f"{unknown}!bar.csv"] and groups[unknown]["looks_like"] == "google"
    hangouts = g.stem("Hangouts", "Conversations")
    assert f"{bundle}!{hangouts}.zip!{hangouts}.ExportSummary.txt" in result["parsed_inputs"]
    assert not [path for path in unread_reasons(result) if hangouts in path]
    assert result["unread_providers"] == provider_order.UNREAD_PROVIDERS


def test_mail_goes_to_an_email_store_named_in_the_result(parsed):
    result, alice = parsed["result"], parsed["alice"]
    (group,) = result["email_evidence_groups"]
    store = group["email_evidence_store"]
    assert group["provider"] == "google" and store["count"] == 3 and store["preview_count"] == 3
    assert store["schema_version"] == 1 and store["google_account_ids"] == [g.GAIA]
    assert Path(store["path"]).parent == parsed["stores"] / "record-stores"
    assert {d["domain"] for d in store["top_domains"]} >= {"example.com", "gmail.com", "example.org"}
    entries = {entry["subject"]: entry for entry in group["email_evidence"]}
    plain, news, picture = entries["Plain hello"], entries["HTML news"], entries["A picture"]
    for entry in entries.values():
        assert entry["google_account_ids"] == [g.GAIA] and entry["entry_type"] == "message"
        assert entry["source_file"].endswith(".Mail.mbox") and entry["source_name"] == f"{g.EMAIL}.Mail.mbox"
    assert "From the desk of Bob" in plain["content_text"] and ">From" not in plain["content_text"]
    assert plain["all_ips"] == ["93.184.216.34", "10.0.0.5"]
    assert plain["public_ips"] == ["93.184.216.34"] and plain["private_other_ips"] == ["10.0.0.5"]
    assert news["date_utc"] == "2023-12-05T10:30:00Z" and news["all_emails"] == [
        g.EMAIL,
        "carol@example.org",
        "dave@example.net",
    ]
    assert picture["attachments"] == [{"name": "cat.jpg", "content_type": "image/jpeg", "size": 10}]
    assert [entry["source_row"] for entry in group["email_evidence"]] == [1, 2, 3]
    bodies = dict(rows(store, "SELECT e.subject, b.html_z FROM emails e JOIN email_bodies b USING (email_id)"))
    assert list(bodies) == ["HTML news"]
    assert "<b>HTML</b>" in zlib.decompress(base64.b64decode(bodies["HTML news"])).decode()
    columns = rows(store, "SELECT date_utc, public_ips FROM emails WHERE subject = 'Plain hello'")
    assert columns == [("2023-12-04T10:00:00", "93.184.216.34")]
    records = {row["id"]: row for row in alice["google_mail_records"]}
    assert records["plain-1@example.com"]["delivered_from"] == "93.184.216.34"
    assert records["html-2@example.com"]["created"] == "2023-12-05T10:30:00Z"
    assert set(records["plain-1@example.com"]) == {*g_columns("google_mail_records"), "source", "evidence_sources"} - {
        "evidence_sources"
    }


def g_columns(field):
    from zarvo_backend.parsers.google.account import RECORD_COLUMNS

    return RECORD_COLUMNS[field]


def test_chats_voice_texts_and_calls_share_the_message_store(parsed):
    alice = parsed["alice"]
    store = alice["communication_message_store"]
    messages = [json.loads(p) for (p,) in rows(store, "SELECT payload FROM messages ORDER BY sent, row_id")]
    chat = [m for m in messages if m["platform"] == "Google Chat"]
    assert [m["body"] for m in chat] == ["first", "second", "third"]
    assert [m["direction"] for m in chat] == ["outgoing", "incoming", "incoming"]
    # Zone words are read: the July message sorts before the December ones.
    assert [m["sent"] for m in chat] == ["2023-07-04T09:00:01Z", "2023-12-05T09:00:02Z", "2023-12-05T09:00:03Z"]
    assert chat[0]["sent_raw"] == "Tuesday, July 4, 2023 at 5:00:01 AM EDT"
    assert chat[0]["thread_id"] == "google-chat:DM abc123"
    assert rows(store, "SELECT thread_id, member_count FROM threads") == [("google-chat:DM abc123", 2)]
    voice = [m for m in messages if m["platform"] == "Google Voice"]
    assert [(m["artifact_type"], m["direction"], m["body"]) for m in voice] == [
        ("call", "outgoing", "Call Record"),
        ("message", "outgoing", "See you soon"),
        ("message", "incoming", "OK"),
    ]
    assert voice[0]["duration"] == "00:01:05" and len({m["thread_id"] for m in voice}) == 1
    assert alice["record_counts"]["messages"] == store["count"] == 6
    (line,) = alice["google_voice"]
    assert set(line) == {
        "voice_number",
        "email",
        "name",
        "google_account_id",
        "signup_ip",
        "start_time",
        "subscriber_status",
        "subscriber_type",
        "country",
        "timezone",
        "last_outbound_call_time",
        "last_outbound_sms_time",
        "forwarding_numbers",
        "sip_addresses",
    }
    assert line["forwarding_numbers"] == ["+1 555-010-0002"] and line["sip_addresses"] == []
    (picture,) = alice["media_index"]
    assert (picture["source_name"], picture["collection"], picture["kind"]) == (
        "File-photo.jpg",
        "Google Chat",
        "image",
    )
    links = rows(alice["media_store"], "SELECT media_id, message_id FROM media_associations")
    assert links == [(picture["media_id"], chat[2]["message_id"])]
    (space,) = alice["google_chat_spaces"]
    assert space["kind"] == "Direct Message" and "Bob <bob@example.com>" in space["members"]


def test_location_records_keep_coordinates_and_read_epochs_of_any_unit(parsed):
    points = parsed["alice"]["location_records"]
    assert [(p["latitude"], p["longitude"], p["date_time"]) for p in points] == [
        (40.7128, -74.006, "2023-12-04T10:00:00Z"),
        (40.7130123, -74.0059876, "2023-12-04T11:00:00.500Z"),
        (40.7131, -74.0058, "2023-12-04T11:00:00Z"),
    ]
    assert points[0]["radius_meters"] == 20 and points[0]["source_type"] == "Location History Records"
    assert points[0]["source_columns"]["time"] == "timestampMs" and points[1]["source_columns"]["time"] == "timestamp"


@pytest.mark.parametrize(
    "point, members",
    [
        (
            {"latitudeE7": 407128000, "longitudeE7": -740060000, "timestampMs": "1701684000000", "accuracy": 20},
            {"radius_meters": 20, "date_time": "2023-12-04T10:00:00Z"},
        ),
        (
            {
                "latitude": "40.5",
                "longitudeE7": "-740060000",
                "timestamp": "2023-12-04T11:00:00.5+01:00",
                "accuracy": Decimal("2.50"),
                "altitude": 0,
                "velocity": Decimal("1e2"),
                "heading": True,
                "deviceTag": -7,
                "source": 'WIFI \u00e9\u2028"q"',
                "platformType": "",
            },
            {
                "radius_meters": 2.5,
                "altitude": 0,
                "velocity": 100,
                "device_tag": "-7",
                "source": 'WIFI \u00e9\u2028"q"',
                "date_time": "2023-12-04T10:00:00.500Z",
            },
        ),
        (
            {"latitudeE7": 1, "longitudeE7": 2, "timestamp": "soon", "heading": Decimal("1e400"), "accuracy": "x"},
            {"heading": 10**400, "date_time": "soon"},
        ),
    ],
)
def test_a_location_record_is_the_json_the_list_writes_of_it(point, members):
    # The record's text is put together from its members: it must be what the
    # list writes of the record, to the byte, with every member and no other.
    from zarvo_backend.events import dumps, utf8_line
    from zarvo_backend.parsers.google.account import location_identity
    from zarvo_backend.parsers.google.locations import build_records

    (built,) = build_records(("Records (Takeout/r\u00e9.json)", "Takeout/r\udcff.json"), [point, {"latitudeE7": 1}, 7])
    record = json.loads(built[3])
    assert built[3] == utf8_line(dumps(record)) and built[1] == location_identity(record)
    columns = {
        "label",
        "source_type",
        "latitude",
        "longitude",
        "date_time",
        "source_label",
        "source_path",
        "source_columns",
    }
    assert set(record) == columns | set(members)
    assert {key: record[key] for key in members} == members
    assert (
        record["source_path"] == "Takeout/r\ufffd.json" and record["source_label"] == "Records (Takeout/r\u00e9.json)"
    )


def test_record_lists_have_exactly_their_columns(parsed):
    alice = parsed["alice"]
    for field in ("google_app_installs", "google_chat_spaces", "google_mail_records"):
        for row in alice[field]:
            extra = set(row) - set(g_columns(field))
            assert extra <= {"source", "evidence_sources"}, (field, extra)
    installs = {row["package"]: row for row in alice["google_app_installs"]}
    assert installs["com.example.maps"]["first_installed"] == "2023-01-11T09:00:00Z"
    assert installs["com.example.chat"]["device_name"] == ""
    aggregates = alice["activity_aggregates"]
    assert aggregates["webgl_renderers"][0]["value"] == "ANGLE (Example GPU)"
    assert aggregates["webgl_renderers"][0]["dates"] == ["2023-11-01T10:00:00Z", "2023-11-02T10:00:00Z"]
    assert set(aggregates) == {"webgl_renderers", "device_timezones", "ip_addresses"}
    assert alice["record_counts"]["google_account_target_association"] == 0


# -- parts alone ------------------------------------------------------------------------------


@pytest.mark.parametrize("newline", [b"\n", b"\r\n", b"\r"])
def test_mbox_splits_messages_and_unquotes_from_lines(newline):
    from zarvo_backend.parsers.google.mail import mbox_messages

    data = newline.join(
        [
            b"preamble that belongs to no message",
            b"",
            b"From a@b Mon",
            b"Subject: one",
            b"",
            b"text",
            b"From here on, a line that starts so but follows text",
            b">From quoted",
            b">>From twice",
            b"",
            b"From c@d Tue",
            b"Subject: two",
            b"",
            b"body",
            b"",
        ]
    )
    found = list(mbox_messages(io.BytesIO(data)))
    assert [m.number for m in found] == [1, 2] and not any(m.truncated for m in found)
    first = found[0].data.split(newline)
    assert first[3].startswith(b"From here on") and first[4:6] == [b"From quoted", b">From twice"]
    assert found[1].data.startswith(b"Subject: two" + newline)
    assert found[1].offset == data.index(b"From c@d")


@pytest.mark.parametrize("chunk_size", [1, 2, 3, 1 << 20])
def test_byte_lines_keep_each_line_end_whole_across_reads(chunk_size):
    from zarvo_backend.parsers.google.lines import byte_lines

    data = b"a\r\nbc\rd\n\r\n\re"
    assert list(byte_lines(io.BytesIO(data), chunk_size)) == [b"a\r\n", b"bc\r", b"d\n", b"\r\n", b"\r", b"e"]


@pytest.mark.parametrize("charset", ["iso-8859-1", "latin1", "us-ascii", "windows-1252"])
def test_a_body_that_names_latin_1_reads_as_windows_1252(charset):
    from email import message_from_bytes
    from zarvo_backend.parsers.google.mail import _parts

    message = message_from_bytes(
        f"Content-Type: text/plain; charset={charset}\r\n\r\n".encode() + b"\x93hi\x94 it\x92s \x81"
    )
    # The bytes Windows-1252 leaves undefined keep their Latin-1 code points.
    assert _parts(message)[0] == "\u201chi\u201d it\u2019s \x81"


def test_a_message_over_the_cap_keeps_its_headers_and_says_so():
    from zarvo_backend.parsers.google.mail import mbox_messages

    big = b"From a@b Mon\nSubject: big\nFrom: x@y.z\n\n" + b"x" * 5000 + b"\n\nFrom c@d Tue\nSubject: small\n\nok\n"
    first, second = mbox_messages(io.BytesIO(big), cap=200)
    assert first.truncated and first.data == b"Subject: big\nFrom: x@y.z\n\n" and first.size > 5000
    assert not second.truncated and second.data.endswith(b"ok\n")


@pytest.mark.parametrize("value", [1701684000, 1701684000000, 1701684000000000, "1701684000000", 1701684000.5])
def test_epoch_numbers_are_read_by_their_magnitude(value):
    from zarvo_backend.timeutil import from_epoch

    moment = from_epoch(value)
    assert moment.replace(microsecond=0) == datetime(2023, 12, 4, 10, 0, tzinfo=timezone.utc)


@pytest.mark.parametrize("value", [1e20, "soon", None])
def test_epoch_values_of_no_unit_are_no_time(value):
    from zarvo_backend.timeutil import from_epoch

    assert from_epoch(value) is None


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Tuesday, December 5, 2023 at 9:00:01 AM UTC", "2023-12-05T09:00:01Z"),
        ("Dec 5, 2023, 9:00:01 AM UTC", "2023-12-05T09:00:01Z"),
        ("2023-12-05 09:00:01 Z", "2023-12-05T09:00:01Z"),
        ("December 5, 2023 10:00:01 +01:00", "2023-12-05T09:00:01Z"),
        ("December 5, 2023 9:00:01 AM", "December 5, 2023 9:00:01 AM"),
    ],
)
def test_google_time_texts(text, expected):
    from zarvo_backend.parsers.google import times

    assert times.kept(text)[0] == expected


def one_resource_bundle(folder: Path, zips: list[tuple[str, bytes]]) -> Path:
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / g.BUNDLE
    path.write_bytes(g.zip_bytes(dict(zips)))
    return path


def laid_out(folder: Path, layout: str) -> Path:
    """The test production as investigators keep it: its resource ZIPs loose in
    a folder, or each unpacked where it lay (its folder beside its summary) or
    into a folder of its own name."""
    for name, data in g.production_members().items():
        if layout == "loose ZIPs":
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            (folder / name).write_bytes(data)
            continue
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            archive.extractall(folder / name.removesuffix(".zip") if layout == "folder per ZIP" else folder)
    return folder


def what_it_reads(result):
    def counts(profile):
        return (
            profile["key"],
            profile["emails"],
            profile["record_counts"],
            profile["services"],
            profile.get("ip_log_store", {}).get("count", 0),
            profile.get("communication_message_store", {}).get("count", 0),
            profile.get("media_store", {}).get("count", 0),
        )

    groups = sorted(
        (group["provider"], group["email_evidence_store"]["count"]) for group in result.get("email_evidence_groups", [])
    )
    return sorted(map(counts, result["profiles"])), groups, sorted(unread_reasons(result).values())


@pytest.mark.parametrize("layout", ["loose ZIPs", "folders beside their summaries", "folder per ZIP"])
def test_resources_unpacked_or_loose_read_as_their_bundle(parsed, tmp_path, layout):
    folder = laid_out(tmp_path / "return", layout)
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert what_it_reads(run.result) == what_it_reads(parsed["result"])
    alice = next(p for p in run.result["profiles"] if p["profile_id"] == g.GAIA)
    assert alice["ip_log_store"]["count"] == g.IP_ROW_COUNT and alice["names"] == parsed["alice"]["names"]


def test_the_export_summary_names_the_account_over_the_file_name(tmp_path):
    bundle = one_resource_bundle(
        tmp_path,
        [
            g.resource_zip(
                "GoogleAccount",
                "SubscriberInfo",
                {f"{g.EMAIL}.SubscriberInfo.html": g.subscriber_info(gaia="555555555555")},
                summary_gaia="555555555555",
            )
        ],
    )
    result = run_bridge([bundle, *PARSE_FLAGS], store_dir=tmp_path / "run").result
    assert [p["profile_id"] for p in result["profiles"]] == ["555555555555"]
    assert any(
        "the export summary names the account 555555555555, the file name 123456789012" in warning
        for warning in result["warnings"]
    )


def test_a_file_that_cannot_be_read_costs_only_that_file(tmp_path):
    bundle = one_resource_bundle(
        tmp_path,
        [
            g.resource_zip(
                "LocationHistory", "Records", {f"{g.EMAIL}.Records.json": b'{"locations": [{"latitudeE7": 1,'}
            ),
            g.resource_zip("GoogleAccount", "SubscriberInfo", {f"{g.EMAIL}.SubscriberInfo.html": g.subscriber_info()}),
        ],
    )
    result = run_bridge([bundle, *PARSE_FLAGS], store_dir=tmp_path / "run").result
    (profile,) = result["profiles"]
    assert profile["ip_log_store"]["count"] == len(g.IP_ACTIVITY) + 1
    broken = member(bundle, "LocationHistory", "Records", f"{g.EMAIL}.Records.json")
    assert unread_reasons(result)[broken].startswith("cannot be read: ")


def test_a_users_own_export_tree_reads_too(tmp_path):
    archive = tmp_path / "takeout-20240101.zip"
    activities = (
        b"Activity Timestamp,IP Address,Product Name,Android ID\r\n"
        b"2023-10-01 10:00:00 UTC,198.51.100.77,Gmail,abcdef0123456789\r\n"
    )
    archive.write_bytes(
        g.zip_bytes(
            {
                f"Takeout/Google Account/{g.EMAIL}.SubscriberInfo.html": g.subscriber_info(ip_rows=[]),
                "Takeout/Access Log Activity/Activities - A list of Google services accessed by.csv": activities,
                "Takeout/archive_browser.html": b"<html><body>index</body></html>",
            }
        )
    )
    result = run_bridge([archive, *PARSE_FLAGS], store_dir=tmp_path / "run").result
    (profile,) = result["profiles"]
    assert profile["profile_id"] == g.GAIA and profile["android_ids"] == ["abcdef0123456789"]
    sources = {source for (source,) in rows(profile["ip_log_store"], "SELECT source FROM ip_logs")}
    assert sources == {"Access Log Activity", "Registration (Terms of Service IP)"}
    assert unread_reasons(result) == {f"{archive}!Takeout/archive_browser.html": "no parser reads this file"}


def test_target_associations_are_counted_and_tagged_never_made_accounts(tmp_path):
    linked = (
        b"Linked Account ID,Email,Phone Number\r\n111111111111,linked@example.com,+15550100444\r\n"
        b"222222222222,other@example.com,\r\n"
    )
    bundle = one_resource_bundle(
        tmp_path,
        [
            g.resource_zip(
                "GoogleAccountTargetAssociation", "LinkedByCookies", {f"{g.EMAIL}.LinkedByCookies.csv": linked}
            )
        ],
    )
    (profile,) = run_bridge([bundle, *PARSE_FLAGS], store_dir=tmp_path / "run").result["profiles"]
    assert profile["profile_id"] == g.GAIA
    assert profile["record_counts"]["google_account_target_association"] == 2
    assert profile["email_details"]["linked@example.com"]["associations"] == ["google account target association"]
    assert profile["phone_details"]["+15550100444"]["associations"] == ["google account target association"]


def test_a_checkpoint_keeps_the_email_store_of_a_unit(tmp_path):
    from zarvo_backend.checkpoint import Checkpoint

    store = tmp_path / "first" / "record-stores" / "emails.sqlite"
    store.parent.mkdir(parents=True)
    sqlite3.connect(store).execute("CREATE TABLE emails(x)").connection.commit()
    record = {
        "profiles": [],
        "parsed_inputs": [],
        "warnings": [],
        "unread": [],
        "email_evidence_groups": [
            {"provider": "google", "email_evidence": [], "email_evidence_store": {"path": str(store), "count": 1}}
        ],
    }
    checkpoint = Checkpoint(str(tmp_path), "google", "digest", tmp_path / "second")
    checkpoint.start(fresh=True)
    checkpoint.save("unit", record)
    restored = checkpoint.restore("unit")
    path = Path(restored["email_evidence_groups"][0]["email_evidence_store"]["path"])
    assert path.is_relative_to(tmp_path / "second" / "record-stores") and path.is_file()
    checkpoint.remove()


@pytest.fixture(scope="module")
def records(tmp_path_factory):
    folder = tmp_path_factory.mktemp("google-records")
    bundle = folder / g.BUNDLE
    bundle.write_bytes(g.zip_bytes(g.record_members()))
    run = run_bridge([bundle, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    return {"result": run.result, "profile": profile, "bundle": bundle}


def test_record_readers_fill_their_lists(records):
    profile, result = records["profile"], records["result"]
    assert unread_reasons(result) == {}, unread_reasons(result)
    (lunch, holiday) = profile["google_calendar_events"]
    assert (lunch["summary"], lunch["starts"], lunch["ends"]) == (
        "Lunch with Carol",
        "2023-12-06T17:00:00Z",
        "2023-12-06T18:00:00Z",
    )
    assert lunch["location"] == "Cafe, Main St" and lunch["organizer"] == g.EMAIL and holiday["starts"] == "2023-12-25"
    assert profile["email_details"]["carol@example.org"]["associations"] == ["attendee"]
    (contact,) = profile["google_contacts"]
    assert (contact["name"], contact["emails"], contact["groups"]) == (
        "Dave Contact",
        "dave@example.net",
        "myContacts, Friends",
    )
    assert profile["phone_details"]["+1 555-010-0555"]["associations"] == ["contact"]
    (note,) = profile["google_keep_notes"]
    assert note["text"] == "[x] milk\n[ ] bread" and note["kind"] == "List" and note["pinned"] == "Yes"
    assert note["modified"] == "2023-12-04T10:00:00Z" and note["shared_with"] == "bob@example.com"
    activity = {row["action"]: row for row in profile["google_activity"]}
    assert activity["Searched for pizza"]["url"] == "https://www.google.com/search?q=pizza"
    assert activity["Searched for pizza"]["date_time"] == "2023-12-04T10:00:00Z"
    assert activity["Watched a video"]["detail"] == "Example Channel"
    assert activity["Watched a video"]["product"] == "YouTube"
    assert activity["Directions to Cafe"]["product"] == "Maps"
    for field in (
        "google_calendar_events",
        "google_contacts",
        "google_keep_notes",
        "google_activity",
        "google_drive_items",
        "google_photo_albums",
    ):
        for row in profile[field]:
            assert set(row) - set(g_columns(field)) <= {"source", "archive_source", "archive_member", "media_id"}


def test_drive_and_photos_files_are_media_in_place(records):
    profile, bundle = records["profile"], records["bundle"]
    (described,) = [row for row in profile["google_drive_items"] if not row["file"]]
    assert (described["title"], described["created"], described["modified"], described["bytes"]) == (
        "Plan.docx",
        "2023-01-01T10:00:00Z",
        "2023-02-01T10:00:00Z",
        "2048",
    )
    (listed,) = [row for row in profile["google_drive_items"] if row["file"]]
    assert listed["archive_member"].endswith("Drive/Plan.docx") and listed["archive_source"].startswith(f"{bundle}!")
    assert profile["email_details"]["erin@example.org"]["associations"] == ["writer"]
    media = {item["source_name"]: item for item in profile["media_index"]}
    photo = media["IMG_0001.jpg"]
    assert photo["date_taken"] == "2023-12-04T10:00:00Z" and photo["collection"] == "Google Photos"
    assert photo["archive_source"].startswith(f"{bundle}!") and photo["latitude"] == 40.7128
    assert media["Plan.docx"]["collection"] == "Google Drive"
    (album,) = profile["google_photo_albums"]
    assert (album["title"], album["items"], album["access_level"]) == ("Trip", "1", "private")
    (account,) = profile["google_photos_account"]
    assert (account["profile_name"], account["created"], account["storage_used"], account["last_photo_added"]) == (
        "Alice Example",
        "2016-05-01T10:00:00Z",
        "1048576",
        "2023-12-04T10:00:00Z",
    )
    assert set(account) == {*g_columns("google_photos_account"), "source"}
    (place,) = profile["location_records"]
    assert place["source_type"] == "Google Photos" and place["media_id"] == photo["media_id"]


def test_google_pay_rows_become_billing_summaries(records):
    profile = records["profile"]
    assert profile["billing_customer_numbers"] == ["1234-5678-9012"]
    kinds = {row["record_type"]: row for row in profile["billing_summaries"]}
    assert kinds["profile"]["billing_name"] == "Alice Example" and kinds["profile"]["payments_profile_id"] == "pp-1"
    assert kinds["instrument"]["card_scheme"] == "VISA" and kinds["instrument"]["last_four"] == "4242"
    assert kinds["instrument"]["created"] == "2020-01-02T00:00:00Z"


@pytest.fixture(scope="module")
def more(tmp_path_factory):
    folder = tmp_path_factory.mktemp("google-more")
    bundle = folder / g.BUNDLE
    bundle.write_bytes(g.zip_bytes(g.more_members()))
    run = run_bridge([bundle, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    return {"result": run.result, "profile": profile}


def test_hangouts_events_are_messages_with_their_sender(more):
    profile = more["profile"]
    messages = [
        json.loads(p)
        for (p,) in rows(profile["communication_message_store"], "SELECT payload FROM messages ORDER BY sent")
    ]
    assert [(m["body"], m["author"], m["direction"], m["sent"]) for m in messages] == [
        ("hi Frank", "Alice Example", "outgoing", "2023-12-05T09:00:00Z"),
        ("reply", "Frank", "incoming", "2023-12-05T10:00:00Z"),
    ]
    assert {m["thread_id"] for m in messages} == {"hangouts:c-1"}


def test_semantic_history_gives_visits_and_both_ends_of_a_journey(more):
    points = {(p["source_type"], p["label"]): p for p in more["profile"]["location_records"]}
    visit = points[("Place Visit", "Tower")]
    assert (visit["latitude"], visit["longitude"], visit["date_time"]) == (
        40.7484405,
        -73.9856644,
        "2023-12-04T09:00:00Z",
    )
    assert visit["end_time"] == "2023-12-04T10:00:00Z" and visit["address"] == "350 Fifth Ave"
    end = points[("Activity Segment", "Activity Segment end")]
    assert (end["latitude"], end["date_time"], end["activity_type"]) == (40.7527, "2023-12-04T10:30:00Z", "WALKING")


def test_access_log_devices_and_drive_activity(more):
    profile = more["profile"]
    (device,) = profile["devices"]
    assert (device["android_id"], device["model"], device["last_seen"]) == (
        "3a4b5c6d7e8f9012",
        "Pixel 7",
        "2023-12-10T10:00:00Z",
    )
    (activity,) = profile["google_drive_activity"]
    assert (activity["time"], activity["item"], activity["action"], activity["actor"]) == (
        "2023-03-01T10:00:00Z",
        "Plan.docx",
        "Edit",
        g.EMAIL,
    )


def test_an_mbox_with_crlf_lines_reads_the_same(more):
    (group,) = more["result"]["email_evidence_groups"]
    entries = {entry["subject"]: entry for entry in group["email_evidence"]}
    assert sorted(entries) == ["A picture", "HTML news", "Plain hello"]
    assert "From the desk of Bob" in entries["Plain hello"]["content_text"]
    assert entries["A picture"]["attachments"][0]["name"] == "cat.jpg"


def test_saved_items_and_phone_backups_fill_their_lists(more):
    profile = more["profile"]
    (saved,) = profile["google_saved_items"]
    assert (saved["title"], saved["list"], saved["url"], saved["created"]) == (
        "Cafe",
        "Want to go",
        "https://maps.example/cafe",
        "2023-10-01T12:00:00Z",
    )
    (backup,) = profile["google_device_backups"]
    assert (backup["modified"], backup["app"], backup["phone"], backup["encrypted"]) == (
        "2023-12-01T03:00:00Z",
        "WhatsApp",
        "+15550100002",
        "true",
    )
    for field in ("google_saved_items", "google_device_backups"):
        assert set(profile[field][0]) - set(g_columns(field)) == {"source"}


@pytest.mark.parametrize(
    "name, expected",
    [
        (
            "alice.example@gmail.com.123456789012.Mail.MessageContent_001.zip",
            ("alice.example@gmail.com", "123456789012", "Mail", "MessageContent", "001", False),
        ),
        (
            "bundle.zip!a.b@example.co.uk.987654321098.GoogleAccount.SubscriberInfo_002.Preserved.zip",
            ("a.b@example.co.uk", "987654321098", "GoogleAccount", "SubscriberInfo", "002", True),
        ),
        ("alice@gmail.com.Mail.MessageContent_001.zip", None),
        ("20240105123-20240105-1.zip", None),
    ],
)
def test_resource_zip_names(name, expected):
    from zarvo_backend.parsers.google.resources import resource_name

    found = resource_name(name.rsplit("!", 1)[-1])
    assert (
        None if found is None else (found.email, found.gaia, found.service, found.resource, found.part, found.preserved)
    ) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ("203.0.113.5, on 2015-03-04 05:06:07 Z", "203.0.113.5"),
        ("seen 05:06:07 from 2001:db8::1", "2001:db8::1"),
        ("[2001:db8::2]:443", "[2001:db8::2]:443"),
        ("[2001:db8::3]", "2001:db8::3"),
        ("198.51.100.7:8080", "198.51.100.7:8080"),
        ("999.1.1.1 and no address", ""),
    ],
)
def test_the_first_ip_address_of_a_text(text, expected):
    from zarvo_backend.parsers.google.facts import first_ip

    assert first_ip(text) == expected


def test_a_message_over_the_cap_is_kept_with_its_headers_in_the_store(tmp_path, monkeypatch, capsys):
    from zarvo_backend import cli
    from zarvo_backend.parsers.google import mail

    plain_size, *other_sizes = [m.size for m in mail.mbox_messages(io.BytesIO(g.mbox()))]
    assert max(other_sizes) < plain_size - 20
    monkeypatch.setattr(mail, "MESSAGE_CAP", plain_size - 20)  # only the plain message is larger
    bundle = one_resource_bundle(
        tmp_path, [g.resource_zip("Mail", "MessageContent", {f"{g.EMAIL}.Mail.mbox": g.mbox()})]
    )
    monkeypatch.setenv("ZARVO_STORE_DIR", str(tmp_path / "run"))
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    result = cli.run_parse(cli.ParseOptions(path=str(bundle)))
    capsys.readouterr()
    entries = {entry["subject"]: entry for entry in result["email_evidence_groups"][0]["email_evidence"]}
    assert sorted(entries) == ["A picture", "HTML news", "Plain hello"]
    plain = entries["Plain hello"]
    assert plain["truncated"] is True and plain["size"] == plain_size and plain["content_text"] == ""
    assert plain["from"] == "Bob Sender <bob@example.com>" and plain["public_ips"] == ["93.184.216.34"]
    assert entries["HTML news"]["truncated"] is False and entries["HTML news"]["has_html_body"] is True


@pytest.mark.parametrize("job_items, crash", [(1, ""), (2, ""), (1, "html-2@example.com")])
def test_mail_and_points_built_by_workers_are_what_one_process_reads(parsed, tmp_path, job_items, crash):
    stores = tmp_path / "stores"
    built = run_with_workers(
        parsed["bundle"], stores, job_items, "zarvo_backend.parsers.google.mail:build_emails" if crash else "", crash
    )
    result = parsed["result"]
    assert_built_as_one_process(built, result, stores, parsed["stores"], crash)
