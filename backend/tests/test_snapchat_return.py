"""A Snapchat production parsed through the back end's command line, checked
in its result and in the stores it wrote; the section reader on its own; and
a "My Data" download."""

import io
import json
import sqlite3

import pytest

import snapchat_return as s
from conftest import PARSE_FLAGS, run_bridge, run_with_workers
from zarvo_backend import timeutil
from zarvo_backend.parsers.snapchat import production, times
from zarvo_backend.parsers.snapchat.family import looks_like_production_csv
from zarvo_backend.parsers.snapchat.sections import NO_DATA, Row, SectionFile, guide_report, report_name


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("snapchat")
    production = s.build_production(folder)
    run = run_bridge([production, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    return {"result": run.result, "profile": profile, "production": production, "store_dir": folder / "run"}


def rows(descriptor, sql, params=()):
    with sqlite3.connect(descriptor["path"]) as connection:
        return connection.execute(sql, params).fetchall()


def test_one_profile_names_the_account_its_subscriber_info_names(parsed):
    result, profile = parsed["result"], parsed["profile"]
    assert result["ok"] is True and result["detected_provider"] == "snapchat"
    assert profile["provider"] == "snapchat" and profile["profile_id"] == s.USER_ID
    assert profile["snapchat_user_id"] == s.USER_ID and profile["snapchat_ids"] == [s.USER_ID]
    assert profile["snapchat_usernames"] == [s.USERNAME, s.OLD_USERNAME]
    assert profile["snapchat_external_ids"] == ["ext-77"]
    assert profile["names"] == ["Jo Example"] and profile["phones"] == ["+15550102030"]
    assert profile["emails"] == ["jo@example.com", "old.jo@example.com"]
    account = profile["snapchat_account"]
    assert account["emails"] == [{"value": "jo@example.com", "status": "verified", "verified": "2024-01-02T03:04:05Z"}]
    assert (account["created"], account["created_ip"], account["dob"]) == (
        "2019-05-06T07:08:09Z",
        "203.0.113.9",
        "2001-02-03",
    )
    assert (account["home"], account["two_factor_status"], account["last_active"]) == (
        "34.0522, -118.2437",
        "SMS",
        "2026-04-19T10:00:00Z",
    )
    # The change-history section of subscriber_info.csv kept its own header.
    assert profile["snapchat_username_history"] == [{"username": s.USERNAME, "updated_at": "2022-02-02T02:02:02Z"}]
    assert not [w for w in result["warnings"] if "subscriber_info" in w]


def test_every_file_has_its_report_in_the_data_guide(parsed):
    guide = parsed["profile"]["data_guide"]
    reports = guide["reports"]
    assert set(reports) == {
        report_name(name[:-4])
        for name in (
            "subscriber_info.csv",
            "conversation_list.csv",
            "conversations.csv",
            "call_logs.csv",
            "geo_locations.csv",
            "ip_data.csv",
            "public_story.csv",
            "memories.csv",
            "location_privacy_settings.csv",
            "device_advertising_id.csv",
            "push_tokens.csv",
            "accounts_associated_by_id.csv",
            "reported_comments.csv",
        )
    }
    assert {"IP Data", "Accounts Associated By ID", "Device Advertising ID"} <= set(reports)
    call_logs = reports["Call Logs"]
    assert call_logs["sheet"] == "call_logs.csv" and call_logs["description"] == "Call Logs"
    assert call_logs["fields"]["1:call_id"] == {"header": "call_id", "position": "1", "description": "The call."}
    conversations = reports["Conversations"]["fields"]
    assert conversations["6:sender_username"]["description"] == "Who sent the message."
    assert conversations["5:sender username"]["description"] == "Who sent the message."  # the older section
    assert reports["Reported Comments"]["description"] == NO_DATA


def test_messages_and_calls_read_back_in_sent_order_with_their_media(parsed):
    profile = parsed["profile"]
    store = profile["communication_message_store"]
    assert store["count"] == len(s.MESSAGES) + 1 and store["content_missing_count"] == 1
    got = rows(
        store,
        "SELECT message_id, thread_id, platform, artifact_type, direction, content_missing, payload"
        " FROM messages ORDER BY sent, row_id",
    )
    ids = [row[0].rsplit(":", 1)[-1] for row in got]
    assert ids == ["m-old", "m1", "m2", "call-1", "m3", "m4"]
    by_id = {row[0].rsplit(":", 1)[-1]: row for row in got}
    assert {row[2] for row in got} == {"Snapchat"}
    assert by_id["m1"][1] == "conv-a" and by_id["m1"][4] == "outgoing" and by_id["m2"][4] == "incoming"
    assert by_id["call-1"][3] == "call" and '"duration":"65"' in by_id["call-1"][6]
    assert by_id["m3"][5] == 1 and '"missing_media_ids":["b~MISSING1"]' in by_id["m3"][6]
    assert '"surplus-cell"' in by_id["m4"][6] and '"is_topic_chat":"true"' in by_id["m4"][6]
    assert '"sent_raw":"Wed Aug 19 12:00:00 UTC 2021"' in by_id["m-old"][6]
    media = profile["media_store"]
    linked = rows(
        media,
        "SELECT i.source_name, a.message_id FROM media_associations a"
        " JOIN media_items i USING (media_id) WHERE a.association_type = 'message' ORDER BY 1",
    )
    assert [(name, message.rsplit(":", 1)[-1]) for name, message in linked] == [
        ("BBB222.mp4", "m4"),
        ("b~CCC333.png", "m4"),
        (next(n for n in s.MEDIA if "AAA111" in n), "m2"),
    ]
    assert all(message in {row[0] for row in got} for _name, message in linked)


def test_every_media_file_is_linked_or_listed_unlinked(parsed):
    media = parsed["profile"]["media_store"]
    items = dict(rows(media, "SELECT source_name, collection FROM media_items"))
    assert sorted(items) == sorted(s.MEDIA)
    assert sorted(name for name, collection in items.items() if collection == "Unlinked Media") == s.UNLINKED
    counts = dict(rows(media, "SELECT source_name, association_count FROM media_items"))
    assert counts["b~MEM777.jpg"] == 1 and counts["STORY55.mp4"] == 1 and counts["b~MISSING.jpg"] == 0


def test_contacts_are_counted_from_the_messages(parsed):
    contacts = {row["username"]: row for row in parsed["profile"]["snapchat_contacts"]}
    assert s.USERNAME not in contacts
    pal = contacts[s.PAL_ONE]
    assert (pal["messages"], pal["conversations"], pal["user_id"]) == (5, 2, s.PAL_ONE_ID)
    assert (pal["first_seen"], pal["last_seen"]) == ("2021-08-19T12:00:00Z", "2026-04-12T09:00:00Z")
    assert contacts[s.PAL_TWO]["messages"] == 1
    assert contacts["ghost_pal"]["messages"] == 0 and contacts["ghost_pal"]["identified_from"] == "Conversation list"
    quiet = parsed["profile"]["snapchat_unmessaged_conversations"]
    assert [row["conversation_id"] for row in quiet] == ["conv-quiet"]


def test_ip_logs_and_locations(parsed):
    profile = parsed["profile"]
    logs = rows(profile["ip_log_store"], "SELECT ip, port, source FROM ip_logs ORDER BY ip")
    assert ("198.51.100.20", "40123", "Public Story") in logs and ("198.51.100.7", "443", "IP Data") in logs
    assert ("192.0.2.40", "", "IP Data") in logs  # the older header's "first seen time"
    assert ("198.51.100.30", "50111", "Conversations") in logs  # the account's own upload
    locations = profile["location_records"]
    by_type = [
        (row["source_type"], row.get("latitude"), row.get("radius_meters"), row.get("city")) for row in locations
    ]
    assert ("Geo Locations", 34.1, None, None) in by_type and ("Geo Locations", 34.2, 25.0, None) in by_type
    assert ("Geo Locations", None, None, "Los Angeles") in by_type and ("Memories", 34.3, None, None) in by_type
    live = next(row for row in locations if row.get("latitude") == 34.2)
    assert live["is_live_location"] is True


def test_account_lists(parsed):
    profile = parsed["profile"]
    assert [row["device_id"] for row in profile["snapchat_advertising_ids"]] == ["AD-1234"]
    assert profile["snapchat_user_device"] == {"advertising_id": ["AD-1234"]}
    assert [row["username"] for row in profile["snapchat_device_associations"]] == ["other_acct"]
    assert [row["username"] for row in profile["snapchat_cloud_associations"]] == ["cloud_acct"]
    (device,) = profile["devices"]
    # The push token's "os" cell ("iOS 17.1") is the system and its version, kept apart.
    assert (device["device_token"], device["push_tokens"], device["os"], device["version"]) == (
        "tok-abc",
        ["tok-abc"],
        "iOS",
        "17.1",
    )
    assert profile["snapchat_location_privacy"][0]["blocked"] == s.PAL_TWO
    assert profile["snapchat_public_stories"][0]["source_port"] == "40123"
    assert profile["snapchat_memories"][0]["memory_id"] == "mem-1"
    assert {row["conversation_id"] for row in profile["snapchat_conversations"]} == {"conv-a", "conv-b", "conv-quiet"}


@pytest.mark.parametrize(
    "os, version, expected",
    [
        ("iOS 17.1", "", ("iOS", "17.1")),
        ("iPadOS v17.0.3", "", ("iPadOS", "17.0.3")),
        ("Android 14", "14.1", ("Android", "14.1")),
        ("iOS", "", ("iOS", "")),
        ("Windows 10 Pro", "", ("Windows 10 Pro", "")),
        ("17.1", "", ("17.1", "")),
    ],
)
def test_a_system_and_its_version_are_read_apart(os, version, expected):
    assert production.os_and_version(os, version) == expected


SECTION_CASES = [
    # (text, expected (section, values, surplus) rows, short rows)
    (
        '"legend\nline two"\n=====\na,b\n1,2\n\n3\n4,5,6\n',
        [(1, {"a": "1", "b": "2"}, {}), (1, {"a": "4", "b": "5"}, {"column 3": "6"})],
        1,
    ),
    (
        '"first"\n=====\nfirst seen time,ip\nt,1.2.3.4\n"second legend"\n=====\nx_y,z\n7,8\n',
        [(1, {"first_seen_time": "t", "ip": "1.2.3.4"}, {}), (2, {"x_y": "7", "z": "8"}, {})],
        0,
    ),
    ('"only a legend"\n=====\na,b\n', [], 0),
    ('"l"\n=====\na,b\nonly,\n"next"\n=====\nc,d\n', [(1, {"a": "only", "b": ""}, {})], 0),
]


@pytest.mark.parametrize("text,expected,short", SECTION_CASES)
def test_sections_never_read_legends_blank_or_short_rows_as_data(text, expected, short):
    reader = SectionFile(io.BytesIO(text.encode()))
    got = [(row.section.number, row.values, row.surplus) for row in reader.rows()]
    assert got == expected and reader.short_rows == short


def test_a_file_without_data_rows_says_so_in_its_report():
    reader = SectionFile(io.BytesIO(b'"Reported Media Metadata\nmedia_id: The media."\n=====\nmedia_id\n'))
    assert list(reader.rows()) == []
    report = guide_report("reported_media_metadata.csv", reader.sections)
    assert report["description"] == NO_DATA
    assert report["fields"] == {"1:media_id": {"header": "media_id", "position": "1", "description": "The media."}}


@pytest.mark.parametrize(
    "text,expected",
    [
        ("2026-04-11 04:02:00 UTC", "2026-04-11T04:02:00Z"),
        ("Wed Aug 19 12:00:00 UTC 2021", "2021-08-19T12:00:00Z"),
        ("1712808120000", "2024-04-11T04:02:00Z"),
        ("2026-04-11 04:02:00", "2026-04-11 04:02:00"),  # no zone: kept as written
        # The shape of the usual time, but no time of the calendar: kept as written.
        ("2026-02-30 10:00:00 UTC", "2026-02-30 10:00:00 UTC"),
        ("2023-02-29 00:00:00 UTC", "2023-02-29 00:00:00 UTC"),
        ("0000-01-01 00:00:00 UTC", "0000-01-01 00:00:00 UTC"),
        ("2026-04-11 24:00:00 UTC", "2026-04-11 24:00:00 UTC"),
        ("2026-04-11 23:59:60 UTC", "2026-04-11 23:59:60 UTC"),
        ("2024-02-29 23:59:59 UTC", "2024-02-29T23:59:59Z"),
        # Near the usual shape: read as any other time.
        ("\u0662\u0660\u0662\u0666-04-11 04:02:00 UTC", "2026-04-11T04:02:00Z"),
        ("2026-04-11  04:02:00 utc", "2026-04-11T04:02:00Z"),
    ],
)
def test_times(text, expected):
    assert times.kept(text)[0] == expected and times.sent(text) == (expected, timeutil.sent_sort_key(expected))


def _awkward_messages():
    """Rows of messages files whose payloads are awkward to write: texts to
    escape, headers written twice, cells beyond the header, fields in
    several columns, no message id."""
    return s.csv_file(
        [
            (
                s.legend("Conversations", {}),
                s.CONVERSATION_HEADER,
                [
                    [
                        "CHAT",
                        "TEXT",
                        "conv-a",
                        "m1",
                        "",
                        s.USERNAME,
                        s.USER_ID,
                        s.PAL_ONE,
                        s.PAL_ONE_ID,
                        'quote " back \\ tab \t nul \x00 line\nbreak \u2028 \u00e9 \U0001f600',
                        "",
                        "true",
                        "",
                        "",
                        "",
                        "",
                        "2026-04-11 04:02:00 UTC",
                        "",
                        "",
                    ],
                    [
                        "",
                        "",
                        "",
                        "",
                        "Title",
                        "@JO_SNAPS",
                        "",
                        "a; b,c",
                        "x;y",
                        "",
                        "",
                        "",
                        "",
                        "198.51.100.1",
                        "5",
                        "garbage",
                        "",
                        "",
                        "surplus",
                    ],
                    [
                        "SNAP",
                        "",
                        "conv-b",
                        "",
                        "",
                        s.PAL_TWO,
                        "",
                        s.USERNAME,
                        "",
                        "  ",
                        "",
                        "",
                        "",
                        "",
                        "",
                        "",
                        "1712808120",
                        "",
                        "",
                        "",
                        "late",
                    ],
                ],
            ),
            (
                s.legend("Conversations written twice", {}),
                ["conversation_id", "text", "Text", "text", "sent", "timestamp", "column 7", "to"],
                [
                    ["conv-c", "one", "two", "three", "", "2026-04-11 04:02:00 UTC", "seven", "pal_x", "surplus 9"],
                    ["conv-c", "", "two", "", "2026-04-12 01:00:00 UTC", "", "", "pal_y"],
                ],
            ),
            (s.legend("Conversations of one column", {}), ["text"], [["only", "and more"]]),
        ]
    )


@pytest.mark.parametrize("identity", [None, (s.USER_ID, frozenset({s.USERNAME}))])
def test_messages_are_stored_with_the_payload_they_are_built_as(identity):
    from zarvo_backend import stores
    from zarvo_backend.parsers.snapchat.account import Contacts

    cells = list(SectionFile(io.BytesIO(_awkward_messages())).cells())
    evidence = {"evidence_sources": ["Conversations (c.csv)"], "source_locations": [{"file": "c.csv"}]}
    built, tally, messaged, uploads = production.build_messages(
        (identity, {"conv-b": "Weekend"}, "Conversations", evidence, "Messages", ""), cells
    )
    assert [kind for kind, *_ in built] == ["rows"]
    rows = built[0][1].rows()
    # Each row's payload is written as `to_json` writes it, and its columns and facts are what `message_row`
    # reads from that payload.
    written = [(json.loads(row[12]), row[12]) for row in rows]
    assert len(written) == len(cells) == 6
    for payload, text in written:
        assert text == stores.to_json(payload)
    assert rows == [stores.message_row(payload, text) for payload, text in written]
    # Each row read one by one as the other readers read theirs.
    by_row = [
        Row(section, dict(zip(section.keys, cells)), surplus, line)
        for section, cells, line in cells
        for surplus in [
            {f"column {n}": cell for n, cell in enumerate(cells[len(section.keys) :], len(section.keys) + 1) if cell}
        ]
    ]
    assert [payload["raw_fields"] for payload, _text in written] == [row.raw() for row in by_row]
    assert [payload["body"] for payload, _text in written] == [
        row.pick("text", "content", "message", "body") for row in by_row
    ]
    assert written[3][0]["sent"] == "2026-04-11T04:02:00Z" and written[4][0]["sent"] == "2026-04-12T01:00:00Z"
    # The people each message names, noted message by message, are the tally of them all.
    one_by_one = Contacts()
    for row in by_row:
        sender = row.pick("sender_username", "sender", "from", "author")
        sender_id = row.pick("sender_user_id", "sender_id")
        mine = identity is not None and (sender.lstrip("@").lower() == s.USERNAME or sender_id == s.USER_ID)
        payload_sent = production.times.sent(row.pick(*production.TIME_KEYS))[0]
        conversation = row.pick("conversation_id", "thread_id")
        if (sender or sender_id) and not mine:
            one_by_one.note(sender, sender_id, conversation, payload_sent)
        names = production.parts(row.pick("recipient_username", "recipient_usernames", "recipients", "recipient", "to"))
        ids = production.parts(row.pick("recipient_user_id", "recipient_user_ids", "recipient_id"))
        for n, name in enumerate(names):
            if not (identity is not None and name.lower() == s.USERNAME):
                one_by_one.note(name, ids[n] if n < len(ids) else "", conversation, payload_sent)
    assert tally == one_by_one.tally() and messaged == {"conv-a", "conv-b", "conv-c", ""}
    sent_from_an_address = written[1][0]
    assert sent_from_an_address["message_id"].startswith("snapchat::")  # no conversation, no id: a digest
    assert uploads == (
        [(sent_from_an_address["message_id"], "garbage", "garbage", "198.51.100.1", "5")] if identity else []
    )


def test_a_tally_of_contacts_adds_up_to_them_noted_one_by_one():
    from zarvo_backend.parsers.snapchat.account import Contacts

    notes = [
        ("pal", "id-1", "c1", "2026-01-02T00:00:00Z"),
        ("@Pal", "", "c2", "2026-01-01T00:00:00Z"),
        ("", "id-9", "", "not a time"),
        ("zed", "", "c1", ""),
        ("pal", "id-2", "c3", "2026-03-01T00:00:00Z"),
        ("  ", "", "c1", "2026-01-01T00:00:00Z"),
        ("pal", "", "c1", "2026-02-01T00:00:00Z"),
    ]

    def contacts(cut=None):
        held = Contacts()
        held.note("zed", "id-7", "c0", "2025-01-01T00:00:00Z", counts=False)  # seen before, another way
        held.by_key["zed"].ways.append("Friends list")
        for part in [notes] if cut is None else [notes[:cut], notes[cut:]]:
            tally = held if cut is None else Contacts()
            for note in part:
                contact = tally.note(*note)
                if cut is None and contact is not None and "Conversations" not in contact.ways:
                    contact.ways.append("Conversations")
            if cut is not None:
                held.add_tally(tally.tally(), "Conversations")
        return [
            (key, c.username, c.user_id, c.messages, c.conversations, c.first, c.last, c.ways)
            for key, c in held.by_key.items()
        ]

    one_by_one = contacts()
    assert one_by_one[:2] == [
        (
            "zed",
            "zed",
            "id-7",
            1,
            {"c0", "c1"},
            "2025-01-01T00:00:00Z",
            "2025-01-01T00:00:00Z",
            ["Friends list", "Conversations"],
        ),
        (
            "pal",
            "pal",
            "id-1",
            4,
            {"c1", "c2", "c3"},
            "2026-01-01T00:00:00Z",
            "2026-03-01T00:00:00Z",
            ["Conversations"],
        ),
    ]
    for cut in range(len(notes) + 1):
        assert contacts(cut) == one_by_one


@pytest.mark.parametrize(
    "head,claimed",
    [
        (b'"Conversations\nlegend"\r\n=====\r\na,b\r\n', True),
        (b"=====\r\na,b\r\n", False),  # no legend above the row
        (b"name,value\r\n1,2\r\n", False),  # a plain CSV
    ],
)
def test_claims_by_content(head, claimed):
    assert looks_like_production_csv(head) is claimed


def test_my_data_download(tmp_path):
    folder = s.build_my_data(tmp_path)
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    assert profile["provider"] == "snapchat" and profile["snapchat_usernames"] == ["my_snapper"]
    assert profile["snapchat_account"]["created_ip"] == "203.0.113.77"
    got = rows(
        profile["communication_message_store"],
        "SELECT json_extract(payload, '$.body'), direction FROM messages ORDER BY sent",
    )
    assert got == [("hi there", "incoming"), ("hey", "outgoing")]
    contacts = {row["username"]: row for row in profile["snapchat_contacts"]}
    assert contacts["buddy_one"]["messages"] == 2 and contacts["blocked_guy"]["identified_from"] == "Blocked Users"
    assert sorted((row["latitude"], row["longitude"]) for row in profile["location_records"]) == [
        (40.5, -73.9),
        (40.7, -74.0),
    ]
    assert rows(profile["ip_log_store"], "SELECT ip FROM ip_logs") == [("198.51.100.99",)]


@pytest.mark.parametrize("job_items, crash", [(1, ""), (2, ""), (2, "old times")])
def test_messages_built_by_workers_are_what_one_process_reads(parsed, tmp_path, job_items, crash):
    from test_record_workers import comparable, store_contents

    stores = tmp_path / "stores"
    result = run_with_workers(
        parsed["production"],
        stores,
        job_items,
        "zarvo_backend.parsers.snapchat.production:message_row_of" if crash else "",
        crash,
    )
    assert store_contents(stores) == store_contents(parsed["store_dir"])
    added = [warning for warning in result["warnings"] if warning not in parsed["result"]["warnings"]]
    assert [("the rows were built in one process" in warning) for warning in added] == ([True] if crash else [])
    result["warnings"] = parsed["result"]["warnings"]
    assert comparable(result, stores) == comparable(parsed["result"], parsed["store_dir"])
