"""An Apple production parsed through the back end's command line, checked in
its result and in the stores it wrote; and the parts that need a production
of their own (the password, damaged backup databases, files that no row
names, records tied to no DSID)."""

import json
import sqlite3

import pytest

import apple_return as a
from conftest import PARSE_FLAGS, run_bridge, unread_reasons

PASSWORD_FLAG = f"--zip-password={a.PASSWORD}"


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("apple")
    root = a.build_production(folder)
    run = run_bridge([root, *PARSE_FLAGS, PASSWORD_FLAG], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    result = run.result
    assert result["ok"] is True, result.get("error")
    (profile,) = result["profiles"]
    return {"result": result, "root": root, "profile": profile, "run": run}


def rows(descriptor, sql, params=()):
    with sqlite3.connect(descriptor["path"]) as connection:
        return connection.execute(sql, params).fetchall()


def payloads(descriptor, table="records"):
    return [json.loads(payload) for (payload,) in rows(descriptor, f"SELECT payload FROM {table} ORDER BY row_id")]


def path_of(root, name):
    return str(root / a.PRODUCTION / name)


def test_one_profile_per_dsid_with_the_account_s_identity(parsed):
    result, profile = parsed["result"], parsed["profile"]
    assert result["detected_provider"] == "apple" and profile["provider"] == "apple"
    assert profile["profile_id"] == a.DSID and profile["dsids"] == [a.DSID] and profile["key"] == f"apple:{a.DSID}"
    assert profile["apple_ids"] == [a.APPLE_ID] and profile["names"] == ["Jamie Example"]
    assert profile["email_roles"] == [{"email": a.APPLE_ID, "role": "Apple ID"}, {"email": a.RESCUE, "role": "Rescue"}]
    assert profile["game_center_nicknames"] == ["jamiegc"] and profile["date_of_birth"] == "1991-04-05"
    assert profile["name_details"]["jamie example"]["associations"] == [f"email:{a.RELAY}"]
    # The creation keys the front end's creation labels look for.
    assert profile["dates"] == {
        "apple_id_created": ["2015-03-02T00:00:00Z"],
        "icloud_created": ["2015-03-02T10:11:12Z"],
    }
    assert profile["registration_date"] == "2015-03-02T00:00:00Z"
    (facts,) = profile["apple_account_facts"]
    assert (facts["apple_id"], facts["account_status"], facts["country"]) == (a.APPLE_ID, "Active", "USA")
    assert [(row["feature"], row["used"]) for row in profile["apple_icloud_features"]] == [
        ("Photos", "Yes"),
        ("Mail", "No"),
    ]


def test_devices_join_the_registration_and_the_backup_by_serial(parsed):
    (device,) = parsed["profile"]["devices"]
    assert (device["serial_number"], device["imei"], device["udid"]) == (a.SERIAL, a.IMEI, a.UDID)
    assert device["production_code"] == "IPHONE14PRO, BLK" and device["first_registered"] == "2023-01-10T08:00:00Z"
    assert device["model_identifier"] == "iPhone15,2" and device["last_sync"] == "2024-01-03T02:00:00Z"
    assert device["primary_identifier"] == a.SERIAL


def test_ip_rows_carry_the_report_name_as_their_source(parsed):
    store = parsed["profile"]["ip_log_store"]
    by_source = {}
    for ip, source, time in rows(store, "SELECT ip, source, time FROM ip_logs ORDER BY time_sort"):
        by_source.setdefault(source, []).append((ip, time))
    assert by_source == {
        "IdMS Signons_Account": [("203.0.113.7", "2024-01-01T12:00:00Z"), ("203.0.113.8", "2024-01-01T13:00:00Z")],
        "AMS Transactions_Account": [("192.0.2.10", "2024-01-02T15:00:00Z")],
        "iCloudLogs": [("198.51.100.20", "2024-01-03T08:00:00Z"), ("17.1.2.3", "2024-01-03T09:00:00Z")],
        "IDS_QueryLogs": [("198.51.100.30", "2024-01-04T10:00:00Z")],
    }


def test_billing_and_sign_ons_keep_their_group_columns(parsed):
    profile = parsed["profile"]
    (billing,) = profile["billing_summaries"]
    assert billing == {
        "record_type": "transaction",
        "billing_name": "Jamie Example",
        "account_type": "VISA",
        "billing_address": "1 Main St, Springfield",
        "last_four": "4242",
        "created": "2024-01-02T15:00:00Z",
        "source": billing["source"],
    }
    (row, _second) = profile["apple_signons"]
    assert (row["time"], row["service"], row["result"], row["ip"], row["device_guid"]) == (
        "2024-01-01T12:00:00Z",
        "iCloud",
        "Success",
        "203.0.113.7",
        a.UDID,
    )
    (transaction,) = profile["apple_billing"]
    assert (transaction["payment_method"], transaction["amount"], transaction["order_id"]) == ("VISA", "4.99", "ML1234")


def test_store_backed_groups_and_inline_groups(parsed):
    profile = parsed["profile"]
    logs = profile["apple_icloud_logs_store"]
    assert logs["field"] == "apple_icloud_logs" and logs["count"] == 2
    assert [(row["service"], row["device"]) for row in payloads(logs)] == [
        ("iCloud Photos", "iPhone15,2 iOS 17.2"),
        ("iCloud Backup", "iPhone15,2 iOS 17.2"),
    ]
    calendar = profile["apple_calendar_events_store"]
    events = payloads(calendar)
    assert [(e["summary"], e["calendar"], e["source_db"]) for e in events] == [
        ("Dentist", "Home", "HomeDomain/Library/Calendar/Calendar.sqlitedb"),
        ("Team lunch", "Home", "HomeDomain/Library/Calendar/Calendar.sqlitedb"),
    ]
    assert events[0]["start"] == "2023-12-23T04:53:20Z" and events[0]["location"] == "Main Street Clinic"
    for inline in ("apple_signons", "apple_billing", "apple_notes", "apple_account_facts"):
        assert f"{inline}_store" not in profile
    assert {row["app"] for row in payloads(profile["apple_backup_apps_store"])} == {
        "com.example.chat",
        "com.example.maps",
    }
    assert [
        (row["source_type"], row["latitude"], row["longitude"], row["source_db"]) for row in profile["location_records"]
    ] == [
        ("Calendar event", 40.7128, -74.006, "HomeDomain/Library/Calendar/Calendar.sqlitedb"),
        ("Geofence", 40.7, -74.0, "RootDomain/Library/Caches/locationd/consolidated.db"),
    ]
    categories = {row["category"]: row for row in profile["apple_return_categories"]}
    assert categories["iCloudLogs"]["records"] == 2 and categories["iCloudLogs"]["period"] == "2024-01-03 - 2024-01-03"


def test_the_backup_s_device_databases_fill_their_groups(parsed):
    profile = parsed["profile"]
    want = {
        "apple_interactions": [
            {
                "time": "2023-12-23T04:53:20Z",
                "direction": "Incoming",
                "contact": "Pat Doe",
                "contact_identifier": "+15550100001",
                "app": "com.apple.MobileSMS",
                "recipient_count": "1",
            },
            {
                "time": "2023-12-23T05:03:20Z",
                "direction": "Outgoing",
                "contact": "Pat Doe, Sam Roe",
                "contact_identifier": "+15550100001, sam@example.org",
                "group_name": "Weekend",
                "recipient_count": "2",
            },
        ],
        "apple_device_accounts": [
            {
                "account": "jamie.other@gmail.com",
                "service": "Gmail",
                "added": "2023-03-08T20:26:40Z",
                "active": "Yes",
                "authenticated": "Yes",
                "properties": "email; fullName",
            }
        ],
        "apple_browsing_domains": [
            {
                "domain": "example.com",
                "last_seen": "2024-01-03T00:00:00Z",
                "user_interacted": "Yes",
                "last_interaction": "2024-01-03T01:00:00Z",
                "prevalent": "No",
            }
        ],
        "apple_geofences": [
            {
                "registered": "2023-12-24T08:40:00Z",
                "name": "Home",
                "app": "com.apple.reminders",
                "radius_metres": "100.0",
            }
        ],
        "apple_indexed_databases": [
            {"database": "chat-cache", "object_stores": "messages; contacts", "origin": "https_chat.example.com_0"}
        ],
        "apple_web_storage": [
            {"key": "user", "value": a.APPLE_ID, "looks_like": "E-mail address", "origin": "6c5b4a"},
            {"key": "prefs", "value": '{"theme":"dark"}', "looks_like": "JSON"},
        ],
        # A folder with no title or snippet is no note; a note marked for deletion is kept, marked.
        "apple_backup_notes": [
            {
                "title": "Locker code",
                "kind": "Note",
                "snippet": "4512",
                "deleted": "No",
                "created": "2023-12-11T15:06:40Z",
            },
            {"title": "Old plan", "deleted": "Yes"},
        ],
        "apple_backup_email": [
            {
                "received": "2024-01-01T09:06:40Z",
                "message_id": "7001",
                "conversation_id": "9001",
                "mailbox": "imap://jamie@imap.example.org/INBOX",
                "content_synced": "Yes",
                "record_type": "Message",
            },
            {"message_id": "7002", "content_synced": "No"},
        ],
    }
    databases = {path.rsplit("/", 1)[-1]: f"{domain}/{path}" for domain, path, _build in a.DEVICE_DATABASES}
    for group, expected in want.items():
        found = payloads(profile[f"{group}_store"])
        assert [{key: row[key] for key in wanted} for row, wanted in zip(found, expected)] == expected, group
        assert len(found) == len(expected), group
        assert {row["source_db"] for row in found} <= set(databases.values()), group
    scan = {row["kind"]: (row["count"], row["status"]) for row in payloads(profile["apple_backup_scan_store"])}
    assert scan["Interactions"] == (2, "read") and scan["Web storage"] == (2, "read")
    assert scan["Device mail"] == (2, "read") and scan["Files in the backup manifest"] == (10, "read")


@pytest.mark.parametrize(
    "value, want",
    [
        ("jamie@example.org", "E-mail address"),
        ("https://example.org/a", "URL"),
        ("1704240000", "Time"),
        ("1704240000123", "Time"),
        ("2125551234", "Phone number"),
        ("+1 (212) 555-1234", "Phone number"),
        ("42", "Number"),
        ("3.25", "Number"),
        ('{"theme": "dark"}', "JSON"),
        ("{not json", "Text"),
        ("eyJhbGciOiJIUzI1NiJ9.abcdefghij", "Token or identifier"),
        ("see you at six", "Text"),
        ("  ", "Empty"),
    ],
)
def test_a_web_storage_value_is_told_by_what_it_looks_like(value, want):
    from zarvo_backend.parsers.apple.devicedb import looks_like

    assert looks_like(value) == want


def test_messages_go_to_the_message_store_in_one_thread(parsed):
    store = parsed["profile"]["communication_message_store"]
    assert store["count"] == 3
    found = rows(store, "SELECT thread_id, author, sent, payload FROM messages ORDER BY sent")
    assert [json.loads(payload)["body"] for *_rest, payload in found] == ["first", "second", "third"]
    assert {thread for thread, *_rest in found} == {"apple-messages:chat-1"}
    directions = [json.loads(payload)["direction"] for *_rest, payload in found]
    assert directions == ["outgoing", "incoming", "incoming"]
    assert [(row.get("field", ""), row["value"]) for row in parsed["profile"]["apple_message_export_metadata"]] == [
        ("", "Messages in iCloud"),
        ("Exported", "2024-01-05"),
    ]


def test_message_attachments_link_to_the_export_s_files(parsed):
    """A named file is linked and is the message's media; a name the export lacks
    marks the message; a recording no row names stays as unlinked media."""
    profile = parsed["profile"]
    messages = {message["body"]: message for message in payloads(profile["communication_message_store"], "messages")}
    media = {item["source_name"]: item for item in payloads(profile["media_store"], "media_items")}
    picture = media["IMG_1001.JPG"]
    assert picture["collection"] == "Messages in iCloud" and picture["latitude"] == pytest.approx(41.0)
    assert [item["media_id"] for item in messages["first"]["media"]] == [picture["media_id"]]
    assert messages["second"]["missing_attachments"] == ["missing.mov"] and messages["second"]["file_missing"]
    assert "media" not in messages["third"] and "file_missing" not in messages["third"]
    assert media["voice.m4a"]["unlinked"] is True and "unlinked" not in picture
    associations = rows(profile["media_store"], "SELECT media_id, message_id, confidence FROM media_associations")
    assert associations == [(picture["media_id"], messages["first"]["message_id"], "linked")]


def test_rows_naming_missing_files_are_kept_and_files_no_row_names_stay(parsed):
    profile = parsed["profile"]
    notes = {note["record_id"]: note for note in profile["apple_notes"]}
    assert notes["note-1"]["text"] == "Milk, eggs and bread" and "file_missing" not in notes["note-1"]
    assert notes["note-2"]["file_missing"] is True and notes["note-2"]["title"] == "Lost note"
    assert notes["note-3"]["text"] == "Call the plumber & the roofer" and "file_missing" not in notes["note-3"]
    photos = {row["filename"]: row for row in payloads(profile["apple_photos_store"])}
    assert photos["IMG_0003.JPG"]["file_missing"] is True and "media_id" not in photos["IMG_0003.JPG"]
    media = {item["source_name"]: item for item in payloads(profile["media_store"], "media_items")}
    assert set(media) == {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_1001.JPG", "voice.m4a", "a-sketch.jpg"}
    # The picture in a note's folder is that note's.
    sketch = media["a-sketch.jpg"]
    assert (sketch["collection"], sketch["note_record_id"]) == ("iCloud Notes", "note-3") and "unlinked" not in sketch
    assert notes["note-3"]["media_ids"] == [sketch["media_id"]]
    assert media["IMG_0001.JPG"]["media_id"] == photos["IMG_0001.JPG"]["media_id"]
    assert media["IMG_0001.JPG"]["exif_capture_time"] == "2023:11:01 09:59:58"
    assert media["IMG_0001.JPG"]["latitude"] == pytest.approx(40.5) and media["IMG_0001.JPG"][
        "longitude"
    ] == pytest.approx(-73.25)
    assert media["IMG_0002.JPG"]["unlinked"] is True
    assert {item["source_name"] for item in profile["media_index"]} == set(media)


def test_the_data_guide_and_what_stays_unread(parsed):
    result, root, profile = parsed["result"], parsed["root"], parsed["profile"]
    guide = profile["data_guide"]
    assert sorted(guide["reports"]) == ["IdMS Signons_Account", "Registrations_Account"]
    fields = guide["reports"]["Registrations_Account"]["fields"]
    assert list(fields) == ["A:serial number", "B:imei number"]
    assert fields["B:imei number"] == {"header": "imei number", "position": "B", "description": "The device's IMEI."}
    reasons = unread_reasons(result)
    # A backed-up mail message only tells that the message's content was synced; its text is not read.
    message = a.file_id(*a.MAIL_MESSAGE)
    assert reasons == {
        path_of(root, f"Account/{a.DSID}_Unknown_Report.xlsx"): "no parser reads this file",
        path_of(root, f"Contacts/{a.DSID}_Contacts.vcf"): "no parser reads this file",
        path_of(root, f"Backup/{a.DSID}_Backup/{a.UDID}/{message[:2]}/{message}"): "no parser reads this file",
    }
    assert path_of(root, f"LOG/{a.DSID}_IDS_QueryLogs.xlsx.gpg") in result["parsed_inputs"]


BACKUP_FIELDS = ("apple_backup_devices", "apple_backup_snapshots", "apple_backup_apps", "devices")


def test_a_zipped_production_reads_its_backup_property_lists_as_the_folder_does(parsed, tmp_path):
    archive = tmp_path / "apple.zip"
    archive.write_bytes(a.production_archive())
    run = run_bridge([archive, *PARSE_FLAGS, PASSWORD_FLAG], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    # Info.plist names the device and Manifest.plist its apps.
    assert profile["apple_backup_devices"][0]["device_name"] == "Jamie's iPhone"
    assert [app["app"] for app in profile["apple_backup_apps"]] == ["com.example.chat", "com.example.maps"]
    assert {field: profile[field] for field in BACKUP_FIELDS} == {
        field: parsed["profile"][field] for field in BACKUP_FIELDS
    }
    assert run.result["warnings"] == parsed["result"]["warnings"] == []


def test_damaged_members_of_a_decrypted_archive_cost_those_members_only(tmp_path):
    encrypted_report = f"LOG/{a.DSID}_IDS_QueryLogs.xlsx.gpg"
    workbook = f"LOG/{a.DSID}_iCloudLogs.xlsx"
    archive = tmp_path / f"{a.PRODUCTION}.zip.gpg"
    archive.write_bytes(a.gpg_encrypt(a.production_archive(bad_crc=[encrypted_report, workbook])))
    run = run_bridge([archive, *PARSE_FLAGS, PASSWORD_FLAG], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert run.result["ok"] is True and "Traceback" not in run.stderr
    (profile,) = run.result["profiles"]
    reasons = unread_reasons(run.result)
    for name in (encrypted_report, workbook):
        member = f"{archive}!{a.PRODUCTION}/{name}"
        assert "Bad CRC-32" in reasons[member], reasons
    assert profile["apple_ids"] == [a.APPLE_ID] and profile["apple_backup_devices"]
    assert profile["communication_message_store"]["count"] == len(a.MESSAGES)


def test_the_encrypted_report_needs_the_password(tmp_path):
    root = a.build_production(tmp_path)
    encrypted = path_of(root, f"LOG/{a.DSID}_IDS_QueryLogs.xlsx.gpg")
    for flags, wrong in (([], False), (["--zip-password=not it"], True)):
        run = run_bridge([root, *PARSE_FLAGS, *flags], store_dir=tmp_path / "run")
        result = run.result
        assert run.code == 0 and result["ok"] is False and result["requires_password"] is True
        assert result["password_required_files"] == [encrypted]
        assert result["password_required_provider"] == "apple"
        assert ("does not open" in result["error"]) == wrong
        assert a.PASSWORD not in run.stdout + run.stderr
    skipped = run_bridge([root, *PARSE_FLAGS, "--skip-encrypted"], store_dir=tmp_path / "run").result
    assert skipped["ok"] is True and unread_reasons(skipped)[encrypted] == "password-protected; skipped"


def test_an_attachment_name_two_files_share_is_only_a_possible_match(tmp_path):
    folder = tmp_path / "apple" / "Production" / "Messagesinicloud"
    for part in ("a", "b"):
        (folder / part).mkdir(parents=True)
        picture = a.jpeg_with_position(1.0, 2.0, "2024:01:01 00:00:00") + part.encode()
        (folder / part / "IMG_1001.JPG").write_bytes(picture)
    (folder / f"{a.DSID}_MessagesInICloud.xlsx").write_bytes(a.messages_in_icloud())
    result = run_bridge([tmp_path / "apple", *PARSE_FLAGS], store_dir=tmp_path / "run").result
    (profile,) = result["profiles"]
    associations = rows(profile["media_store"], "SELECT confidence FROM media_associations")
    assert associations == [("possible match",), ("possible match",)]
    assert profile["media_store"]["count"] == 2
    media_ids = {row[0] for row in rows(profile["media_store"], "SELECT media_id FROM media_items")}
    matches = [
        json.loads(row[0])
        for row in rows(
            profile["communication_message_store"], "SELECT json_extract(payload, '$.possible_matches') FROM messages"
        )
        if row[0]
    ]
    assert [(entry["name"], set(entry["media_ids"])) for match in matches for entry in match] == [
        ("IMG_1001.JPG", media_ids)
    ]


def test_a_damaged_backup_database_is_one_unread_file(tmp_path):
    backup = tmp_path / "apple" / f"{a.DSID}_Backup" / a.UDID
    for name, data in a.backup_files(calendar=b"SQLite format 3\x00" + b"\x07" * 4000).items():
        (backup / name).parent.mkdir(parents=True, exist_ok=True)
        (backup / name).write_bytes(data)
    calendar_id = a.file_id("HomeDomain", "Library/Calendar/Calendar.sqlitedb")
    result = run_bridge([tmp_path / "apple", *PARSE_FLAGS], store_dir=tmp_path / "run").result
    assert result["ok"] is True
    (profile,) = result["profiles"]
    reason = unread_reasons(result)[str(backup / calendar_id[:2] / calendar_id)]
    assert reason.startswith("cannot be read as HomeDomain/Library/Calendar/Calendar.sqlitedb")
    scan = {row["kind"]: row for row in payloads(profile["apple_backup_scan_store"])}
    assert scan["Calendar events"]["status"].startswith("could not be read")
    assert profile["apple_backup_devices"][0]["serial_number"] == a.SERIAL


def test_a_backup_database_cannot_run_its_own_schema_code(tmp_path):
    """A view or trigger of the return's database is never run: only the named
    table is read, from a copy, with untrusted schema objects refused."""
    calendar = a.calendar_db()
    scratch = tmp_path / "calendar.sqlite"
    scratch.write_bytes(calendar)
    with sqlite3.connect(scratch) as db:
        db.execute("DROP TABLE Calendar")
        db.execute("CREATE VIEW Calendar AS SELECT 1 AS ROWID, load_extension('/nonexistent') AS title")
    db.close()
    backup = tmp_path / "apple" / f"{a.DSID}_Backup" / a.UDID
    for name, data in a.backup_files(calendar=scratch.read_bytes()).items():
        (backup / name).parent.mkdir(parents=True, exist_ok=True)
        (backup / name).write_bytes(data)
    before = scratch.read_bytes()
    result = run_bridge([tmp_path / "apple", *PARSE_FLAGS], store_dir=tmp_path / "run").result
    (profile,) = result["profiles"]
    scan = {row["kind"]: row for row in payloads(profile["apple_backup_scan_store"])}
    assert scan["Calendar events"]["status"].startswith("could not be read")
    calendar_id = a.file_id("HomeDomain", "Library/Calendar/Calendar.sqlitedb")
    assert (backup / calendar_id[:2] / calendar_id).read_bytes() == before


def test_a_device_database_that_fails_costs_only_itself(tmp_path):
    """A damaged interaction graph and a notes store whose table is a view are
    two unread files; the other databases of the backup are read whole."""
    scratch = tmp_path / "notes.sqlite"
    scratch.write_bytes(a.notes_db())
    with sqlite3.connect(scratch) as db:
        db.execute("ALTER TABLE ZICCLOUDSYNCINGOBJECT RENAME TO hidden")
        db.execute("CREATE VIEW ZICCLOUDSYNCINGOBJECT AS SELECT * FROM hidden")
    db.close()
    backup = tmp_path / "apple" / f"{a.DSID}_Backup" / a.UDID
    files = a.backup_files(
        **{"interactionC.db": b"SQLite format 3\x00" + b"\x07" * 4000, "NoteStore.sqlite": scratch.read_bytes()}
    )
    for name, data in files.items():
        (backup / name).parent.mkdir(parents=True, exist_ok=True)
        (backup / name).write_bytes(data)
    result = run_bridge([tmp_path / "apple", *PARSE_FLAGS], store_dir=tmp_path / "run").result
    assert result["ok"] is True
    (profile,) = result["profiles"]
    reasons = unread_reasons(result)
    for domain, path in (
        ("HomeDomain", "Library/CoreDuet/People/interactionC.db"),
        ("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"),
    ):
        stored = a.file_id(domain, path)
        assert reasons[str(backup / stored[:2] / stored)].startswith(f"cannot be read as {domain}/{path}")
    scan = {row["kind"]: (row["count"], row["status"]) for row in payloads(profile["apple_backup_scan_store"])}
    assert scan["Interactions"][1].startswith("could not be read")
    assert scan["Device notes"] == (0, "could not be read: no such table: ZICCLOUDSYNCINGOBJECT")
    assert "apple_interactions_store" not in profile and "apple_backup_notes_store" not in profile
    assert profile["apple_calendar_events_store"]["count"] == 2 and profile["apple_backup_email_store"]["count"] == 2


def test_records_tied_to_no_dsid_are_the_unknown_profile(tmp_path):
    folder = tmp_path / "apple" / "Production" / "LOG"
    folder.mkdir(parents=True)
    (folder / f"{a.DSID}_iCloudLogs.xlsx").write_bytes(a.icloud_logs())
    loose = tmp_path / "apple" / "Production" / "Backup" / "loose"
    for name, data in a.backup_files().items():
        (loose / name).parent.mkdir(parents=True, exist_ok=True)
        (loose / name).write_bytes(data)
    result = run_bridge([tmp_path / "apple", *PARSE_FLAGS], store_dir=tmp_path / "run").result
    profiles = {profile["profile_id"]: profile for profile in result["profiles"]}
    assert sorted(profiles) == [a.DSID, "unknown"]
    assert profiles["unknown"]["dsids"] == [] and profiles["unknown"]["apple_calendar_events_store"]["count"] == 2
    assert "apple_calendar_events_store" not in profiles[a.DSID]


def test_openpgp_files_are_told_by_their_first_packet():
    from zarvo_backend.readers import openpgp

    message = a.gpg_encrypt(b"hello")
    cases = [
        (message, True),
        (b"-----BEGIN PGP MESSAGE-----\n", True),
        (b"PK\x03\x04", False),
        (b"", False),
        (b"\x85\x01", False),
    ]  # tag 1: a public-key session packet, which no password opens
    assert [openpgp.looks_encrypted(head) for head, _want in cases] == [want for _head, want in cases]


def test_a_production_folder_parsed_itself_is_one_return(tmp_path):
    """Its category folders are parts of one production: one profile per DSID."""
    production = a.build_production(tmp_path) / a.PRODUCTION
    result = run_bridge([production, *PARSE_FLAGS, PASSWORD_FLAG], store_dir=tmp_path / "run").result
    assert [profile["profile_id"] for profile in result["profiles"]] == [a.DSID]
    (profile,) = result["profiles"]
    assert profile["apple_ids"] == [a.APPLE_ID] and profile["devices"][0]["serial_number"] == a.SERIAL


@pytest.mark.parametrize(
    "name, header, row, field, want",
    [
        (
            "FaceTime_Logs.csv",
            ["Timestamp (UTC)", "From", "To", "IP Address", "Hardware"],
            ["2024-02-01 10:00:00", a.APPLE_ID, "+15550100009", "198.51.100.40", "iPhone15,2"],
            "apple_facetime_logs",
            {
                "time": "2024-02-01T10:00:00Z",
                "source_handle": a.APPLE_ID,
                "recipient_handle": "+15550100009",
                "ip": "198.51.100.40",
                "hardware": "iPhone15,2",
            },
        ),
        (
            "iCloud_Mail_Logs.csv",
            ["Date (UTC)", "Type", "Sender", "Recipient", "IP Address"],
            ["2024-02-02 10:00:00", "send", a.APPLE_ID, "pat@example.org", "198.51.100.41"],
            "apple_mail_logs",
            {"time": "2024-02-02T10:00:00Z", "type": "send", "sender": a.APPLE_ID, "recipient": "pat@example.org"},
        ),
        (
            "iCloud_Drive.csv",
            ["Name", "Type", "Size", "Created", "Modified"],
            ["report.pdf", "file", "1024", "2024-02-03T10:00:00Z", "2024-02-04T10:00:00Z"],
            "apple_drive",
            {"name": "report.pdf", "record_type": "file", "size": "1024", "modified": "2024-02-04T10:00:00Z"},
        ),
        (
            "iCloud_Reminders.csv",
            ["Title", "List", "Created", "Place", "Latitude", "Longitude"],
            ["Buy milk", "Home", "2024-02-05T10:00:00Z", "Corner shop", "40.1", "-73.9"],
            "apple_reminders",
            {"title": "Buy milk", "list": "Home", "place": "Corner shop", "latitude": "40.1"},
        ),
    ],
)
def test_the_other_reports_fill_their_groups(tmp_path, name, header, row, field, want):
    folder = tmp_path / "apple" / "Production" / "Content"
    folder.mkdir(parents=True)
    (folder / f"{a.DSID}_{name}").write_bytes(a.delimited([header, row]))
    result = run_bridge([tmp_path / "apple", *PARSE_FLAGS], store_dir=tmp_path / "run").result
    (profile,) = result["profiles"]
    (record,) = profile[field]
    assert {key: record[key] for key in want} == want
    if field == "apple_reminders":
        (location,) = profile["location_records"]
        assert (location["label"], location["latitude"], location["longitude"]) == ("Buy milk", 40.1, -73.9)
    if "ip" in want:
        assert rows(profile["ip_log_store"], "SELECT ip FROM ip_logs") == [(want["ip"],)]
