"""A WhatsApp return parsed through the back end's command line: the records
page's address book, groups, web, push and device sections, and two chat
exports in two phone locales, one joined to the account of its owner's number."""

import json
import sqlite3

import pytest

import whatsapp_return as w
from conftest import PARSE_FLAGS, run_bridge
from zarvo_backend.parsers.meta.chat_export import DAY_FIRST_GUESS, MONTH_FIRST_GUESS, date_order, read_messages
from zarvo_backend.inputs import Entry

NO_ZONE = "no time zone is stated; the time is kept as written"


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("whatsapp")
    root = w.build_return(folder)
    run = run_bridge([root, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    result = run.result
    assert result["ok"] is True, result.get("error")
    profiles = {profile["profile_id"]: profile for profile in result["profiles"]}
    return {"result": result, "root": root, "profiles": profiles}


def messages(profile, thread):
    with sqlite3.connect(profile["communication_message_store"]["path"]) as connection:
        return [
            json.loads(payload)
            for (payload,) in connection.execute(
                "SELECT payload FROM messages WHERE thread_id = ? ORDER BY row_id", (thread,)
            )
        ]


def test_each_whatsapp_entry_names_its_store_as_every_provider_but_meta_does(parsed):
    for profile in parsed["profiles"].values():
        assert profile["provider"] == "whatsapp" and "meta_message_store" not in profile
        assert profile["communication_message_store"]["count"] == len(
            messages(profile, next(iter(m["thread_id"] for m in profile["communication_messages"])))
        )


def test_the_address_book_is_one_contact_per_number_with_both_lists_as_labels(parsed):
    book = parsed["profiles"][w.TARGET]["mobile_address_book"]
    got = {
        contact["id"]: ([phone["label"] for phone in contact["phones"]], contact["raw_fields"]["as_written"])
        for contact in book
    }
    assert got == {
        "+15550100003": (["Symmetric contact", "Asymmetric contact"], ["+1 (555) 010-0003", "555-010-0003"]),
        "+15550100004": (["Symmetric contact"], ["15550100004"]),
        "+15550100005": (["Asymmetric contact"], ["+15550100005"]),
    }
    assert {contact["source_app"] for contact in book} == {"WhatsApp"}


def test_groups_are_threads_with_their_members_and_a_row_with_creation_and_subject(parsed):
    profile = parsed["profiles"][w.TARGET]
    with sqlite3.connect(profile["communication_message_store"]["path"]) as connection:
        threads = {
            row[0]: row[1:]
            for row in connection.execute(
                "SELECT thread_id, label, member_count, members FROM threads WHERE thread_id LIKE 'WhatsApp:group:%'"
            )
        }
    owned = threads[f"WhatsApp:group:{w.GROUP_ID}"]
    assert owned[:2] == ("Weekend plans", 3)
    assert [m["identifier"] for m in json.loads(owned[2])] == ["+15550100002", "+15550100003", "+15550100004"]
    # A group listed by its size alone keeps that size.
    assert threads["WhatsApp:group:120363000000000002@g.us"] == ("Neighbourhood", 40, "[]")
    assert [(g["kind"], g["subject"], g["creation"]) for g in profile["whatsapp_groups"]] == [
        ("Owned Groups", "Weekend plans", "2023-06-01T10:00:00Z"),
        ("Participating Groups", "Neighbourhood", "2022-01-01T08:00:00Z"),
    ]


def test_web_and_push_rows_are_devices_with_their_push_tokens(parsed):
    devices = parsed["profiles"][w.TARGET]["devices"]
    kinds = [(d.get("device_type"), d.get("push_token"), d.get("platform")) for d in devices]
    assert kinds[:2] == [("WhatsApp Web", None, "web"), ("Push", "pushtoken-abc123", "apns")]
    assert devices[2]["device_model"] == "iPhone15,2"


def test_the_owner_s_export_joins_the_account_in_day_month_order(parsed):
    profile = parsed["profiles"][w.TARGET]
    rows = messages(profile, "WhatsApp:export:Alex")
    got = [(m["author"], m["sent"], m["sent_raw"], m["body"], m.get("direction"), m["content_missing"]) for m in rows]
    assert got == [
        (
            "Alex",
            "2024-01-25 14:05:09",
            "25/01/2024, 14:05:09",
            "Messages and calls are end-to-end encrypted.",
            "incoming",
            False,
        ),
        (
            w.OWN_AUTHOR,
            "2024-01-25 14:05:09",
            "25/01/2024, 14:05:09",
            "see you at six\nand bring the keys",
            "outgoing",
            False,
        ),
        ("Alex", "2024-01-25 14:06:00", "25/01/2024, 14:06:00", "", "incoming", False),
        ("Alex", "2024-01-02 09:00:00", "02/01/2024, 09:00:00", "happy new year", "incoming", False),
    ]
    assert {tuple(m["timestamp_issues"]) for m in rows} == {(NO_ZONE,)}
    (media,) = rows[2]["media"]
    assert media["source_name"] == w.PHOTO
    with sqlite3.connect(profile["media_store"]["path"]) as connection:
        linked = connection.execute("SELECT message_id FROM media_associations").fetchall()
    assert linked == [(rows[2]["message_id"],)]


def test_an_export_of_someone_else_is_its_own_profile_in_month_day_order(parsed):
    name = f"{w.OTHER_FOLDER}/_chat.txt"
    profile = parsed["profiles"][name]
    rows = messages(profile, "WhatsApp:export:Sam")
    assert [(m["author"], m["sent"], m["body"], m["content_missing"]) for m in rows] == [
        ("Sam", "2024-01-26 09:15:00", "morning", False),
        ("Riley", "2024-01-26 21:16:00", "", True),
        ("Sam", "2024-01-27 00:01:00", "late one", False),
    ]
    assert rows[1]["missing_media"] == ["IMG-20240126-WA0001.jpg"]


def _entry(tmp_path, lines):
    path = tmp_path / "_chat.txt"
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")
    return Entry(name="_chat.txt", size=path.stat().st_size, local_path=str(path), _opener=lambda: open(path, "rb"))


@pytest.mark.parametrize(
    "lines, order, issue",
    [
        # The line that tells comes last: the order is the whole file's.
        (["01/02/2024, 10:00 - A: x", "13/02/2024, 10:00 - A: y"], "dmy", ""),
        (["01/02/2024, 10:00 - A: x", "02/13/2024, 10:00 - A: y"], "mdy", ""),
        (["01/02/2024, 10:00 - A: x"], "mdy", MONTH_FIRST_GUESS),
        (["[01.02.24, 10:00:00] A: x"], "dmy", DAY_FIRST_GUESS),
        (["[2024-02-01, 10:00:00] A: x"], "ymd", ""),
    ],
)
def test_the_date_order_comes_from_the_whole_export(tmp_path, lines, order, issue):
    entry = _entry(tmp_path, lines)
    assert date_order(entry) == (order, issue)
    first = next(read_messages(entry))
    assert first["sent"] == ("2024-01-02 10:00:00" if order == "mdy" else "2024-02-01 10:00:00")
    assert first["timestamp_issues"] == [NO_ZONE] + ([issue] if issue else [])


def test_an_export_zipped_with_its_media_links_them_inside_the_archive(tmp_path):
    from meta_return import zip_bytes

    archive = tmp_path / "WhatsApp Chat - Alex.zip"
    archive.write_bytes(zip_bytes({"_chat.txt": "\n".join(w.OWNED_LINES).encode("utf-8"), w.PHOTO: w.JPEG}))
    run = run_bridge([archive, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    assert profile["profile_id"] == "_chat.txt" and run.result["unread_files"] == []
    (linked,) = [m for m in messages(profile, "WhatsApp:export:_chat.txt") if m.get("media")]
    assert linked["media"][0]["archive_member"] == w.PHOTO and linked["content_missing"] is False
