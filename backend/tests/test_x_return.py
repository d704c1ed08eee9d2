"""An X production (signed text files of each record kind, media folders, and
the user's own archive inside it) parsed through the back end's command line,
checked in its result and in the stores it wrote; and the signed-text and
archive readers alone."""

import json
import sqlite3

import pytest

import x_return as x
from conftest import assert_built_as_one_process, PARSE_FLAGS, run_bridge, run_with_workers, unread_reasons
from zarvo_backend import stores, timeutil
from zarvo_backend.profile import list_record_text
from zarvo_backend.parsers.x import layout
from zarvo_backend.parsers.x.parser import build_posts


def parse_production(folder, name="x-production.zip", members=None):
    """The production built in `folder` (of `members`, the whole one unless
    given) and the back end's run on it, with its stores in `folder`/run."""
    production = x.build_production(folder, name, members)
    run = run_bridge([production, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    return production, run


def odd_post():
    """A post whose mentions are of an unexpected shape."""
    return x.tweet(
        "1050118621198921799", "Wed Oct 10 21:00:00 +0000 2018", "odd mentions", entities={"user_mentions": 5}
    )


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("x")
    production, run = parse_production(folder)
    profiles = {profile["profile_id"]: profile for profile in run.result["profiles"]}
    return {
        "result": run.result,
        "profile": profiles[x.ACCOUNT_ID],
        "archive": profiles[x.ARCHIVE_ID],
        "production": production,
        "run": run,
    }


def rows(descriptor, sql, params=()):
    with sqlite3.connect(descriptor["path"]) as connection:
        return connection.execute(sql, params).fetchall()


def test_one_profile_per_account_with_its_identity(parsed):
    result, profile = parsed["result"], parsed["profile"]
    assert result["ok"] is True and result["detected_provider"] == "x"
    assert [p["provider"] for p in result["profiles"]] == ["x", "x"]
    assert profile["key"] == f"x:{x.ACCOUNT_ID}" and profile["x_account_ids"] == [x.ACCOUNT_ID]
    assert profile["x_usernames"] == [x.USERNAME, x.OLD_USERNAME] and profile["display_name"] == x.USERNAME
    assert profile["x_username_details"][x.OLD_USERNAME]["associations"] == ["username change"]
    assert profile["x_account"] == {"created_via": "web", "age": "13-54"}
    assert profile["emails"] == [x.EMAIL] and profile["phones"] == [x.PHONE] and profile["names"] == ["Alice X"]
    assert (profile["registration_date"], profile["registration_ip"]) == ("2018-10-01T12:00:00Z", x.CREATION_IP)
    assert {"Reading X records"} <= {line["stage"] for line in parsed["run"].progress}


def test_signed_files_are_noted_on_the_sources(parsed):
    sources = {source["file"]: source for source in parsed["profile"]["sources"]}
    tweets = f"{parsed['production']}!{x.ACCOUNT_ID}-tweets.txt"
    assert sources[tweets]["signed"] is True
    archive = parsed["archive"]["sources"][0]
    assert archive["file"].endswith("!archive.zip!data/account.js") and "signed" not in archive


def test_tweets_keep_their_ids_as_text_with_mentions_and_edit_window(parsed):
    tweets = {row["tweet_id"]: row for row in parsed["profile"]["x_tweets"]}
    assert list(tweets) == [x.TWEET_ONE, x.TWEET_TWO, x.DELETED_TWEET]
    first, reply = tweets[x.TWEET_ONE], tweets[x.TWEET_TWO]
    assert first["created_at"] == "2018-10-10T20:19:24Z" and first["editable_until"] == "2018-10-10T20:49:24Z"
    assert first["source"].startswith("<a href=") and first["language"] == "en"
    assert (first["favorite_count"], first["retweet_count"]) == ("3", "1")
    assert reply["created_at"] == "2018-10-11T06:00:00Z"  # "+0200" read as an offset
    assert (reply["in_reply_to_user_id"], reply["in_reply_to_screen_name"], reply["in_reply_to_status_id"]) == (
        x.FRIEND_ID,
        "friend_x",
        x.REPLY_TO,
    )
    assert reply["mentions"] == [{"id": x.FRIEND_ID, "screen_name": "friend_x", "name": "Friend X"}]
    assert tweets[x.DELETED_TWEET]["deleted"] is True
    assert tweets[x.DELETED_TWEET]["deleted_at"] == "2018-10-13T00:00:00Z"


def test_posts_and_direct_messages_share_the_message_store(parsed):
    store = parsed["profile"]["communication_message_store"]
    assert store["count"] == x.MESSAGE_COUNT
    stored = {
        row[0]: row[1:]
        for row in rows(
            store,
            "SELECT message_id, thread_id, artifact_type, direction, author, sent,"
            " json_extract(payload, '$.category') FROM messages",
        )
    }
    posts = f"x-posts-{x.ACCOUNT_ID}"
    assert stored[x.TWEET_ONE] == (posts, "post", "outgoing", x.USERNAME, "2018-10-10T20:19:24Z", "Posts")
    assert stored[x.DM_OUT] == (x.DM_CONVERSATION, "message", "outgoing", x.USERNAME, "2018-10-10T21:00:00Z", None)
    assert stored[x.DM_IN][:4] == (x.DM_CONVERSATION, "message", "incoming", x.FRIEND_ID)
    (body,) = rows(store, "SELECT json_extract(payload, '$.body') FROM messages WHERE message_id = ?", (x.DM_OUT,))[0]
    assert body == "hello -- friend"  # a dash-escaped line is read back as written
    members = json.loads(rows(store, "SELECT members FROM threads WHERE thread_id = ?", (x.DM_CONVERSATION,))[0][0])
    assert [member["identifier"] for member in members] == [x.ACCOUNT_ID, x.FRIEND_ID]


def test_media_folders_link_files_to_their_post_or_message(parsed):
    media = parsed["profile"]["media_store"]
    links = rows(
        media,
        "SELECT i.source_name, a.message_id FROM media_associations a JOIN media_items i"
        " USING (media_id) ORDER BY a.message_id",
    )
    assert links == [(f"{x.TWEET_ONE}-photo.jpg", x.TWEET_ONE), (f"{x.DM_OUT}-photo.jpg", x.DM_OUT)]
    archive_media = parsed["archive"]["media_store"]
    assert rows(archive_media, "SELECT a.message_id FROM media_associations a") == [("2200000000000000101",)]


def test_addresses_devices_following_and_likes(parsed):
    profile = parsed["profile"]
    store = profile["ip_log_store"]
    assert store["count"] == x.IP_COUNT
    assert rows(store, "SELECT ip, source, time FROM ip_logs ORDER BY time_sort") == [
        (x.CREATION_IP, "Account Creation IP", "2018-10-01T12:00:00Z"),
        ("203.0.113.5", "IP Audit", "2018-10-10T20:00:00Z"),
        ("2001:db8::5", "IP Audit", "2018-10-11T06:00:00Z"),
    ]
    (device,) = profile["devices"]
    assert device["device_name"] == "X for iPhone" and device["client_application_id"] == "258901"
    assert (device["first_seen"], device["last_seen"]) == ("2018-10-01T12:00:00Z", "2018-10-11T06:00:00Z")
    # The token opens a session: it is never kept.
    assert "secret-token-1" not in json.dumps(profile)
    assert [(row["account_id"], row["user_link"]) for row in profile["x_following"]] == [
        (x.FRIEND_ID, f"https://x.example/intent/user?user_id={x.FRIEND_ID}")
    ]
    assert [(row["tweet_id"], row["full_text"]) for row in profile["x_likes"]] == [(x.REPLY_TO, "liked text")]


def test_the_archive_reads_as_its_own_account(parsed):
    archive = parsed["archive"]
    assert archive["x_usernames"] == [x.ARCHIVE_USERNAME] and archive["x_account"]["created_via"] == "oauth"
    assert [row["tweet_id"] for row in archive["x_tweets"]] == ["2200000000000000101"]


def test_kinds_this_program_does_not_read_come_back_unread(parsed):
    reasons = unread_reasons(parsed["result"])
    for kind in ("block", "mute"):
        assert reasons[f"{parsed['production']}!{x.ACCOUNT_ID}-{kind}.txt"] == layout.NOT_READ


@pytest.mark.parametrize(
    "name, data, reason",
    [
        (
            "tweets.txt",
            b'Hash: SHA256\n\n[{"tweet": \n-----BEGIN PGP SIGNATURE-----\n{}\n-----END PGP SIGNATURE-----\n',
            "its JSON body does not parse: Expecting value on line 3 of the file, column 12",
        ),
        ("like.txt", b'Hash: SHA256\n[{"like": {}}]\n', None),
    ],
)
def test_a_body_that_does_not_parse_costs_only_that_file(tmp_path, name, data, reason):
    members = {k: v for k, v in x.production_members().items() if not k.endswith("archive.zip")}
    path = f"{x.ACCOUNT_ID}-{name}"
    members[path] = data
    production, run = parse_production(tmp_path, "broken.zip", members)
    (profile,) = run.result["profiles"]
    assert profile["x_account_ids"] == [x.ACCOUNT_ID]
    reasons = unread_reasons(run.result)
    if reason is None:  # without a blank line it is no signed text: no parser claims it
        assert reasons[f"{production}!{path}"] == "no parser reads this file"
    else:
        assert reasons[f"{production}!{path}"] == reason
        # The direct messages and the deleted post are still read.
        assert profile["communication_message_store"]["count"] == 3


def test_a_cut_body_keeps_the_records_before_the_cut_and_odd_records_cost_only_themselves(tmp_path):
    members = {k: v for k, v in x.production_members().items() if not k.endswith("archive.zip")}
    whole = x.signed(x.TWEETS).decode()
    cut = whole[: whole.index(f'"id_str": "{x.TWEET_TWO}"')]
    members[f"{x.ACCOUNT_ID}-tweets.txt"] = cut.encode()
    members[f"{x.ACCOUNT_ID}-direct-messages.txt"] = x.signed(
        [{"dmConversation": {"conversationId": "odd", "messages": 5}}, *x.DIRECT_MESSAGES]
    )
    members[f"{x.ACCOUNT_ID}-like.txt"] = x.signed([])
    production, run = parse_production(tmp_path, "cut.zip", members)
    (profile,) = run.result["profiles"]
    tweets = f"{production}!{x.ACCOUNT_ID}-tweets.txt"
    line = cut.count("\n") + 1
    assert unread_reasons(run.result)[tweets] == (
        f"read only in part: its JSON body does not parse: Expecting property name enclosed in double quotes on line {line}"
        " of the file, column 7;"
        " the 1 record(s) before it were kept"
    )
    assert [row["tweet_id"] for row in profile["x_tweets"]] == [x.TWEET_ONE, x.DELETED_TWEET]
    assert tweets not in run.result["parsed_inputs"]
    messages = f"{production}!{x.ACCOUNT_ID}-direct-messages.txt"
    assert (
        f"{messages}: 1 record(s) of an unexpected shape were left out (the first is record 1)"
        in run.result["warnings"]
    )
    assert profile["communication_message_store"]["count"] == 4
    # A file of no records is read, not lost.
    assert f"{production}!{x.ACCOUNT_ID}-like.txt" in run.result["parsed_inputs"] and profile["x_likes"] == []


@pytest.fixture(scope="module")
def with_odd_post(tmp_path_factory):
    """A production whose tweets file holds, as its second record, a post whose
    mentions are of an unexpected shape, parsed in one process."""
    folder = tmp_path_factory.mktemp("x-odd")
    members = x.production_members()
    odd = odd_post()
    members[f"{x.ACCOUNT_ID}-tweets.txt"] = x.signed([x.TWEETS[0], odd, *x.TWEETS[1:]])
    production, run = parse_production(folder, "odd.zip", members)
    return production, run.result, folder / "run"


def test_an_odd_post_costs_only_itself(with_odd_post):
    production, result, _stores = with_odd_post
    assert (
        f"{production}!{x.ACCOUNT_ID}-tweets.txt: 1 record(s) of an unexpected shape were left out "
        "(the first is record 2)" in result["warnings"]
    )
    profile = next(p for p in result["profiles"] if p["profile_id"] == x.ACCOUNT_ID)
    assert [row["tweet_id"] for row in profile["x_tweets"]] == [x.TWEET_ONE, x.TWEET_TWO, x.DELETED_TWEET]


_ODD_TWEET = {"id_str": "1", "created_at": "Wed Oct 10 20:19:24 +0000 2018", "entities": {"user_mentions": 5}}


@pytest.mark.parametrize("kind", ["tweets", "deleted-tweets"])
@pytest.mark.parametrize(
    "tweet, media",
    [
        (
            {
                "id_str": "1",
                "created_at": "Wed Oct 10 20:19:24 +0000 2018",
                "full_text": 'say "hi"\\\n\u2028 zoë 🦊',
                "favorite_count": 3,
                "retweet_count": True,
                "lang": None,
                "source": {"a": 1},
                "in_reply_to_user_id": 7,
                "in_reply_to_status_id_str": " 8 ",
                "entities": {"user_mentions": [{"id": 9, "screen_name": "b", "name": "Bé"}, "not a mention"]},
                "edit_info": {"initial": {"editableUntil": "2018-10-10T21:19:24.000Z"}},
                "deleted_at": "Thu Oct 11 01:00:00 -0500 2018",
            },
            None,
        ),
        (
            {"id_str": "2", "created_at": "2018-10-10T20:19:24Z", "text": "", "edit_info": []},
            [{"media_id": "x-media-1", "source_name": "2-a.jpg"}],
        ),
        ({"id_str": "3", "created_at": "not a time"}, None),
    ],
)
def test_a_post_record_and_payload_are_the_json_their_writers_make(kind, tweet, media):
    # Both texts are put together from their members: each must be what its
    # writer makes of what it holds, to the byte, with every member.
    evidence = {"evidence_sources": ["Tweets (é.txt)"], "source_locations": [{"file": "é.txt", "section": "Tweets"}]}
    context = (kind, "Tweets (é.txt)", "Tweets", evidence, "42", 'own "name"', "x-posts-42")
    items = [(1, json.dumps({"tweet": tweet}), tweet["id_str"], media), (2, json.dumps(_ODD_TWEET), "1", None)]
    records, rows, odd, reread = build_posts(context, items)
    rows = rows.rows()
    assert odd == [2] and not reread and len(records) == len(rows) == 1
    ((_bucket, _identity, _sort_key, record_text),) = records
    record = json.loads(record_text)
    assert list_record_text("x_tweets", record) == record_text and record["tweet_id"] == tweet["id_str"]
    assert set(record) == {
        "tweet_id",
        "source",
        "created_at",
        "in_reply_to_user_id",
        "in_reply_to_screen_name",
        "in_reply_to_status_id",
        "mentions",
        "favorite_count",
        "retweet_count",
        "language",
        "editable_until",
        "evidence_source",
        *(["deleted", "deleted_at"] if kind == "deleted-tweets" else []),
    }
    assert record["evidence_source"] == "Tweets (é.txt)"
    assert record["mentions"] == ([{"id": "9", "screen_name": "b", "name": "Bé"}] if tweet["id_str"] == "1" else [])
    payload = json.loads(rows[0][12])
    assert stores.message_row(payload) == rows[0]
    assert payload["sent"] == record["created_at"] and payload["author"] == 'own "name"'
    assert ("sent_raw" in payload) == (payload["sent"] != tweet["created_at"])
    assert payload.get("media") == media and payload.get("deleted", False) == (kind == "deleted-tweets")
    assert payload["content_missing"] == (not payload["body"] and not media)


def test_a_posts_sort_keys_are_those_of_its_time():
    # A time kept to the whole second gives its sort keys from its text: each
    # must be what the list and the store make of the time, whatever it was.
    times = [
        "Wed Oct 10 20:19:24 +0000 2018",
        "Wed Oct 10 20:19:24 -0500 2018",
        "Mon Dec 31 23:30:00 -0100 2018",
        "Sat Jan 01 00:00:00 +0130 0999",
        "2018-10-10T20:19:24Z",
        "2018-10-10 20:19:24+02:00",
        "2018-10-10T20:19:24.5Z",
        "2018-10-10T20:19:24.000Z",
        "2018-10-10T20:19:24.123456+00:00",
        "  2018-10-10T20:19:24Z ",
        "Thu Feb 30 20:19:24 +0000 2018",
        "2018-02-30T20:19:24Z",
        "2018-10-10T20:19:24",
        "2018-10-10",
        "not a time",
        "",
    ]
    context = ("tweets", "Tweets (t.txt)", "Tweets", {"evidence_sources": ["Tweets (t.txt)"]}, "42", "own", "t")
    items = [
        (number, json.dumps({"tweet": {"id_str": str(number), "created_at": created}}), str(number), None)
        for number, created in enumerate(times, 1)
    ]
    records, rows, odd, reread = build_posts(context, items)
    rows = rows.rows()
    assert not odd and not reread and len(records) == len(rows) == len(times)
    for created, (_bucket, _identity, sort_key, _text), row in zip(times, records, rows):
        sent, moment = layout.moment_of(created)
        assert (row[5], row[7]) == (sent, timeutil.sent_sort_key(sent)), created
        assert sort_key == ("" if moment is None else timeutil.sort_key(moment)), created


@pytest.mark.parametrize("job_items, crash", [(1, ""), (2, ""), (1000, ""), (1, x.TWEET_TWO)])
def test_posts_built_by_workers_are_what_one_process_reads(with_odd_post, tmp_path, job_items, crash):
    production, result, plain_stores = with_odd_post
    stores = tmp_path / "stores"
    built = run_with_workers(
        production, stores, job_items, "zarvo_backend.parsers.x.parser:message_row_of" if crash else "", crash
    )
    assert_built_as_one_process(built, result, stores, plain_stores, crash)


@pytest.fixture(scope="module")
def one_a_line(tmp_path_factory):
    """A production whose posts have no media files and whose tweets file
    holds one record a line, but for its second and third records on one
    line, and an odd post among them, parsed in one process."""
    folder = tmp_path_factory.mktemp("x-lines")
    members = {name: data for name, data in x.production_members().items() if "_tweets_media/" not in name}
    odd = odd_post()
    others = [
        x.tweet(str(1050118621198921800 + number), "Wed Oct 10 22:00:00 +0000 2018", f"post {number}")
        for number in range(5)
    ]
    body = x.signed([x.TWEETS[0], x.TWEETS[1], *others, odd], one_a_line=True).decode()
    members[f"{x.ACCOUNT_ID}-tweets.txt"] = body.replace(
        ",\n" + json.dumps(x.TWEETS[1]), ", " + json.dumps(x.TWEETS[1])
    )
    production, run = parse_production(folder, "lines.zip", members)
    return production, run.result, folder / "run"


def test_posts_one_a_line_are_read_as_any_others(one_a_line):
    production, result, _stores = one_a_line
    assert (
        f"{production}!{x.ACCOUNT_ID}-tweets.txt: 1 record(s) of an unexpected shape were left out "
        "(the first is record 8)" in result["warnings"]
    )
    profile = next(p for p in result["profiles"] if p["profile_id"] == x.ACCOUNT_ID)
    assert [row["tweet_id"] for row in profile["x_tweets"]] == [
        x.TWEET_ONE,
        x.TWEET_TWO,
        *(str(1050118621198921800 + number) for number in range(5)),
        x.DELETED_TWEET,
    ]
    assert profile["communication_message_store"]["count"] == 10


@pytest.mark.parametrize("job_items, crash", [(1, ""), (3, ""), (1000, ""), (1, "1050118621198921802")])
def test_posts_one_a_line_built_by_workers_are_what_one_process_reads(one_a_line, tmp_path, job_items, crash):
    production, result, plain_stores = one_a_line
    stores = tmp_path / "stores"
    built = run_with_workers(
        production, stores, job_items, "zarvo_backend.parsers.x.parser:message_row_of" if crash else "", crash
    )
    assert_built_as_one_process(built, result, stores, plain_stores, crash)


def _as_the_parser_reads(held: layout.RecordFile) -> tuple[list, int, str]:
    """The records, the count read and the fault of a file read as the
    parser reads posts: the texts `laid_out` finds, each read whole or
    rewound to, then the rest by `records`."""
    found = []
    try:
        for number, record_text in enumerate(list(held.laid_out()), 1):
            try:
                found.append(layout.record_of(record_text))
            except ValueError:
                held.rewind(number)
                del found[number - 1 :]
                break
        found.extend(held.records())
    except layout.BodyError as error:
        return found, held.read, str(error)
    return found, held.read, ""


@pytest.mark.parametrize(
    "body",
    [
        '[\n{"a": 1},\n{"b": [2, {"c": "}\\n  }"}]},\n[3],\n{}\n]\n',  # one a line
        json.dumps([{"a": {"b": [1, 2]}}, {"c": "x"}, [], {}], indent=2),  # indented
        json.dumps([{"a": {"b": [1, 2]}}, {"c": "x"}], indent="\t"),
        '[\n{"a": 1}, {"b": 2},\n{"c": 3}\n]',  # two on a line
        '[\n{"a": {"b": 1},\n"c": 2},\n{"d": 3}\n]',  # a line that ends in a closed member
        '[\n  {"a": "x",\n  "b": 1\n  },\n  {"c": 2}\n]',
        '[\n{"a": 1},\n5,\n{"c": 3}\n]',  # a record no object or array
        '[\n{"a": 1},\n{"b": ',  # cut
        '[\n{"a": 1},\n{"b": }\n]',
        '[\n{"a": 1}\n{"b": 2}\n]',  # no comma
        '[\n{"a": 1},\n{"b": 2},\n]',
        '[\n{"a": 1}\n] x',
        '[\n{"a": 1},',
        "[]",
        "[\n]",
        '{"a": 1}',
        '{"a": 1} x',
        "",
    ],
)
def test_records_laid_out_are_those_read_one_by_one_with_the_same_faults(body):
    text = "window.YTD.tweets.part0 = " + body
    alone = layout.RecordFile(text, archive=True)
    found = []
    try:
        found.extend(alone.records())
        fault = ""
    except layout.BodyError as error:
        fault = str(error)
    assert _as_the_parser_reads(layout.RecordFile(text, archive=True)) == (found, alone.read, fault)


def test_signed_text_never_reads_its_headers_or_signature():
    text = x.signed([{"note": "-----BEGIN PGP SIGNATURE----- inside a value"}]).decode()
    records, headers, signed = layout.records_of(text, archive=False)
    assert records == [{"note": "-----BEGIN PGP SIGNATURE----- inside a value"}]
    assert headers == ["-----BEGIN PGP SIGNED MESSAGE-----", "Hash: SHA256"] and signed is True
    unsigned, _headers, signed = layout.records_of('Header: 1\n\n{"a": 1}\n', archive=False)
    assert unsigned == [{"a": 1}] and signed is False
    with pytest.raises(layout.BodyError, match="no blank line"):
        layout.records_of("[1, 2]", archive=False)


@pytest.mark.parametrize(
    "body, kept, signed",
    [
        ("[1]\n-----BEGIN PGP SIGNATURE-----\n\nxyz\n", "[1]", True),
        ("[1]\n \t-----BEGIN PGP SIGNATURE----- \nxyz", "[1]", True),
        (
            '[1,\n"-----BEGIN PGP SIGNATURE-----",\n- -----BEGIN PGP SIGNATURE-----\n2]\n-----BEGIN PGP SIGNATURE-----\n',
            '[1,\n"-----BEGIN PGP SIGNATURE-----",\n-----BEGIN PGP SIGNATURE-----\n2]',
            True,
        ),
        ("-----BEGIN PGP SIGNATURE-----\n", "", True),
        ("[1]\n-----BEGIN PGP SIGNATURE----- x\n", "[1]\n-----BEGIN PGP SIGNATURE----- x\n", False),
        ("[1]\n", "[1]\n", False),
    ],
)
def test_the_signature_block_starts_at_the_first_line_of_its_mark_alone(body, kept, signed):
    assert layout.signed_body("Hash: SHA256\n\n" + body) == (kept, ["Hash: SHA256"], signed, 2)


@pytest.mark.parametrize(
    "text, records",
    [
        ('window.YTD.tweets.part0 = [{"tweet": {"id_str": "1"}}]', [{"tweet": {"id_str": "1"}}]),
        ("window.YTD.like.part12 =\n[]", []),
    ],
)
def test_archive_scripts_read_their_array(text, records):
    assert layout.records_of(text, archive=True)[0] == records


def test_an_archive_file_without_its_prefix_is_refused():
    with pytest.raises(layout.BodyError, match="window.YTD"):
        layout.records_of('[{"tweet": {}}]', archive=True)


@pytest.mark.parametrize(
    "name, kind, account",
    [
        ("1049385826474459136-tweets.txt", "tweets", "1049385826474459136"),
        ("12-account-creation-ip.txt", "account-creation-ip", "12"),
        ("tweets.txt", None, None),
        ("abc-tweets.txt", None, None),
    ],
)
def test_production_file_names(name, kind, account):
    assert layout.production_name(name) == ((account, kind) if kind else None)


@pytest.mark.parametrize(
    "name, place",
    [
        ("12_tweets_media/99-a.jpg", ("12", "tweets")),
        ("p/12_direct_messages_media/99-a.jpg", ("12", "direct_messages")),
        ("data/tweets_media/99-a.jpg", ("", "tweets")),
        ("data/media/99-a.jpg", None),
    ],
)
def test_media_folder_places(name, place):
    assert layout.media_place(name) == place


@pytest.mark.parametrize(
    "text, kept",
    [
        ("Wed Oct 10 20:19:24 +0000 2018", "2018-10-10T20:19:24Z"),
        ("Wed Oct 10 20:19:24 -0500 2018", "2018-10-11T01:19:24Z"),
        ("Sat Jan 01 00:00:00 -0000 0999", "0999-01-01T00:00:00Z"),
        ("Mon Dec 31 23:59:59 +0030 2018", "2018-12-31T23:29:59Z"),
        ("Thu Feb 29 20:19:24 +0000 2018", "Thu Feb 29 20:19:24 +0000 2018"),
        ("Wed Oct 10 24:19:24 +0000 2018", "Wed Oct 10 24:19:24 +0000 2018"),
        ("Wed Okt 10 20:19:24 +0000 2018", "Wed Okt 10 20:19:24 +0000 2018"),
        ("2018-10-10T21:00:00.000Z", "2018-10-10T21:00:00Z"),
        ("yesterday", "yesterday"),
    ],
)
def test_times_of_tweets_and_messages(text, kept):
    written, moment = layout.moment_of(text)
    assert written == kept and (moment is None) == (written == text)
    assert moment is None or timeutil.iso_utc(moment) == kept
