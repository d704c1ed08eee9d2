"""TikTok productions in both layouts (workbooks with their videos, and PDF
reports over category folders) parsed through the back end's command line and
checked in the result and the stores it wrote; and the PDF table reader
alone, on a table split over pages."""

import io

import pytest

import tiktok_return as t
from conftest import PARSE_FLAGS, run_bridge, store_rows, unread_reasons
from meta_return import zip_bytes
from zarvo_backend.readers.pdftext import PdfTable, pdf_lines


@pytest.fixture(scope="module")
def parsed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("tiktok")
    production = t.build_production(folder)
    run = run_bridge([production, *PARSE_FLAGS], store_dir=folder / "run")
    assert run.code == 0, run.stderr
    profiles = {profile["profile_id"]: profile for profile in run.result["profiles"]}
    return {
        "result": run.result,
        "book": profiles[t.USERNAME],
        "pdf": profiles[t.PDF_USERNAME],
        "production": production,
        "run": run,
    }


def test_one_profile_per_production_with_its_sign_up_binding(parsed):
    result, book, pdf = parsed["result"], parsed["book"], parsed["pdf"]
    assert result["ok"] is True and result["detected_provider"] == "tiktok" and len(result["profiles"]) == 2
    assert book["key"] == f"tiktok:{t.USERNAME}" and book["tiktok_usernames"] == [t.USERNAME]
    assert book["tiktok_user_ids"] == [t.USER_ID] and book["emails"] == [t.EMAIL] and book["phones"] == [t.PHONE]
    # "Signup Method:" beside "phone" is a fact, not a table header that would
    # read the lines below it as rows.
    binding = {"signup_method": "phone", "signup_via_id": t.SIGNUP_VIA_ID, "binding_id": t.BINDING_ID}
    assert book["tiktok_account"] == binding and {key: book[key] for key in binding} == binding
    assert (book["registration_date"], book["registration_ip"]) == ("2021-03-04T05:06:07Z", "198.51.100.77")
    assert book["devices"][0]["model"] == "iPhone13,2"
    assert book["devices"][0]["registration_date"] == "2021-03-04T05:06:07Z"
    # The PDF production's subscriber facts come as a table under its header.
    assert pdf["tiktok_user_ids"] == [t.PDF_USER_ID]
    assert pdf["tiktok_account"] == {"signup_method": "email", "signup_via_id": "", "binding_id": t.PDF_BINDING_ID}
    assert {"Reading TikTok records"} <= {line["stage"] for line in parsed["run"].progress}


def test_ip_sessions_and_logins_in_the_ip_log_store(parsed):
    book = store_rows(
        parsed["book"]["ip_log_store"],
        "SELECT ip, kind, time, json_extract(payload, '$.country') FROM ip_logs ORDER BY time_sort",
    )
    # The workbook's wall-clock times take the zone their header states.
    assert book == [
        ("198.51.100.77", "registration", "2021-03-04T05:06:07Z", None),
        ("203.0.113.10", "session", "2023-05-01T10:00:00Z", "US"),
        ("2001:db8::10", "session", "2023-05-02T11:30:00Z", "US"),
    ]
    pdf = store_rows(
        parsed["pdf"]["ip_log_store"],
        "SELECT ip, kind, time, json_extract(payload, '$.source_page') FROM ip_logs ORDER BY time_sort",
    )
    assert pdf == [
        ("192.0.2.50", "login", "2023-06-01T07:59:00Z", 1),
        ("192.0.2.50", "session", "2023-06-01T08:00:00Z", 1),
        ("192.0.2.50", "logout", "2023-06-01T09:00:00Z", 1),
        ("192.0.2.51", "session", "2023-06-02T08:00:00Z", 1),
        ("192.0.2.52", "session", "2023-06-03T08:00:00Z", 2),
    ]


def test_a_page_that_gives_no_rows_is_warned_with_its_number(parsed):
    sessions = f"{parsed['production']}!reports/App/IPSessionHistory_1.pdf"
    assert parsed["result"]["warnings"] == [f"{sessions}: no rows could be read from page {t.EMPTY_PAGE}"]
    assert unread_reasons(parsed["result"]) == {}


def test_videos_in_the_media_store_with_upload_times_and_captions(parsed):
    book = store_rows(
        parsed["book"]["media_store"],
        "SELECT source_name, kind, sort_date, json_extract(payload, '$.caption'),"
        " json_extract(payload, '$.video_id') FROM media_items ORDER BY sort_date",
    )
    assert book == [
        (f"{t.VIDEO_ONE}.mp4", "video", "2023-05-03T12:00:00", "first dance #fyp", t.VIDEO_ONE),
        (f"{t.VIDEO_TWO}.mp4", "video", "2023-05-04T12:00:00", "second video", t.VIDEO_TWO),
    ]
    # A caption that wraps onto a second line of the PDF is one caption.
    pdf = store_rows(
        parsed["pdf"]["media_store"], "SELECT source_name, json_extract(payload, '$.caption') FROM media_items"
    )
    assert pdf == [(f"{t.PDF_VIDEO}.mp4", "a caption that goes on over two lines")]


def test_messages_and_comments_in_the_message_store(parsed):
    stored = store_rows(
        parsed["book"]["communication_message_store"],
        "SELECT thread_id, author, direction, artifact_type, sent, json_extract(payload, '$.category')"
        " FROM messages ORDER BY sent",
    )
    assert stored == [
        ("conv-1", t.USERNAME, "outgoing", "message", "2023-05-05T09:00:00Z", None),
        ("conv-1", t.FRIEND, "incoming", "message", "2023-05-05T09:01:00Z", None),
        ("tiktok-comments-7300000000000000001", t.USERNAME, "outgoing", "comment", "2023-05-06T08:00:00Z", "Comments"),
    ]


def test_a_report_that_cannot_be_read_costs_that_file_only(tmp_path):
    members = t.pdf_members()
    members["reports/App/LoginLogoutHistory.pdf"] = b"%PDF-1.4\nnot a whole document"
    path = tmp_path / "tiktok.zip"
    path.write_bytes(zip_bytes(members))
    run = run_bridge([path, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    assert profile["profile_id"] == t.PDF_USERNAME and profile["ip_log_store"]["count"] == t.PDF_SESSIONS
    reason = unread_reasons(run.result)[f"{path}!reports/App/LoginLogoutHistory.pdf"]
    assert reason.startswith("cannot be read: "), reason


def test_workbooks_without_subscriber_facts_are_the_account_their_names_give(tmp_path):
    ip_data = t.workbook_members()[f"workbooks/{t.USERNAME} - IP Data.xlsx"]
    messages = t.workbook(
        {
            "Messages": [
                ["Conversation ID", "Sender", "Receiver", "Send Time", "Message"],
                ["conv-1", "tt_user", t.FRIEND, "2023-05-05 09:00:00 UTC", "hi bob"],
                ["conv-1", t.FRIEND, "tt_user", "2023-05-05 09:01:00 UTC", "hi"],
            ]
        }
    )
    path = tmp_path / "tiktok.zip"
    path.write_bytes(zip_bytes({"tt_user - IP Data.xlsx": ip_data, "tt_user - messages.xlsx": messages}))
    run = run_bridge([path, *PARSE_FLAGS], store_dir=tmp_path / "run")
    (profile,) = run.result["profiles"]
    assert profile["key"] == "tiktok:tt_user" and profile["display_name"] == "tt_user"
    assert profile["tiktok_usernames"] == ["tt_user"]
    # That account tells the messages' sides.
    directions = store_rows(profile["communication_message_store"], "SELECT direction FROM messages ORDER BY sent")
    assert directions == [("outgoing",), ("incoming",)]


@pytest.mark.parametrize(
    "pages, want_rows, want_empty",
    [
        # The header repeated on the next page goes on with the same table.
        (
            [
                t.table(40, [40, 200], [["IP Address", "Country"], ["192.0.2.1", "US"]]),
                t.table(40, [40, 200], [["IP Address", "Country"], ["192.0.2.2", "CA"]]),
            ],
            [(1, "192.0.2.1", "US"), (2, "192.0.2.2", "CA")],
            [],
        ),
        # A page that goes on without the header keeps the columns of the one before.
        (
            [
                t.table(40, [40, 200], [["IP Address", "Country"], ["192.0.2.1", "US"]]),
                t.table(40, [40, 200], [["192.0.2.2", "CA"]]),
            ],
            [(1, "192.0.2.1", "US"), (2, "192.0.2.2", "CA")],
            [],
        ),
        # A blank page and a page of nothing but its number are reported, not dropped unseen.
        (
            [t.table(40, [40, 200], [["IP Address", "Country"], ["192.0.2.1", "US"]]), [], [(300, 760, "Page 3 of 3")]],
            [(1, "192.0.2.1", "US")],
            [2, 3],
        ),
        # A cell left empty leaves the other cells in their own columns.
        (
            [
                t.table(
                    40, [40, 200, 360], [["IP Address", "Country", "Session Start"], ["192.0.2.1", "", "2024-01-01"]]
                )
            ],
            [(1, "192.0.2.1", None)],
            [],
        ),
    ],
)
def test_pdf_tables_join_over_pages(pages, want_rows, want_empty):
    table = PdfTable(pdf_lines(io.BytesIO(t.pdf(pages))), lambda cells: "IP Address" in cells)
    got = [(row.page, row.values.get("IP Address"), row.values.get("Country")) for row in table.rows()]
    assert got == want_rows and table.pages_without_rows == want_empty


@pytest.mark.parametrize(
    "header, tiktok",
    [
        (["Conversation ID", "Sender", "Receiver", "Send Time", "Message"], True),
        # The name alone does not make a workbook TikTok's: its header must be its table's.
        (["Item", "Amount", "Due"], False),
    ],
)
def test_a_workbook_is_tiktoks_by_its_name_and_its_header(tmp_path, header, tiktok):
    path = tmp_path / "return.zip"
    path.write_bytes(zip_bytes({"someone - messages.xlsx": t.workbook({"Sheet": [header, ["a", "b", "c", "d", "e"]]})}))
    run = run_bridge([path, *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    assert [p["provider"] for p in run.result["profiles"]] == (["tiktok"] if tiktok else [])
