"""A whole Meta return parsed through the back end's command line, checked in
its result and in the stores it wrote."""

import json
import re
import sqlite3
from pathlib import Path

import pytest

import meta_return
from conftest import PARSE_FLAGS, run_bridge, unread_reasons

ISO = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("meta")
    archive = meta_return.build_return(folder)
    stores = folder / "run"
    stores.mkdir()
    run = run_bridge([archive, *PARSE_FLAGS], store_dir=stores)
    assert run.code == 0, run.stderr
    result = run.result
    profiles = {profile["services"][0]: profile for profile in result["profiles"]}
    return {
        "run": run,
        "result": result,
        "archive": archive,
        "stores": stores,
        "instagram": profiles["Instagram"],
        "facebook": profiles["Facebook"],
    }


def query(descriptor, sql, params=()):
    with sqlite3.connect(descriptor["path"]) as connection:
        return connection.execute(sql, params).fetchall()


def payloads(descriptor, table, where="1", params=()):
    return [json.loads(row[0]) for row in query(descriptor, f"SELECT payload FROM {table} WHERE {where}", params)]


def test_result_names_what_was_and_was_not_read(parsed):
    result, archive = parsed["result"], parsed["archive"]
    assert result["ok"] is True
    assert result["detected_provider"] == "meta"
    assert result["input"] == str(archive)
    assert ISO.match(result["generated_at"])
    assert sorted(result["parsed_inputs"]) == sorted(
        [
            f"{archive}!Instagram/records.html",
            f"{archive}!Instagram/preservation-1/records.html",
            f"{archive}!Facebook.zip!Facebook/records.html",
        ]
    )
    unread = unread_reasons(result)
    assert unread[f"{archive}!Instagram/cover_letter.pdf"] == "no parser reads this file"
    assert unread[f"{archive}!Instagram/damaged.zip"].startswith("damaged ZIP archive")
    assert any("damaged.zip" in warning for warning in result["warnings"])
    assert result["requires_password"] is False and result["password_required_files"] == []


def test_progress_lines_come_first_and_carry_what_the_front_end_reads(parsed):
    run = parsed["run"]
    assert run.progress, "a parse reports progress"
    for line in run.progress:
        assert line["__event"] == "parse_progress"
        assert {"current_path", "stage", "provider", "artifact", "current", "total", "fraction"} <= line.keys()
        assert 0.0 <= line["fraction"] <= 1.0
    assert "__event" not in run.result


def test_profile_carries_the_account_facts(parsed):
    profile = parsed["instagram"]
    assert profile["provider"] == "meta" and profile["services"] == ["Instagram"]
    assert profile["profile_id"] == "17841400000000001"
    assert profile["meta_ids"] == ["17841400000000001"]
    assert profile["meta_usernames"] == ["alice.example"]
    assert profile["display_name"] == "alice.example"
    assert profile["names"] == ["Alice Example"]
    assert profile["emails"] == ["alice@example.com", "alice.alt@example.net"]
    assert profile["phones"] == ["+1 555 010 0001"]
    assert profile["registration_date"] == "2019-05-04T10:11:12Z"
    assert profile["registration_ip"] == ["203.0.113.9"]
    assert profile["date_of_birth"] == "1990-01-02"
    request = profile["meta_request"]
    assert (request["target"], request["service"], request["account_type"]) == (
        "17841400000000001",
        "Instagram",
        "Personal",
    )
    facts = profile["meta_account_facts"]
    assert facts["vanity_name"] == "alice.example" and facts["full_name"] == "Alice Example"
    assert facts["profile_picture"]["archive_member"] == "Instagram/linked_media/profile_picture_1.jpg"
    assert profile["meta_machines"][0]["cookie"] == "cookie-abc"
    assert profile["meta_machines"][0]["seen"] == ["2023-03-01T08:00:00Z", "2023-03-05T08:00:00Z"]
    assert profile["devices"][0]["model"] == "iPhone15,2"
    assert profile["meta_last_location"]["latitude"] == pytest.approx(40.7128)
    assert facts["location_services"] == "Enabled"
    # A section that says it has nothing gives no evidence row.
    assert all(row["artifact_type"] != "ncmec_reports" for row in profile.get("meta_account_evidence", []))


def test_stores_lie_in_the_folders_the_program_scans(parsed):
    stores, profile = parsed["stores"], parsed["instagram"]
    expected = {
        "meta_message_store": "message-stores",
        "ip_log_store": "ip-log-stores",
        "media_store": "media-stores",
        "meta_relationships_store": "record-stores",
        "activity_aggregates_store": "record-stores",
    }
    owner_keys = set()
    for key, folder in expected.items():
        descriptor = profile[key]
        path = Path(descriptor["path"])
        assert path.parent == stores / folder and path.suffix == ".sqlite"
        assert "-merged-" not in path.name
        (owner,) = query(descriptor, "SELECT value FROM store_meta WHERE key = 'owner_key'")[0]
        assert owner == descriptor["owner_key"]
        owner_keys.add(owner)
    assert len(owner_keys) == len(expected)


def test_message_store_rows(parsed):
    store = parsed["instagram"]["meta_message_store"]
    rows = query(
        store,
        "SELECT message_id, thread_id, platform, author, sent, sent_date, sent_sort, artifact_type,"
        " source_section, direction, content_missing FROM messages ORDER BY row_id",
    )
    assert store["count"] == len(rows) == 13
    assert len({row[0] for row in rows}) == len(rows)
    for message_id, thread_id, platform, author, sent, sent_date, sent_sort, *_ in rows:
        assert message_id and thread_id and platform == "Instagram" and author is not None
        assert ISO.match(sent) and sent_date == sent[:10]
        assert sent_sort == sent[:19], "the store is keyed as it is written"
    by_body = {}
    for payload in payloads(store, "messages"):
        by_body.setdefault(payload.get("body", ""), []).append(payload)
    hello = by_body["Hello Bob"]
    assert len(hello) == 1, "the preservation's copy of a message is the same row"
    assert hello[0]["direction"] == "outgoing"
    assert hello[0]["source_presence"] == {
        "present_in": [
            "Unified Messages (Instagram/preservation-1/records.html)",
            "Unified Messages (Instagram/records.html)",
        ],
        "missing_from": [],
    }
    deleted = by_body["a message deleted before the final production"][0]
    assert deleted["source_presence"]["missing_from"] == ["Unified Messages (Instagram/records.html)"]
    assert len(by_body["ok"]) == 2, "the same text sent twice in one second is two messages"
    photo = by_body["Hi! photo attached"][0]
    assert photo["direction"] == "incoming"
    assert photo["media"][0]["archive_member"] == "Instagram/linked_media/photo_1.jpg"
    assert photo["participants"] == [meta_return.OWNER, meta_return.FRIEND]
    assert by_body[""][0]["share_url"] == "https://www.instagram.com/p/abc/"
    empty = [payload for payload in by_body[""] if "share" not in payload][0]
    assert empty["content_missing"] is True
    assert store["content_missing_count"] == 1
    comment = by_body["Nice shot"][0]
    assert (comment["artifact_type"], comment["category"], comment["thread_id"]) == (
        "comment",
        "Comments",
        "Instagram:comments:post-42",
    )
    vanishing, reported = by_body["this will vanish"][0], by_body["reported text"][0]
    assert (vanishing["artifact_type"], vanishing["source_section"]) == (
        "disappearing_message",
        "Disappearing Messages",
    )
    assert (reported["artifact_type"], reported["thread_id"]) == ("reported_message", photo["thread_id"])
    like = by_body["Liked https://www.instagram.com/p/xyz/"][0]
    assert (like["artifact_type"], like["category"], like["author"], like["direction"]) == (
        "like",
        "Likes",
        meta_return.OWNER,
        "outgoing",
    )


def test_call_record_and_call_message_pair_up_for_reconciliation(parsed):
    store = parsed["instagram"]["meta_message_store"]
    calls = payloads(store, "messages", "artifact_type = 'call'")
    record = next(call for call in calls if call["body"] == "Call Record")
    event = next(call for call in calls if call["body"] == "You missed an audio call")

    def group_key(call):
        return (
            call["platform"],
            call["thread_id"],
            call["author"],
            call["sent"],
            call["duration"],
            call["missed"],
            call["call_type"],
        )

    assert group_key(record) == group_key(event)
    assert all(isinstance(call[key], str) and call[key] for call in calls for key in ("duration", "missed"))
    assert not set(record["evidence_sources"]) & set(event["evidence_sources"])


def test_thread_member_lists(parsed):
    store = parsed["instagram"]["meta_message_store"]
    ((thread_id, label, count, members),) = query(
        store, "SELECT thread_id, label, member_count, members FROM threads WHERE label = 'Alice and Bob'"
    )
    assert (thread_id, label, count) == ("Instagram:340282366841710300949128100000000001", "Alice and Bob", 2)
    assert json.loads(members) == [
        {"label": "alice.example", "identifier": "17841400000000001"},
        {"label": "bob.example", "identifier": "17841400000000002"},
    ]
    assert parsed["instagram"]["meta_message_store"]["thread_member_count"] == 2


def test_ip_log_store(parsed):
    store = parsed["instagram"]["ip_log_store"]
    rows = query(store, "SELECT ip, port, kind, source, time, time_sort FROM ip_logs ORDER BY row_id")
    assert rows == [
        ("203.0.113.9", "", "registration", "Registration Ip", "2019-05-04T10:11:12Z", "2019-05-04T10:11:12"),
        ("198.51.100.7", "", "activity", "Ip Addresses", "2023-03-01T08:00:00Z", "2023-03-01T08:00:00"),
        ("198.51.100.8", "4433", "activity", "Ip Addresses", "2023-03-02T09:30:00Z", "2023-03-02T09:30:00"),
        ("2001:db8::1", "", "activity", "Ip Addresses", "not recorded", "!"),
    ]
    seen_twice = payloads(store, "ip_logs", "ip = '198.51.100.7'")[0]
    assert len(seen_twice["evidence_sources"]) == 2
    assert (store["first_seen"], store["first_seen_source"]) == ("2019-05-04T10:11:12Z", "Registration Ip")
    assert (store["last_seen"], store["unique_ips"]) == ("2023-03-02T09:30:00Z", 4)


def test_media_store_items_and_associations(parsed):
    store = parsed["instagram"]["media_store"]
    archive = str(parsed["archive"])
    items = {
        row[0]: row[1:]
        for row in query(
            store,
            "SELECT source_name, kind, archive_source, archive_member, sort_date, from_url, collection,"
            " association_count FROM media_items",
        )
    }
    assert items == {
        "photo_1.jpg": (
            "image",
            archive,
            "Instagram/linked_media/photo_1.jpg",
            "2023-03-01T10:01:00",
            0,
            "Messages",
            1,
        ),
        "profile_picture_1.jpg": (
            "image",
            archive,
            "Instagram/linked_media/profile_picture_1.jpg",
            "2022-02-02T02:02:02",
            0,
            "Profile Pictures",
            0,
        ),
        "unlinked_video.mp4": (
            "video",
            archive,
            "Instagram/linked_media/unlinked_video.mp4",
            "!",
            0,
            "Linked Media",
            0,
        ),
    }
    ((association_type, message_id, thread_id, sent_sort, author),) = query(
        store, "SELECT association_type, message_id, thread_id, sent_sort, author FROM media_associations"
    )
    photo = payloads(
        parsed["instagram"]["meta_message_store"],
        "messages",
        "json_extract(payload, '$.body') = ?",
        ("Hi! photo attached",),
    )[0]
    assert (association_type, message_id, thread_id) == ("message", photo["message_id"], photo["thread_id"])
    assert (sent_sort, author) == ("2023-03-01T10:01:00", meta_return.FRIEND)
    for item in payloads(store, "media_items"):
        assert item["store_media_id"] == item["media_id"]


def test_record_stores(parsed):
    profile = parsed["instagram"]
    relationships = profile["meta_relationships_store"]
    assert relationships["field"] == "meta_relationships" and relationships["count"] == 2
    rows = query(relationships, "SELECT bucket, identity, sort_key FROM records ORDER BY row_id")
    assert [row[0] for row in rows] == ["", ""]
    assert [row[2] for row in rows] == ["2022-01-01T00:00:00Z", "2022-06-01T00:00:00Z"]
    people = payloads(relationships, "records")
    assert [(p["kind"], p["person_id"]) for p in people] == [
        ("follower", "17841400000000002"),
        ("follower", "17841400000000003"),
    ]
    assert all(p["time"] for p in people), "a dated record carries its time"
    aggregates = profile["activity_aggregates_store"]
    assert query(aggregates, "SELECT bucket FROM records") == [("searches",)]
    assert profile["activity_aggregates"]["searches"][0]["value"] == "pizza near me"


def test_inline_samples_stand_beside_their_stores(parsed):
    for profile in (parsed["instagram"], parsed["facebook"]):
        for key, sample_key in (
            ("meta_message_store", "meta_communications"),
            ("ip_log_store", "ip_logs"),
            ("media_store", "meta_media_index"),
            ("meta_relationships_store", "meta_relationships"),
        ):
            if key not in profile:
                continue
            sample = profile[sample_key]
            assert len(sample) <= 10
            omitted = profile.get(f"{sample_key}_omitted_count", 0)
            if key == "media_store":
                assert len(sample) + omitted >= profile[key]["count"]
            else:
                assert len(sample) + omitted == profile[key]["count"]
    sample_ids = [message["message_id"] for message in parsed["instagram"]["meta_communications"]]
    assert len(set(sample_ids)) == len(sample_ids)
    hello = next(m for m in parsed["instagram"]["meta_communications"] if m.get("body") == "Hello Bob")
    assert len(hello["evidence_sources"]) == 2, "samples show the stored rows, evidence merged"


def test_details_name_where_each_value_was_read(parsed):
    profile = parsed["instagram"]
    assert profile["email_details"]["alice@example.com"]["sources"] == ["Emails (Instagram/records.html)"]
    assert profile["meta_username_details"]["alice.example"]["sources"] == [
        "Vanity (Instagram/records.html)",
        "Vanity (Instagram/preservation-1/records.html)",
    ]


def test_account_in_a_nested_zip(parsed):
    profile = parsed["facebook"]
    assert profile["meta_ids"] == ["100000000000042"] and profile["names"] == ["Dave Example"]
    (message,) = payloads(profile["meta_message_store"], "messages")
    assert message["evidence_sources"] == ["Unified Messages (Facebook.zip!Facebook/records.html)"]
    assert message["direction"] == "outgoing"
    assert profile["sources"][0]["file_name"] == f"{parsed['archive']}!Facebook.zip!Facebook/records.html"
