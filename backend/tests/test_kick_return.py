"""A Kick production (account, chat, IP and device tables as CSV, JSON and a
workbook) parsed through the back end's command line, checked in the result
and the stores it wrote."""

import json

import pytest

import kick_return as k
from conftest import PARSE_FLAGS, parse_one_profile, run_bridge, store_rows, unread_reasons
from meta_return import zip_bytes

CHATROOM_ALONE = "4242"


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    return parse_one_profile(k, tmp_path_factory.mktemp("kick"))


def test_the_account_with_its_ids_and_chat_coverage(parsed):
    result, profile = parsed["result"], parsed["profile"]
    assert result["ok"] is True and result["detected_provider"] == "kick" and unread_reasons(result) == {}
    assert profile["key"] == f"kick:{k.USERNAME}" and profile["kick_usernames"] == [k.USERNAME]
    assert profile["kick_user_ids"] == [k.USER_ID] and profile["kick_google_ids"] == [k.GOOGLE_ID]
    assert profile["emails"] == [k.EMAIL] and profile["registration_date"] == "2023-11-20T10:00:00Z"
    # The first and last message by time, though the file lists them in another order.
    assert profile["kick_chat_coverage"] == {"from": k.FIRST_CHAT, "to": k.LAST_CHAT}


def test_chat_messages_by_chatroom_with_their_direction(parsed):
    store = parsed["profile"]["communication_message_store"]
    assert store["count"] == k.MESSAGE_COUNT
    assert store_rows(store, "SELECT thread_id, author, direction, sent FROM messages ORDER BY sent") == [
        (k.CHATROOM, k.USERNAME, "outgoing", k.FIRST_CHAT),
        ("9002", k.USERNAME, "outgoing", "2024-02-02T20:00:00Z"),
        (k.CHATROOM, k.OTHER, "incoming", k.LAST_CHAT),
    ]
    assert store_rows(store, "SELECT thread_id, label, member_count FROM threads ORDER BY thread_id") == [
        (k.CHATROOM, f"Chatroom {k.CHATROOM}", 2),
        ("9002", "Chatroom 9002", 1),
    ]


def test_devices_gather_their_versions_and_addresses_go_to_the_ip_log(parsed):
    profile = parsed["profile"]
    devices = {device["os"][0]: device for device in profile["devices"]}
    assert devices["iOS"]["os_version"] == ["17.2", "17.3"] and devices["iOS"]["browser"] == ["Safari"]
    assert (devices["iOS"]["first_seen"], devices["iOS"]["last_seen"]) == (
        "2024-02-01T17:55:00Z",
        "2024-02-03T21:00:00Z",
    )
    assert devices["Windows"]["os_version"] == ["11"] and devices["Windows"]["last_seen"] == "2024-02-02T22:00:00Z"
    assert store_rows(profile["ip_log_store"], "SELECT ip, kind, time FROM ip_logs ORDER BY time_sort") == [
        ("198.51.100.9", "registration", "2023-11-20T10:00:00Z"),
        ("203.0.113.44", "login", "2024-02-01T17:55:00Z"),
        ("203.0.113.45", "login", "2024-02-03T21:00:00Z"),
    ]


@pytest.mark.parametrize(
    "members, kick",
    [
        # Header words alone do not make a table Kick's: Kick must be named in its path or title.
        (
            {
                "exports/chat.csv": k.csv_bytes(
                    [
                        ["chatroom_id", "username", "content", "created_at"],
                        ["1", "someone", "hi", "2024-01-01T00:00:00Z"],
                    ]
                )
            },
            False,
        ),
        (
            {
                "exports/chat.csv": k.csv_bytes(
                    [
                        ["Kick chat export"],
                        ["chatroom_id", "username", "content", "created_at"],
                        ["1", "someone", "hi", "2024-01-01T00:00:00Z"],
                    ]
                )
            },
            True,
        ),
    ],
)
def test_a_table_is_kicks_only_when_kick_is_named(tmp_path, members, kick):
    path = tmp_path / "return.zip"
    path.write_bytes(zip_bytes(members))
    run = run_bridge([path, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert [p["provider"] for p in run.result["profiles"]] == (["kick"] if kick else [])


def test_json_tables_as_a_plain_object_and_a_top_level_array(tmp_path):
    account = {"id": k.USER_ID, "username": k.USERNAME, "email": k.EMAIL, "created_at": "2023-11-20T10:00:00Z"}
    chat = [
        {
            "id": "m-9",
            "chatroom_id": CHATROOM_ALONE,
            "username": k.USERNAME,
            "content": "solo",
            "created_at": "2024-03-01T00:00:00Z",
        }
    ]
    path = tmp_path / "return.zip"
    path.write_bytes(
        zip_bytes({"kick/account.json": json.dumps(account).encode(), "kick/chat.json": json.dumps(chat).encode()})
    )
    run = run_bridge([path, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    assert profile["kick_usernames"] == [k.USERNAME] and profile["emails"] == [k.EMAIL]
    assert store_rows(profile["communication_message_store"], "SELECT thread_id, direction FROM messages") == [
        (CHATROOM_ALONE, "outgoing")
    ]


def test_a_chat_file_cut_short_keeps_the_messages_before_the_cut(tmp_path):
    chat = json.dumps(
        [
            {
                "id": f"m-{n}",
                "chatroom_id": CHATROOM_ALONE,
                "username": k.USERNAME,
                "content": f"line {n}",
                "created_at": f"2024-03-0{n}T00:00:00Z",
            }
            for n in (1, 2, 3)
        ]
    )
    path = tmp_path / "return.zip"
    path.write_bytes(zip_bytes({"kick/chat.json": chat[: chat.index('{"id": "m-3"')].encode()}))
    run = run_bridge([path, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    assert profile["communication_message_store"]["count"] == 2
    reason = unread_reasons(run.result)[f"{path}!kick/chat.json"]
    assert reason.startswith("read only in part: ") and reason.endswith("the 2 row(s) before it were kept"), reason
