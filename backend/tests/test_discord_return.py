"""A Discord production (with the user's own data package inside it) parsed
through the back end's command line, checked in its result and in the stores
it wrote; and the layout rules of its files alone."""

import io
import json
import sqlite3
import zipfile

import pytest

import discord_return as d
from conftest import PARSE_FLAGS, assert_built_as_one_process, run_bridge, run_with_workers, unread_reasons
from zarvo_backend import stores
from zarvo_backend.parsers.discord import layout
from zarvo_backend.parsers.discord.parser import build_messages, moment_of, sent_of


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("discord")
    production = d.build_production(folder)
    run = run_bridge([production, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    return {"result": run.result, "profile": profile, "production": production, "run": run, "store_dir": folder / "run"}


def rows(descriptor, sql, params=()):
    with sqlite3.connect(descriptor["path"]) as connection:
        return connection.execute(sql, params).fetchall()


def test_one_discord_profile_named_by_the_account_s_user_id(parsed):
    result, profile = parsed["result"], parsed["profile"]
    assert result["ok"] is True and result["detected_provider"] == "discord"
    assert profile["provider"] == "discord" and profile["key"] == f"discord:{d.USER_ID}"
    assert profile["discord_user_ids"] == [d.USER_ID] and profile["profile_id"] == d.USER_ID
    assert profile["current_username"] == d.USERNAME == profile["display_name"]
    assert profile["names"] == ["Alice Example"]
    assert profile["emails"] == [d.EMAIL] and profile["phones"] == [d.PHONE]
    assert profile["discord_avatar"]["archive_member"] == "account/avatar.png"
    assert profile["discord_avatar"]["archive_source"].endswith("!package.zip")
    assert {"Reading Discord records"} <= {line["stage"] for line in parsed["run"].progress}


def test_username_history_keeps_each_name_with_where_it_was_seen(parsed):
    profile = parsed["profile"]
    # Discriminators stay as the production writes them.
    assert profile["discord_usernames"] == [d.USERNAME, d.OLD_USERNAME]
    details = profile["discord_username_details"]
    assert details[d.USERNAME]["associations"][0] == "username at production"
    assert details[d.OLD_USERNAME]["associations"] == ["message author", "message transaction"]
    assert details[d.OLD_USERNAME]["sources"] == [
        f"Direct Messages (messages/dms/{d.DM}.csv)",
        "Message Transactions (message_transactions.csv)",
    ]
    # Another person's name is never one of the account's.
    assert d.FRIEND not in details


def test_every_message_is_stored_once_with_its_channel_and_direction(parsed):
    store = parsed["profile"]["discord_message_store"]
    assert store["count"] == d.MESSAGE_COUNT == len(rows(store, "SELECT 1 FROM messages"))
    assert parsed["profile"]["record_counts"]["messages"] == d.MESSAGE_COUNT
    stored = {
        row[0]: row[1:]
        for row in rows(
            store,
            "SELECT message_id, thread_id, author, direction, sent, json_extract(payload, '$.thread_name')"
            " FROM messages",
        )
    }
    assert stored["800000000000000002"] == (
        d.DM,
        d.FRIEND,
        "incoming",
        "2023-05-01T08:05:00Z",
        "Direct Message with bob_friend#0",
    )
    assert stored["800000000000000003"][3] == "2023-05-01T10:10:00Z"  # an epoch timestamp
    assert stored["800000000000000011"][:3] == (d.GENERAL, d.USERNAME, "outgoing")
    assert stored["800000000000000011"][3:] == ("2023-05-02T08:00:00Z", "Example Guild / general")
    assert stored["800000000000000021"][4] == "Example Guild / memes"
    assert stored["800000000000000031"][4] == f"Archived channel {d.ARCHIVED}"
    assert stored["800000000000000041"] == (
        d.PACKAGE_ONLY,
        d.USERNAME,
        "outgoing",
        "2021-06-01T12:00:00Z",
        "Other Guild / lobby",
    )
    assert all(author for _thread, author, *_rest in stored.values())
    # Each channel file is its own channel: no message is missing from another channel's file.
    assert rows(
        store, "SELECT COUNT(*) FROM messages WHERE json_extract(payload, '$.source_presence') IS NOT NULL"
    ) == [(0,)]
    (body,) = rows(
        store, "SELECT json_extract(payload, '$.body') FROM messages WHERE message_id = ?", ("800000000000000002",)
    )[0]
    assert body == d.TRICKY
    # The package's copy of a production message is the same message, cited by both files.
    (sources,) = rows(
        store,
        "SELECT json_extract(payload, '$.evidence_sources') FROM messages WHERE message_id = '800000000000000001'",
    )[0]
    assert json.loads(sources) == [
        f"Direct Messages (messages/dms/{d.DM}.csv)",
        f"Data Package Messages (package.zip!messages/c{d.DM}/messages.csv)",
    ]


def test_threads_list_the_members_of_each_channel(parsed):
    store = parsed["profile"]["discord_message_store"]
    threads = {
        thread: (label, json.loads(members))
        for thread, label, members in rows(store, "SELECT thread_id, label, members FROM threads")
    }
    assert set(threads) == {d.DM, d.GENERAL, d.MEMES, d.ARCHIVED, d.PACKAGE_ONLY}
    label, members = threads[d.DM]
    assert label == "Direct Message with bob_friend#0"
    assert members == [{"label": d.USERNAME, "identifier": d.USER_ID}, {"label": d.FRIEND, "identifier": d.FRIEND_ID}]
    assert [m["identifier"] for m in threads[d.GENERAL][1]] == [d.OTHER_ID, d.USER_ID]


def test_attachments_are_media_of_their_messages_and_a_missing_one_is_its_address(parsed):
    profile = parsed["profile"]
    media = profile["media_store"]
    items = {
        name: (kind, from_url, address, count)
        for name, kind, from_url, address, count in rows(
            media, "SELECT source_name, kind, from_url, url, association_count FROM media_items"
        )
    }
    assert items["photo.png"] == ("image", 0, "", 2) and items["clip.mp4"] == ("video", 0, "", 1)
    assert items["gone.jpg"] == ("image", 1, d.url(d.DM, d.MISSING, "gone.jpg"), 1)
    assert items["avatar.png"][3] == 0
    links = rows(
        media,
        "SELECT i.source_name, a.message_id FROM media_associations a JOIN media_items i"
        " USING (media_id) ORDER BY a.message_id, i.source_name",
    )
    assert links == [
        ("gone.jpg", "800000000000000002"),
        ("photo.png", "800000000000000002"),
        ("clip.mp4", "800000000000000003"),
        ("photo.png", "800000000000000011"),
    ]
    (payload,) = rows(
        profile["discord_message_store"], "SELECT payload FROM messages WHERE message_id = ?", ("800000000000000002",)
    )[0]
    message = json.loads(payload)
    assert message["attachments"] == [d.url(d.DM, d.PHOTO, "photo.png"), d.url(d.DM, d.MISSING, "gone.jpg")]
    assert [item["source_name"] for item in message["media"]] == ["photo.png", "gone.jpg"]
    assert message["media"][0]["archive_member"] == f"attachments/{d.PHOTO}/photo.png"


def test_activity_records_stay_records_and_never_become_messages(parsed):
    profile = parsed["profile"]
    assert [(r["user_id"], r["username"], r["relationship"]) for r in profile["discord_relationships"]] == [
        (d.FRIEND_ID, "bob_friend", "friend"),
        (d.FRIEND_ID, d.FRIEND, "friend"),
        (d.OTHER_ID, d.OTHER, "blocked"),
    ]
    transactions = profile["discord_message_transactions"]
    assert [set(row) - {"source"} for row in transactions] == [
        {"timestamp", "username", "user_id", "ip", "device", "word_count", "num_attachments"}
    ] * 2
    assert transactions[1]["timestamp"] == "2023-05-02T08:00:00Z" and transactions[1]["word_count"] == "1"
    deleted = profile["discord_deleted_messages"]
    assert [row["message_id"] for row in deleted] == [d.DELETED_IN_STORE, "800000000000000099"]
    assert set(deleted[0]) == {"timestamp", "message_id", "channel_id", "word_count", "num_attachments", "source"}
    assert [(r["event_type"], r["main_user"]) for r in profile["discord_voice_video"]] == [
        ("voice_join", ""),
        ("video_start", d.USER_ID),
    ]
    store = profile["discord_message_store"]
    assert not rows(store, "SELECT 1 FROM messages WHERE message_id = '800000000000000099'")
    assert rows(store, "SELECT COUNT(*) FROM messages WHERE artifact_type <> 'message'") == [(0,)]


def test_ip_rows_and_the_devices_they_name(parsed):
    profile = parsed["profile"]
    store = profile["ip_log_store"]
    assert store["count"] == d.IP_COUNT
    by_source = {}
    for ip, source, time in rows(store, "SELECT ip, source, time FROM ip_logs ORDER BY time_sort"):
        by_source.setdefault(source, []).append((ip, time))
    assert by_source == {
        "Account": [("192.0.2.50", "")],
        "IP Activity": [
            ("203.0.113.7", "2023-04-30T08:00:00Z"),
            ("2001:db8::7", "2023-05-02T07:00:00Z"),
            ("203.0.113.8", "2023-05-06T08:00:00Z"),
        ],
        "Message Activity": [("198.51.100.10", "2023-05-01T10:00:00Z"), ("198.51.100.11", "2023-05-02T08:00:00Z")],
    }
    devices = {device["device_name"]: device for device in profile["devices"]}
    desktop = devices["Desktop"]
    assert (desktop["os"], desktop["os_version"], desktop["browser"]) == (
        ["Windows"],
        ["10", "11"],
        ["Chrome", "Firefox"],
    )
    assert (desktop["first_seen"], desktop["last_seen"]) == ("2023-04-30T08:00:00Z", "2023-05-06T08:00:00Z")
    assert devices["iPhone"]["os"] == ["iOS"]


def test_a_channel_file_of_neither_layout_is_unread(parsed):
    result = parsed["result"]
    notes = f"{parsed['production']}!messages/servers/Example Guild/notes.csv"
    assert unread_reasons(result)[notes] == layout.NOT_A_LAYOUT
    assert notes not in result["parsed_inputs"]


def test_a_cut_channel_file_keeps_its_whole_rows_and_says_where_it_stopped(tmp_path):
    whole = d.channel_csv(d.GENERAL, d.GENERAL_ROWS)
    odd = b"600000000000000001,800000000000000013,1,2\r\n"
    cut = d.channel_csv(
        d.GENERAL, [("800000000000000014", d.USER_ID, "2023-05-02T10:00:00Z", d.USERNAME, "a long\nmessage", "")]
    ).split(b"\r\n", 1)[1]
    members = {
        "account_information.csv": d.production_members()["account_information.csv"],
        "messages/dms/cut.csv": whole + odd + cut[: cut.index(b"long") + 2],
    }
    production = d.build_production(tmp_path, "cut.zip", members)
    run = run_bridge([production, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    assert profile["discord_message_store"]["count"] == 2
    path = f"{production}!messages/dms/cut.csv"
    assert unread_reasons(run.result)[path] == (
        "read only in part: the file ends inside the row on line 5; the 2 whole row(s) before it were kept"
    )
    assert (
        f"{path}: 1 row(s) of another width than the header were left out (the first on line 4)"
        in run.result["warnings"]
    )


def test_a_package_alone_is_the_account_s_own_messages(tmp_path):
    path = tmp_path / "package.zip"
    path.write_bytes(d.package_zip())
    run = run_bridge([path, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    assert profile["profile_id"] == d.USER_ID and profile["current_username"] == d.USERNAME
    assert [(r["username"], r["relationship"]) for r in profile["discord_relationships"]] == [("bob_friend", "friend")]
    store = profile["discord_message_store"]
    assert rows(store, "SELECT message_id, author, direction, thread_id FROM messages ORDER BY message_id") == [
        ("800000000000000001", d.USERNAME, "outgoing", d.DM),
        ("800000000000000004", d.USERNAME, "outgoing", d.DM),
        ("800000000000000041", d.USERNAME, "outgoing", d.PACKAGE_ONLY),
    ]
    members = json.loads(rows(store, "SELECT members FROM threads WHERE thread_id = ?", (d.DM,))[0][0])
    assert members == [
        {"label": d.USERNAME, "identifier": d.USER_ID},
        {"label": "bob_friend", "identifier": d.FRIEND_ID},
    ]


def unpacked(folder, members):
    for name, data in members.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    return folder


def what_it_reads(result):
    """One profile's key, account, messages, records and media, and the files left unread."""
    (profile,) = result["profiles"]
    media = sorted(
        (name, bool(url)) for name, url in rows(profile["media_store"], "SELECT source_name, url FROM media_items")
    )
    directions = rows(
        profile["discord_message_store"], "SELECT message_id, direction FROM messages ORDER BY message_id"
    )
    unread = sorted(path.rpartition("/")[2] for group in result["unread_files"] for path in group["files"])
    return (
        profile["key"],
        profile["discord_user_ids"],
        profile["emails"],
        profile["record_counts"],
        profile["ip_log_store"]["count"] if "ip_log_store" in profile else 0,
        len(profile.get("discord_relationships") or []),
        media,
        directions,
        unread,
    )


ACCOUNT_BESIDE_MESSAGES = [
    "account_information.csv",
    "ip_activity.csv",
    f"messages/dms/{d.DM}.csv",
    f"attachments/{d.PHOTO}/photo.png",
]
DM_AND_RELATIONSHIPS = [
    f"messages/dms/{d.DM}.csv",
    f"relationships_{d.USER_ID}.csv",
    f"attachments/{d.PHOTO}/photo.png",
]


@pytest.mark.parametrize(
    "names, place",
    [
        (None, ""),
        (None, "production/"),
        (ACCOUNT_BESIDE_MESSAGES, ""),
        (DM_AND_RELATIONSHIPS, ""),
        (DM_AND_RELATIONSHIPS, "production/"),
    ],
    ids=[
        "whole production",
        "whole production one folder down",
        "account rows beside the messages",
        "a DM file and the relationships",
        "a DM file and the relationships one folder down",
    ],
)
def test_a_production_unpacked_in_a_folder_reads_as_its_zip(tmp_path, names, place):
    """The files at the folder's top and those in its subfolders are one
    production, whose account any of them may name, as in the ZIP."""
    every = d.production_members()
    members = every if names is None else {name: every[name] for name in names}
    production = d.build_production(tmp_path / "zip", members=members)
    folder = unpacked(tmp_path / "folder", {place + name: data for name, data in members.items()})
    from_zip = what_it_reads(run_bridge([production, *PARSE_FLAGS], store_dir=tmp_path / "run").result)
    from_folder = what_it_reads(run_bridge([folder, *PARSE_FLAGS], store_dir=tmp_path / "run").result)
    assert from_folder == from_zip
    key, user_ids, _emails, _counts, _ips, _relations, media, directions, _unread = from_folder
    assert key == f"discord:{d.USER_ID}" and user_ids[0] == d.USER_ID
    assert ("photo.png", False) in media, "the attachment lying in the folder is its file, not its address"
    assert dict(directions)["800000000000000001"] == "outgoing"


@pytest.mark.parametrize(
    "header, message_layout, kind",
    [
        (d.PRODUCTION_HEADER, "production", None),
        (
            ["channel_id", "message_id", "author_id", "timestamp", "username", "contents", "attachments"],
            "production",
            None,
        ),
        (["Attachments", "Contents", "Timestamp", "ID"], "package", None),
        ([*d.PACKAGE_HEADER, "Extra"], None, None),
        (["ID", "Timestamp", "Contents"], None, None),
        (["ID", "ID", "Timestamp", "Contents", "Attachments"], None, None),
        (["timestamp", "user_id", "ip", "word_count", "num_attachments"], None, "discord_message_transactions"),
        (["Timestamp", "Message ID", "Channel ID", "Word Count", "Num Attachments"], None, "discord_deleted_messages"),
        (["timestamp", "user_id", "channel_id", "event_type"], None, "discord_voice_video"),
        (["user_id", "username", "relationship"], None, "discord_relationships"),
        (["timestamp", "ip", "browser"], None, "ip"),
        (["id", "username", "email"], None, "user"),
        (["id", "username"], None, None),
    ],
)
def test_header_rows_name_the_file_s_kind(header, message_layout, kind):
    cells = [layout.column(cell) for cell in header]
    assert layout.header_of(",".join(header).encode() + b"\r\n1,2\r\n") == cells
    assert layout.message_layout(cells) == message_layout
    assert layout.record_kind(cells) == kind


@pytest.mark.parametrize(
    "text, kept",
    [
        ("2023-05-01T10:05:00+02:00", "2023-05-01T08:05:00Z"),
        ("2023-05-01 10:00:00.123000+00:00", "2023-05-01T10:00:00.123Z"),
        ("1682935800", "2023-05-01T10:10:00Z"),
        ("1682935800000", "2023-05-01T10:10:00Z"),
        ("2023-05-01 10:00:00", "2023-05-01 10:00:00"),  # no zone: kept as written, never placed in time
        ("soon", "soon"),
    ],
)
def test_timestamps_with_an_offset_or_as_epoch_numbers(text, kept):
    assert moment_of(text)[0] == kept


@pytest.mark.parametrize(
    "text",
    [
        "2023-05-01T10:05:00Z",
        " 2023-05-01t10:05:00z\t",
        "2023-05-01 10:05:00 UTC",
        "2023-05-01T10:05:00GMT",
        "2023-05-01T10:05:00+00:00",
        "2023-05-01T10:05:00-0000",
        "2023-05-01T10:05:00.5Z",
        "2023-05-01T10:05:00.000Z",
        "2023-05-01T10:05:00.000250Z",
        "2023-05-01T10:05:00.1234567Z",
        "2023-05-01T10:05:00.0000001Z",
        "2023-05-01T10:05:00+01:00",
        "2024-02-29T00:00:00Z",
        "2023-02-29T00:00:00Z",
        "2023-05-01T24:00:00Z",
        "2023-05-01T23:59:60Z",
        "0000-01-01T00:00:00Z",
        "2023-05-01T10:05:00",
        "2023-05-01T10:05Z",
        "\u0662023-05-01T10:05:00Z",
        "1682935800",
        "",
    ],
)
def test_a_message_time_is_kept_as_a_record_time_is(text):
    # Rows' times in UTC are rewritten without reading them into a moment:
    # each must come out as the reading of the time makes it.
    kept, moment = moment_of(text)
    assert sent_of(text) == (kept, moment is not None)


@pytest.mark.parametrize(
    "name, place",
    [
        ("messages/dms/1.csv", ("dms", "")),
        ("x/messages/servers/Guild/general.csv", ("servers", "Guild")),
        ("messages/archived/2.csv", ("archived", "")),
        ("messages/unknown/3.csv", ("unknown", "")),
        ("messages/servers/general.csv", ("servers", "")),
        ("messages/c123/messages.csv", None),
        ("dms/1.csv", None),
    ],
)
def test_places_of_channel_files(name, place):
    assert layout.messages_place(name) == place


def test_an_attachment_address_names_its_folder():
    assert layout.attachment_id(d.url("1", "2", "a b.png")) == "2"
    assert layout.attachment_id("https://cdn.example/a.png") == ""
    assert layout.attachment_place("p/attachments/99/a.png") == "99"
    assert layout.attachment_place("attachments/a.png") is None


@pytest.mark.parametrize(
    "body, author, timestamp, sent, urls",
    [
        ('she said "hi"\\\r\n\t\x00\x1f\x7f', "bob_friend#0", "2023-05-01T10:05:00+02:00", "2023-05-01T08:05:00Z", []),
        (
            "",
            "zoë 🦊",
            " 2023-05-01 10:05:00.250+00:00",
            "2023-05-01T10:05:00.250Z",
            ["https://cdn.example/a/1/x.png?ex=1", "https://cdn.example/b"],
        ),
        ("\u2028\u2029\ufeff</script>", "", "not a time", "not a time", []),
        ("", "alice", "2023-05-01T10:05:00Z", "2023-05-01T10:05:00Z", []),
    ],
)
def test_a_message_payload_is_the_json_the_store_writes_of_it(body, author, timestamp, sent, urls):
    # The payload's text is put together from its members: it must be the
    # row the store makes of that payload, to the byte, with every member.
    evidence = {
        "evidence_sources": ["Direct Messages (m/é.csv)"],
        "source_locations": [{"file": "m/é.csv", "section": "Direct Messages"}],
    }
    items = [
        (
            "Direct Messages",
            evidence,
            "Direct Messages (m/é.csv)",
            "600",
            'Direct Message with "bob"',
            message_id,
            "400",
            author,
            timestamp,
            body,
            "\n".join(urls),
            own,
        )
        for message_id, own in (("", False), ("800", True))
    ]
    built = build_messages({}, items)
    rows = built.rows.rows()
    assert [stores.message_row(json.loads(row[12])) for row in rows] == rows
    payloads = [json.loads(row[12]) for row in rows]
    assert payloads[0]["id"].startswith("discord:") and payloads[1]["id"] == "800"
    for payload, direction in zip(payloads, ("incoming", "outgoing")):
        assert payload == {
            "id": payload["id"],
            "message_id": payload["id"],
            "platform": "Discord",
            "thread_id": "600",
            "thread_name": 'Direct Message with "bob"',
            "author": author,
            "author_id": "400",
            "sent": sent,
            "body": body,
            "artifact_type": "message",
            "source_section": "Direct Messages",
            "direction": direction,
            "content_missing": not body and not urls,
            **evidence,
            **({"sent_raw": timestamp} if sent != timestamp else {}),
            **({"attachments": urls, "media": payload.get("media")} if urls else {}),
        }
    # With no file of theirs in the return, the attachments are linked items of their addresses.
    items_stored = [json.loads(row[13]) for row in built.media]
    assert [(item["url"], item["from_url"]) for item in items_stored] == [(url, True) for url in urls] * 2
    assert (
        [ref["media_id"] for payload in payloads for ref in payload.get("media", [])]
        == [row[0] for row in built.media]
        == [row[1] for row in built.links]
    )
    assert [row[4] for row in built.links] == [payload["id"] for payload in payloads for _url in urls]
    assert built.files == []


@pytest.mark.parametrize(
    "tail, rows, odd, cut",
    [
        (b"", 3, [], []),
        # The rows above end on line 7: what comes after is told by the line it starts on.
        (b"\r\n , ,,,,,\r\n1,2\r\n1,2,3,4,5,6,7\r\n", 4, [10], []),
        (b'1,2,3,4,5,6,"7\r\n', 3, [], [(8, 3)]),
        (b"1,2,3,4,5,6\r\n", 3, [], [(8, 3)]),
    ],
)
def test_rows_of_a_csv_keep_line_breaks_and_quotes(tail, rows, odd, cut):
    data = d.channel_csv(d.DM, d.DM_ROWS)
    cut_at, odd_at = [], []
    header, *read = layout.csv_cells(io.BytesIO(data + tail), lambda *cut: cut_at.append(cut), odd_at.append)
    assert header == list(layout.PRODUCTION_MESSAGES)
    assert [cells[5] for cells in read[:3]] == [row[4] for row in d.DM_ROWS]
    assert len(read) == rows and odd_at == odd and cut_at == cut


def test_an_unopenable_member_costs_only_that_file(tmp_path):
    members = d.production_members()
    members["messages/archived/empty.csv"] = b""
    production = d.build_production(tmp_path, "prod.zip", members)
    run = run_bridge([production, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    assert profile["discord_message_store"]["count"] == d.MESSAGE_COUNT
    assert unread_reasons(run.result)[f"{production}!messages/archived/empty.csv"] == layout.NOT_A_LAYOUT


@pytest.mark.parametrize("job_items, crash", [(1, ""), (3, ""), (1000, ""), (2, d.DELETED_IN_STORE)])
def test_messages_built_by_workers_are_stored_as_one_process_stores_them(parsed, tmp_path, job_items, crash):
    from test_record_workers import comparable, store_contents

    stores = tmp_path / "stores"
    result = run_with_workers(
        parsed["production"],
        stores,
        job_items,
        "zarvo_backend.parsers.discord.parser:message_row_of" if crash else "",
        crash,
    )
    one_process = parsed["run"].result
    assert store_contents(stores) == store_contents(parsed["store_dir"])
    worked_around = [warning for warning in result["warnings"] if warning not in one_process["warnings"]]
    if crash:
        (warning,) = worked_around
        assert (
            warning.startswith("Discord messages: the rows were built in one process")
            and "nothing was left out" in warning
        )
        result["warnings"].remove(warning)
    else:
        assert worked_around == []
    assert comparable(result, stores) == comparable(one_process, parsed["store_dir"])


def test_a_package_after_the_production_names_the_account_as_its_messages_did(tmp_path):
    # Without the account's own rows, the package's messages are the account's by the name the
    # production's messages gave it, whether the channel files before them were read by workers or not.
    members = d.production_members()
    del members["account_information.csv"]
    with zipfile.ZipFile(io.BytesIO(members["package.zip"])) as package:
        members["package.zip"] = d.zip_bytes(
            {name: package.read(name) for name in package.namelist() if name != "account/user.json"}
        )
    production = d.build_production(tmp_path, "prod.zip", members)
    run = run_bridge([production, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    sql = "SELECT author FROM messages WHERE message_id = '800000000000000041'"
    assert "current_username" not in profile and rows(profile["discord_message_store"], sql) == [(d.USERNAME,)]
    built = run_with_workers(production, tmp_path / "stores", 1)
    assert_built_as_one_process(built, run.result, tmp_path / "stores", tmp_path / "run", "")


def test_a_large_channel_file_read_in_runs_gives_what_it_gives_read_whole(tmp_path, monkeypatch):
    from test_record_workers import comparable, store_contents

    from zarvo_backend.events import Progress, write_json
    from zarvo_backend.inputs import Entry
    from zarvo_backend.parsers import reading
    from zarvo_backend.parsers.discord import parser as discord_parser

    members = d.production_members()
    del members["package.zip"]
    members["messages/dms/cut.csv"] = d.channel_csv(d.DM, d.DM_ROWS[:2]) + b'600,"9,1,2,3,4,5\r\n'
    source = unpacked(tmp_path / "production", members)
    entries = [
        Entry(
            name=str(path.relative_to(source)),
            size=path.stat().st_size,
            local_path=str(path),
            _opener=lambda path=path: path.open("rb"),
        )
        for path in sorted(source.rglob("*"))
        if path.is_file()
    ]

    def parsed(stores, whole_bytes):
        monkeypatch.setattr(discord_parser, "WHOLE_FILE_BYTES", whole_bytes)
        monkeypatch.setattr(reading, "JOB_ITEMS", 2)  # a large file's rows in several runs
        reader = discord_parser.DiscordReturnParser(entries, str(source), stores, Progress(stream=io.StringIO()), "t")
        result = {"profiles": reader.run(), "unread": [[e.name, why] for e, why in reader.unread]}
        result.update(generated_at="", warnings=reader.warnings, parsed=reader.parsed_inputs)
        text = io.StringIO()
        write_json(result, text)
        return comparable(json.loads(text.getvalue()), stores)

    whole, in_runs = parsed(tmp_path / "whole", 4 << 20), parsed(tmp_path / "runs", 0)
    assert ["messages/dms/cut.csv", "read only in part"] in [[name, why[:17]] for name, why in whole["unread"]]
    assert in_runs == whole and store_contents(tmp_path / "runs") == store_contents(tmp_path / "whole")
