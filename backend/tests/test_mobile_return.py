"""A phone extraction (a ".ufdr" ZIP with its report.xml and the phone's
files) parsed through the back end's command line, checked in its result and
in the stores it wrote; and the report reader alone on hostile XML."""

import base64
import io
import json
import sqlite3
import zipfile

import pytest

import ufdr_return as u
from conftest import PARSE_FLAGS, assert_built_as_one_process, run_bridge, run_with_workers
from zarvo_backend.parsers.mobile.report import read_report


def parse(folder, *flags):
    production = u.build_production(folder)
    run = run_bridge([production, *PARSE_FLAGS, *flags], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    return {"result": run.result, "profile": profile, "production": production}


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    return parse(tmp_path_factory.mktemp("ufdr"))


@pytest.fixture(scope="module")
def chats_and_calls(tmp_path_factory):
    return parse(tmp_path_factory.mktemp("ufdr-some"), "--mobile-categories=InstantMessage,Call")


@pytest.mark.parametrize("job_items, crash", [(1, ""), (3, ""), (1, "'sms-2'")])
def test_messages_built_by_workers_are_what_one_process_reads(parsed, tmp_path, job_items, crash):
    stores = tmp_path / "stores"
    built = run_with_workers(
        parsed["production"],
        stores,
        job_items,
        "zarvo_backend.parsers.mobile.extraction:build_messages" if crash else "",
        crash,
    )
    assert_built_as_one_process(built, parsed["result"], stores, parsed["production"].parent / "run", crash)


def rows(descriptor, sql, params=()):
    with sqlite3.connect(descriptor["path"]) as connection:
        return connection.execute(sql, params).fetchall()


def test_the_device_and_its_identifiers_come_from_device_info(parsed):
    result, profile = parsed["result"], parsed["profile"]
    assert result["ok"] is True and result["detected_provider"] == "mobile_device"
    assert result["unread_files"] == [] and result["warnings"] == []
    assert profile["provider"] == "mobile_device" and profile["key"] == f"mobile_device:{u.UNIQUE_ID}"
    assert profile["display_name"] == u.DEVICE_NAME and profile["device_names"] == [u.DEVICE_NAME]
    assert profile["mobile_device_ids"] == [u.UNIQUE_ID, u.IMEI, u.SERIAL]
    assert {(row["type"], row["value"]) for row in profile["identifiers"]} == {
        ("device_id", u.UNIQUE_ID),
        ("imei", u.IMEI),
        ("serial", u.SERIAL),
        ("phone", u.OWNER_PHONE),
    }
    assert profile["devices"][0]["model"] == "Example Phone 12"
    # The owner's accounts add their e-mails and usernames.
    assert profile["emails"] == ["alice@example.com"] and profile["usernames"] == ["alice_wa"]
    assert profile["phones"] == [u.OWNER_PHONE]
    assert profile["mobile_device_extraction"]["namespace"] == u.NAMESPACE


def test_chats_texts_and_calls_share_one_store_by_app_with_their_direction(parsed):
    store = parsed["profile"]["communication_message_store"]
    stored = {
        row[0]: row[1:]
        for row in rows(
            store,
            "SELECT message_id, app, thread_id, direction, artifact_type, sent, json_extract(payload, '$.body'),"
            " json_extract(payload, '$.deleted') FROM messages",
        )
    }
    assert stored["mobile:im-1"] == (
        "WhatsApp",
        u.WHATSAPP_CHAT,
        "outgoing",
        "message",
        "2024-03-01T10:00:00Z",
        "hi bob",
        "Intact",
    )
    # A time with an offset is kept in UTC; a character XML does not allow is replaced, not fatal.
    assert stored["mobile:im-2"][2:6] == (
        "incoming",
        "message",
        "2024-03-01T15:01:00Z",
        u.ODD_BODY.replace("\x01", "\ufffd"),
    )
    # A deleted message is kept and marked.
    assert stored["mobile:im-3"][-1] == "Deleted"
    # A time that cannot be read is kept as written.
    assert stored["mobile:im-4"][:2] == ("GroupMe", u.GROUPME_CHAT) and stored["mobile:im-4"][4] == u.CUT_TIME
    assert stored["mobile:sms-1"][:4] == ("SMS", f"SMS:{u.FRIEND_PHONE}", "incoming", "message")
    assert stored["mobile:sms-2"][:4] == ("SMS", f"SMS:{u.FRIEND_PHONE}", "outgoing", "message")
    assert stored["mobile:call-1"][:4] == ("Phone", f"Phone:{u.FRIEND_PHONE}", "outgoing", "call")
    assert stored["mobile:call-2"][:4] == ("WhatsApp", f"WhatsApp:{u.FRIEND_PHONE}", "incoming", "call")
    # A message that names no other party goes to its app's thread of unknown parties.
    assert stored["mobile:sms-3"][:3] == ("SMS", "SMS:unknown party", "outgoing")
    assert rows(
        store,
        "SELECT json_extract(payload, '$.duration'), json_extract(payload, '$.decoding_confidence')"
        " FROM messages WHERE message_id = 'mobile:call-1'",
    ) == [("00:02:05", "High")]
    members = json.loads(rows(store, "SELECT members FROM threads WHERE thread_id = ?", (u.WHATSAPP_CHAT,))[0][0])
    assert [member["identifier"] for member in members] == [u.OWNER_PHONE, u.FRIEND_PHONE]


def test_the_address_book_keeps_each_entry_with_where_it_came_from(parsed):
    (contact,) = parsed["profile"]["mobile_address_book"]
    assert contact["display_name"] == "Bob Example" and contact["organization"] == "Example Co"
    assert contact["modified"] == "2024-01-05T12:00:00Z" and contact["source_db"] == "Phone"
    assert contact["phones"] == [
        {
            "label": "Mobile",
            "value": u.FRIEND_PHONE,
            "source_db": "Phone",
            "source_table": "Contact",
            "source_column": "Entries",
            "source_row_id": "contact-1",
        }
    ]
    assert [row["value"] for row in contact["emails"]] == ["bob@example.com"]
    assert [row["value"] for row in contact["user_ids"]] == [u.WHATSAPP_CHAT]
    # The picture the report points the contact's photo to, made small.
    from PIL import Image

    prefix = "data:image/jpeg;base64,"
    assert contact["thumbnail_data_url"].startswith(prefix)
    with Image.open(io.BytesIO(base64.b64decode(contact["thumbnail_data_url"][len(prefix) :]))) as thumbnail:
        assert thumbnail.format == "JPEG" and thumbnail.size == (96, 64)


def test_locations_are_rated_and_kept_without_coordinates(parsed):
    records = {row["source_row_id"]: row for row in parsed["profile"]["location_records"]}
    assert (records["loc-1"]["rating"], records["loc-1"]["latitude"]) == ("Most Reliable", "40.7128")
    assert records["loc-2"]["rating"] == "Poor" and records["loc-2"]["label"] == "Airport"
    assert (records["loc-3"]["latitude"], records["loc-3"]["rating"]) == ("", "Reasonable")
    assert all(row["rating_explanation"] and row["source_table"] == "Location" for row in records.values())


def test_phone_records_go_to_their_group_s_store_and_other_kinds_keep_every_field(parsed):
    profile = parsed["profile"]
    web = profile["ufdr_web_history_store"]
    assert web["field"] == "ufdr_web_history" and web["count"] == 2
    payloads = [json.loads(text) for (text,) in rows(web, "SELECT payload FROM records ORDER BY sort_key")]
    assert [(row["url"], row["app"], row["time"], row["visit_count"]) for row in payloads] == [
        ("https://example.org/a", "Safari", "2024-03-05T11:00:00Z", "3"),
        ("https://example.org/b", "Chrome", "2024-03-05T12:00:00Z", ""),
    ]
    (note,) = profile["ufdr_notes"]
    assert (note["deleted"], note["decoding_confidence"], note["note_text"]) == ("Deleted", "Medium", "meet at 6")
    (other,) = profile["ufdr_other_records"]
    assert other["record_type"] == "WirelessNetwork" and other["details"]["SSID"] == "HomeNet"


def test_coverage_counts_what_the_report_holds(parsed):
    coverage = parsed["profile"]["mobile_device_extraction"]["coverage"]
    assert coverage["not_requested"] == {} and coverage["other_record_types"] == {"WirelessNetwork": 1}
    assert coverage["tagged_files"] == 2 and coverage["locations_without_coordinates"] == 1
    assert coverage["records_decoded"] == 21 and coverage["media_requested"] is True


def test_e_mails_go_to_an_e_mail_store_with_their_attachments_files(parsed):
    result, profile = parsed["result"], parsed["profile"]
    (group,) = result["email_evidence_groups"]
    assert group["provider"] == "mobile_device" and group["email_evidence_store"]["count"] == 1
    assert group["email_evidence_store"]["mobile_device_ids"] == profile["mobile_device_ids"]
    (email,) = group["email_evidence"]
    assert (email["from"], email["to"], email["subject"], email["date_utc"]) == (
        "Bob <bob@example.com>",
        "Alice <alice@example.com>",
        "Lease",
        "2024-03-08T15:00:00Z",
    )
    assert email["content_text"] == "Signed copy attached" and email["has_html_body"] is True
    assert email["domains"] == ["example.com"] and email["labels"] == ["Inbox"]
    (media_id,) = [row[0] for row in rows(profile["media_store"], "SELECT media_id FROM media_items")]
    assert [(item["name"], item.get("media_id")) for item in email["attachments"]] == [
        ("photo.jpg", media_id),
        ("lease.pdf", None),
    ]
    assert profile["mobile_device_extraction"]["coverage"]["email_attachments_no_file"] == 1
    assert rows(group["email_evidence_store"], "SELECT count(*) FROM email_bodies") == [(1,)]
    assert "ufdr_other_records_store" not in profile or all(
        row[0] != "Email"
        for row in rows(
            profile["ufdr_other_records_store"], "SELECT json_extract(payload, '$.record_type') FROM records"
        )
    )


def test_the_phone_s_files_are_listed_and_a_nested_zip_stays_closed(parsed):
    profile = parsed["profile"]
    (item,) = rows(profile["media_store"], "SELECT payload FROM media_items")
    item = json.loads(item[0])
    assert item["archive_member"] == u.PHOTO and item["archive_source"] == str(parsed["production"])
    assert item["kind"] == "image" and item["created"] == "2024-02-01T10:00:00Z"
    assert item["collection"] == "Pictures" and item["exif_capture_time"] == "2024:02:01 09:59:00"
    assert (item["latitude"], item["longitude"]) == (pytest.approx(40.75), pytest.approx(-73.5))
    # The chat's attachment names the picture: by its name alone, a possible match.
    assert rows(profile["media_store"], "SELECT media_id, message_id, confidence FROM media_associations") == [
        (item["media_id"], "mobile:im-1", "possible match")
    ]
    (matches,) = rows(
        profile["communication_message_store"],
        "SELECT json_extract(payload, '$.possible_matches') FROM messages WHERE message_id = 'mobile:im-1'",
    )[0]
    assert json.loads(matches) == [{"name": u.PHOTO.rsplit("/", 1)[-1], "media_ids": [item["media_id"]]}]
    coverage = profile["mobile_device_extraction"]["coverage"]
    assert (coverage["attachments_possible_matches"], coverage["attachments_not_extracted"]) == (1, 0)
    assert coverage["media_collections"] == {"Pictures": 1} and coverage["files_not_shown"] == {"Archives": 1}
    # The phone's nested ZIP is one of its files, not an archive opened into the parse.
    assert not any("inner.txt" in path for path in parsed["result"]["parsed_inputs"])
    assert parsed["result"]["unread_files"] == []


def test_asked_for_categories_are_read_and_the_others_counted(chats_and_calls):
    profile = chats_and_calls["profile"]
    kinds = {
        row[0]
        for row in rows(
            profile["communication_message_store"],
            "SELECT model FROM (SELECT json_extract(payload, '$.model_type') AS model FROM messages)",
        )
    }
    assert kinds == {"InstantMessage", "Call"}
    coverage = profile["mobile_device_extraction"]["coverage"]
    assert coverage["not_requested"] == {
        "Contact": 1,
        "Email": 1,
        "Location": 3,
        "Note": 1,
        "SMS": 3,
        "UserAccount": 1,
        "VisitedPage": 2,
        "WirelessNetwork": 1,
    }
    assert (coverage["media_requested"], coverage["media_left_out"], coverage["media_collections"]) == (False, {}, {})
    assert profile["mobile_address_book"] == [] and "ufdr_web_history_store" not in profile
    # The device is named whatever was asked for.
    assert profile["device_names"] == [u.DEVICE_NAME]


def test_attachments_link_by_the_report_s_file_id_then_by_id_and_name(tmp_path):
    """The file the report points an attachment to is linked whatever its name;
    a picture of the attachment's name whose path holds its id is linked; a share,
    a bare link and an attachment the extraction lacks are each counted by why."""
    folder = tmp_path / "extracted"
    pictures = {
        "files/Image/IMG_0002.jpg": "f-target",
        "files/Att/AB12CD34EF/IMG_0003.jpg": "f-id",
        "files/Other/IMG_0003.jpg": "f-other",
        "files/Bundle/icon.png": "f-icon",
    }
    phone = {
        "f-target": "/private/var/mobile/Media/DCIM/IMG_0002.jpg",
        "f-id": "/private/var/mobile/Library/SMS/Attachments/AB12CD34EF/IMG_0003.jpg",
        "f-other": "/private/var/mobile/Media/DCIM/IMG_0003.jpg",
        "f-icon": "/private/var/containers/Bundle/Application/X/Chat.app/icon.png",
    }
    files = ""
    for local, file_id in pictures.items():
        (folder / local).parent.mkdir(parents=True, exist_ok=True)
        (folder / local).write_bytes(u.jpeg_with_position(1.0, 2.0, "2024:01:01 00:00:00"))
        files += u.tagged_file(file_id, phone[file_id], local, 100)
    files += u.tagged_file("f-lost", "/private/var/mobile/Media/DCIM/IMG_0009.jpg", "", 100)
    files += u.tagged_file("f-doc", "/private/var/mobile/Documents/lease.pdf", "", 100)
    attachments = u.multi_model(
        "Attachments",
        u.attachment("a-1", u.field("Filename", "photo.jpg"), targets=("f-target",)),
        u.attachment("a-2", u.field("Filename", "IMG_0003.jpg"), u.field("Identifier", "AB12CD34EF")),
        u.attachment("a-3", u.field("URL", "https://example.org/shared")),
        u.attachment("a-4", u.field("Filename", "Bob.vcf"), u.field("ContentType", "text/vcard")),
        u.attachment("a-5", u.field("Filename", "lost.jpg")),
    )
    message = u.model(
        "InstantMessage",
        "im-9",
        u.field("Source", "WhatsApp"),
        u.field("TimeStamp", "2024-03-01T10:00:00+00:00", "TimeStamp"),
        u.field("Body", "look"),
        u.model_field("From", u.party(u.FRIEND_PHONE, "Bob")),
        attachments,
    )
    (folder / "report.xml").write_text(u.report_xml(models=[u.model_type("InstantMessage", message)], files=files))
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    names = {
        json.loads(payload)["phone_path"]: media_id
        for media_id, payload in rows(profile["media_store"], "SELECT media_id, payload FROM media_items")
    }
    assert set(names) == {phone["f-target"], phone["f-id"], phone["f-other"]}
    linked = rows(
        profile["media_store"],
        "SELECT media_id, confidence, json_extract(payload, '$.match') FROM media_associations ORDER BY media_id",
    )
    assert sorted(linked) == sorted(
        [(names[phone["f-target"]], "linked", "file id"), (names[phone["f-id"]], "linked", "attachment id and name")]
    )
    coverage = profile["mobile_device_extraction"]["coverage"]
    assert {
        key: coverage[key]
        for key in (
            "attachments_found_by_id_and_name",
            "attachments_shared_items",
            "attachments_link_only",
            "attachments_link_only_by_app",
            "attachments_not_extracted_by_app",
            "attachments_possible_matches",
            "media_left_out",
            "media_collections",
            "files_not_shown",
        )
    } == {
        "attachments_found_by_id_and_name": 1,
        "attachments_shared_items": 1,
        "attachments_link_only": 1,
        "attachments_link_only_by_app": {"WhatsApp": 1},
        "attachments_not_extracted_by_app": {"WhatsApp": 1},
        "attachments_possible_matches": 0,
        "media_left_out": {"app_resource": 1, "not_extracted": 1},
        "media_collections": {"Pictures": 3},
        "files_not_shown": {"Documents": 1},
    }


def parts_of(text: bytes):
    return list(read_report(io.BytesIO(text)))


@pytest.mark.parametrize("case", ["internal entity chain", "external entity"])
def test_entities_are_never_expanded(tmp_path, case):
    secret = tmp_path / "secret.txt"
    secret.write_text("do not read me")
    if case == "internal entity chain":
        doctype = '<!DOCTYPE project [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>'
        body = "&b;"
    else:
        doctype = f'<!DOCTYPE project [<!ENTITY x SYSTEM "file://{secret}">]>'
        body = "&x;"
    text = (
        f'<?xml version="1.0"?>{doctype}<project xmlns="{u.NAMESPACE}"><decodedData><modelType type="Note">'
        f'<model type="Note" id="n"><field name="Body"><value>{body}</value></field></model>'
        f"</modelType></decodedData></project>"
    ).encode()
    (model,) = [value for part, value in parts_of(text) if part == "model"]
    # The reference stays as written.
    assert model.text("Body") == body


def test_control_characters_as_references_are_replaced_across_chunks():
    body = "a&#x1;b&#7;c&#10;d"
    text = (
        f'<project xmlns="{u.NAMESPACE}"><decodedData><modelType type="Note"><model type="Note" id="n">'
        f'<field name="Body"><value>{body}</value></field></model></modelType></decodedData></project>'
    ).encode()

    class Trickle(io.BytesIO):
        def read(self, size=-1):  # a few bytes at a time, to cut references in two
            return super().read(5)

    (model,) = [value for part, value in read_report(Trickle(text)) if part == "model"]
    assert model.fields["Body"] == "a\ufffdb\ufffdc\nd"


@pytest.mark.parametrize(
    "body, read",
    [
        ("a\x00b\x1fc\x0bd", "a\ufffdb\ufffdc\ufffdd"),
        ("a\ufffeb\uffffc", "a\ufffdb\ufffdc"),  # the two non-characters, three bytes each in UTF-8
        ("tab\tline\nend \ufffd\uffef\u00ff", "tab\tline\nend \ufffd\uffef\u00ff"),  # allowed, however near
    ],
)
def test_characters_xml_does_not_allow_are_replaced_and_no_others(body, read):
    (model,) = [value for part, value in parts_of(_note_report(body).encode()) if part == "model"]
    assert model.fields["Body"] == read


def _note_report(body: str, declaration: str = "") -> str:
    return (
        f'{declaration}<project xmlns="{u.NAMESPACE}"><decodedData><modelType type="Note">'
        f'<model type="Note" id="n"><field name="Body"><value>{body}</value></field></model></modelType></decodedData></project>'
    )


@pytest.mark.parametrize(
    "data, body",
    [
        (_note_report("caf\u00e9 \u4e2d").encode("utf-16"), "caf\u00e9 \u4e2d"),  # with its byte-order mark
        (_note_report("caf\u00e9", '<?xml version="1.0" encoding="UTF-16"?>').encode("utf-16-le"), "caf\u00e9"),
        (
            _note_report("caf\u00e9 \x01", '<?xml version="1.0" encoding="windows-1252"?>').encode("cp1252"),
            "caf\u00e9 \ufffd",
        ),
        (_note_report("caf\u00e9", '<?xml version="1.0" encoding="utf-8"?>').encode("utf-8-sig"), "caf\u00e9"),
        # What names Latin-1 holds Windows-1252; its five undefined bytes keep their Latin-1 code points.
        (
            _note_report("\x93q\x94 \x81", '<?xml version="1.0" encoding="ISO-8859-1"?>').encode("latin-1"),
            "\u201cq\u201d \x81",
        ),
        (_note_report("a").encode().replace(b">a<", b">a\xff\xfeb<"), "a\ufffd\ufffdb"),  # bytes of no character
    ],
)
def test_reports_in_other_encodings_are_read_as_written(data, body):
    (model,) = [value for part, value in parts_of(data) if part == "model"]
    assert model.fields["Body"] == body


def test_a_report_in_an_encoding_no_codec_knows_is_refused_by_name():
    with pytest.raises(ValueError, match=r"encoding this reader does not know \(x-unheard-of\)"):
        parts_of(_note_report("a", '<?xml version="1.0" encoding="x-unheard-of"?>').encode())


def test_a_report_cut_short_keeps_the_records_before_the_cut(tmp_path):
    folder = tmp_path / "cut"
    folder.mkdir()
    text = u.report_xml().encode()
    (folder / "report.xml").write_bytes(text[: text.index(b'<modelType type="Note">')])
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    assert profile["communication_message_store"]["count"] == 9
    (warning,) = [text for text in run.result["warnings"] if "report.xml" in text]
    assert "read only in part" in warning and "record(s) before it were kept" in warning


def test_an_extracted_folder_keeps_its_nested_zip_closed(tmp_path):
    folder = tmp_path / "extracted"
    with zipfile.ZipFile(u.build_production(tmp_path / "zip")) as archive:
        archive.extractall(folder)
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert run.result["detected_provider"] == "mobile_device" and run.result["unread_files"] == []
    (item,) = run.result["profiles"][0]["media_index"]
    assert item["local_path"] == str(folder / u.PHOTO)
