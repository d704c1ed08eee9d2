"""The pieces under the parse: time reading, the streaming record reader and the store writers."""

import contextlib
import io
import json
import os
import pickle
import re
import sqlite3
import time
from pathlib import Path

import pytest

from zarvo_backend import stores, timeutil
from zarvo_backend.htmlrecords import read_records


@pytest.mark.parametrize(
    "text, iso, key",
    [
        ("2023-01-05 10:00:00 UTC", "2023-01-05T10:00:00Z", "2023-01-05T10:00:00"),
        ("2023-01-05T10:00:00Z", "2023-01-05T10:00:00Z", "2023-01-05T10:00:00"),
        ("2023-01-05T10:00:00.250-05:00", "2023-01-05T15:00:00.250Z", "2023-01-05T15:00:00"),
        ("2023-01-05 23:30:00+0200", "2023-01-05T21:30:00Z", "2023-01-05T21:30:00"),
        ("  2023-01-05 10:00:00 GMT ", "2023-01-05T10:00:00Z", "2023-01-05T10:00:00"),
        ("1672912800", "2023-01-05T10:00:00Z", "2023-01-05T10:00:00"),
        # A fraction of a second is kept, in milliseconds when they hold it; the sort key stays to the second.
        ("2023-01-05T10:00:24.123Z", "2023-01-05T10:00:24.123Z", "2023-01-05T10:00:24"),
        ("2023-01-05 10:00:24.1234567 UTC", "2023-01-05T10:00:24.123456Z", "2023-01-05T10:00:24"),
        ("1672912800.5", "2023-01-05T10:00:00.500Z", "2023-01-05T10:00:00"),
        ("1672912800.000250", "2023-01-05T10:00:00.000250Z", "2023-01-05T10:00:00"),
        ("0999-01-05T10:00:00+01:00", "0999-01-05T09:00:00Z", "0999-01-05T09:00:00"),
        # A zone word that names one US zone is that zone's offset, in any form of date and time.
        ("Tuesday, December 5, 2023 at 1:00:03 AM PST", "2023-12-05T09:00:03Z", "2023-12-05T09:00:03"),
        ("Tuesday, December 5, 2023 at 1:00:03.5 AM PST", "2023-12-05T09:00:03.500Z", "2023-12-05T09:00:03"),
        ("Tuesday, July 4, 2023 at 9:15:00\u202fPM EDT", "2023-07-05T01:15:00Z", "2023-07-05T01:15:00"),
        ("12/05/2023 01:00:03 AM CST", "2023-12-05T07:00:03Z", "2023-12-05T07:00:03"),
        ("2023-07-05 01:00:03 MDT", "2023-07-05T07:00:03Z", "2023-07-05T07:00:03"),
        ("2023-12-05T01:00:03.250 AKST", "2023-12-05T10:00:03.250Z", "2023-12-05T10:00:03"),
        ("Dec 5, 2023, 1:00:03 AM (HST)", "2023-12-05T11:00:03Z", "2023-12-05T11:00:03"),
        ("December 5, 2023 at 1:00:03 AM GMT", "2023-12-05T01:00:03Z", "2023-12-05T01:00:03"),
        ("2023-12-05 01:00:03 IST", "2023-12-05 01:00:03 IST", "!"),  # India, Israel or Ireland: as written
        ("2023-12-05 01:00:03 BST", "2023-12-05 01:00:03 BST", "!"),
        ("2023-01-05 10:00:00", "2023-01-05 10:00:00", "!"),  # no zone: kept as written, undated
        ("2023-02-30 10:00:00 UTC", "2023-02-30 10:00:00 UTC", "!"),
        ("2023-01-05 10:00:00+24:00", "2023-01-05 10:00:00+24:00", "!"),
        ("9999-12-31 23:30:00-01:00", "9999-12-31 23:30:00-01:00", "!"),  # past the last moment a date can hold
        ("0001-01-01 00:30:00+01:00", "0001-01-01 00:30:00+01:00", "!"),
        ("not recorded", "not recorded", "!"),
        ("", "", "!"),
        # UTC to the second, read by its digits alone where they make a real time.
        ("2024-02-29 10:00:00 UTC", "2024-02-29T10:00:00Z", "2024-02-29T10:00:00"),
        ("2000-02-29t23:59:59z", "2000-02-29T23:59:59Z", "2000-02-29T23:59:59"),
        ("2023-01-05T10:00:00\u00a0GMT", "2023-01-05T10:00:00Z", "2023-01-05T10:00:00"),
        ("2023-01-05 10:00:00 utc", "2023-01-05T10:00:00Z", "2023-01-05T10:00:00"),
        ("\u0662\u0660\u0662\u0663-01-05 10:00:00 UTC", "2023-01-05T10:00:00Z", "2023-01-05T10:00:00"),
        ("2100-02-29 10:00:00 UTC", "2100-02-29 10:00:00 UTC", "!"),
        ("0000-01-01 10:00:00 UTC", "0000-01-01 10:00:00 UTC", "!"),
        ("2023-13-05 10:00:00 UTC", "2023-13-05 10:00:00 UTC", "!"),
        ("2023-01-05 24:00:00 UTC", "2023-01-05 24:00:00 UTC", "!"),
        ("2023-01-05 10:60:00 UTC", "2023-01-05 10:60:00 UTC", "!"),
        ("2023-01-05 10:00:60 UTC", "2023-01-05 10:00:60 UTC", "!"),
        ("2023-01-05 10:00:00 Zulu", "2023-01-05 10:00:00 Zulu", "!"),
        # ... and at an offset of none, the way phone reports write it; any other offset is read.
        ("2024-03-02T08:01:00+00:00", "2024-03-02T08:01:00Z", "2024-03-02T08:01:00"),
        ("2024-03-02 08:01:00 -0000", "2024-03-02T08:01:00Z", "2024-03-02T08:01:00"),
        ("2024-03-02T08:01:00+00:30", "2024-03-02T07:31:00Z", "2024-03-02T07:31:00"),
        ("2024-02-30T08:01:00+00:00", "2024-02-30T08:01:00+00:00", "!"),
        ("2024-03-02T08:01:00+00:00:00", "2024-03-02T08:01:00+00:00:00", "!"),
    ],
)
def test_time_texts(text, iso, key):
    written, moment = timeutil.normalised(text)
    assert written == iso
    assert timeutil.sort_key(moment) == key
    if moment is not None:  # the keys of a time read are those of its text
        assert timeutil.iso_sort_keys(written) == (key, timeutil.sent_sort_key(written))
    assert timeutil.sent_forms(text) == (written, timeutil.sent_sort_key(written))


@pytest.mark.parametrize(
    "sent, key",
    [
        ("2023-01-05T10:00:00Z", "2023-01-05T10:00:00"),
        ("2024-02-29T23:59:59Z", "2024-02-29T23:59:59"),
        ("2023-02-29T10:00:00Z", "!"),
        ("2023-01-05T24:00:00Z", "!"),
        ("2023-01-05T10:60:00Z", "!"),
        ("2023-01-05T10:00:60Z", "!"),
        ("0000-01-01T10:00:00Z", "0000-01-01T10:00:00"),
        ("2023-01-05t10:00:00z", "2023-01-05T10:00:00"),
        (" 2023-01-05T10:00:00Z ", "2023-01-05T10:00:00"),
        ("2023-01-05T10:00:00.5Z", "2023-01-05T10:00:00.500"),
        ("\u0662\u0660\u0662\u0663-01-05T10:00:00Z", "!"),
    ],
)
def test_sent_sort_keys_of_times_in_utc(sent, key):
    assert timeutil.sent_sort_key(sent) == key


class Collect:
    def __init__(self, consume=lambda path: True):
        self.seen = []
        self.sections = []
        self.consume = consume

    def section(self, title):
        self.sections.append(title)

    def record(self, section, path, record, ancestors):
        self.seen.append((section, path, record.as_dict(), [a.as_dict() for a in ancestors]))
        return self.consume(path)


def read(html, handler, chunk=7):
    read_records(io.BytesIO(html.encode("utf-8")), handler, chunk_size=chunk)
    return handler


def test_records_split_when_their_first_label_comes_again():
    html = (
        "<h2>Ip Addresses</h2><table><tr><th>IP Address</th><td>1.1.1.1</td></tr><tr><th>Time</th><td>t1</td></tr>"
        "<tr><th>IP Address</th><td>2.2.2.2</td></tr><tr><th>Time</th><td>t2</td></tr></table>"
    )
    seen = read(html, Collect()).seen
    assert [item[2] for item in seen] == [
        {"IP Address": "1.1.1.1", "Time": "t1"},
        {"IP Address": "2.2.2.2", "Time": "t2"},
    ]


def test_nested_records_arrive_with_their_ancestors_and_kept_ones_join_their_parent():
    html = (
        "<h1>Title</h1><h2>Unified Messages</h2><table><tr><th>Thread</th><td><table>"
        "<tr><th>Thread Id</th><td>7</td></tr>"
        "<tr><th>Message</th><td><table><tr><th>Author</th><td>a &amp; b</td></tr>"
        "<tr><th>Attachments</th><td><table><tr><th>Linked Media File:</th><td>"
        "<a href='linked_media/x.jpg'>x</a></td></tr></table></td></tr></table></td></tr>"
        "<tr><th>Message</th><td><table><tr><th>Author</th><td>c</td></tr>"
        "<tr><th>Body</th><td>line one<br>  line   two </td></tr></table></td></tr>"
        "</table></td></tr></table>"
    )
    handler = read(html, Collect(consume=lambda path: path[-1:] != ("Attachments",)))
    assert handler.sections == ["Title", "Unified Messages"]
    messages = [item for item in handler.seen if item[1] == ("Thread", "Message")]
    assert messages[0][2] == {"Author": "a & b", "Attachments": [{"Linked Media File": "x"}]}
    assert messages[0][3][-1] == {"Thread Id": "7"}
    assert messages[1][2] == {"Author": "c", "Body": "line one\nline two"}
    thread = next(item for item in handler.seen if item[1] == ("Thread",))
    assert thread[2] == {"Thread Id": "7"}, "consumed messages are not kept in the thread"


def test_links_of_a_value_cell_are_kept():
    from zarvo_backend.htmlrecords import Record

    kept = []

    class Links(Collect):
        def record(self, section, path, record: Record, ancestors):
            kept.append(record.links)
            return True

    read(
        "<h2>S</h2><table><tr><th>Photo</th><td><img src='linked_media/a.jpg'><a href='b.mp4'>b</a></td></tr></table>",
        Links(),
    )
    assert kept == [["linked_media/a.jpg", "b.mp4"]]


def _rows_page(tail=""):
    thread = (
        "<tr><th>Thread Id</th><td>7</td></tr>"
        "<tr><th>Participants:</th><td>a &amp; b<br>c &lt;d&gt;<br />e</td></tr>"
        "<tr><th>Message</th><td><table><tr><th>Author</th><td>a</td></tr>"
        "<tr><th>Body</th><td> two  words &nbsp; &quot;q&quot; &#39;s<br/>line\u2003two </td></tr></table></td></tr>"
        "<tr> <td>Message</td>\n<td>\n<table>\n<tr><th>Author</th><th>b</th></tr>\n</table>\n</td> </tr>\n"
        "<tr><th>Message</th><td><table></table></td></tr>"
        "<tr><th>Message</th><td><table><tr><th>Author</th><td>c</td></tr><tr><th>Author</th><td>d</td></tr>"
        "</table></td></tr>"
        "<tr><th>Empty</th><td></td></tr><tr><th></th><td>no label</td></tr><tr><th> </th><td> </td></tr>"
        "<tr><th>Thread Id</th><td>8</td></tr><tr><th>Note</th><td>a\u200bb  c</td></tr>"
        "<tr><th>Spaced</th><td>  one   two\tthree\u2003four </td></tr>"
    )
    return (
        "<html><head><title><tr><th>T</th><td>in the title</td></tr></title>"
        "<script>var row = '<tr><th>S</th><td>in a script</td></tr>';</script></head><body>"
        "<!-- <table><tr><th>C</th><td>in a comment</td></tr></table> -->"
        f"<h2>Unified Messages</h2><table><tr><th>Thread</th><td><table>{thread}</table></td></tr></table>"
        "<tr><th>Outside</th><td>any table</td></tr>"
        "<table><tr><th>Head</th><td><h3><tr><th>In</th><td>a heading in a cell</td></tr></h3></td></tr></table>"
        "<table><tr><th>Head</th><td>x</td></tr><h3>Title<tr><th>In</th><td>a heading</td></tr></h3></table>"
        "<table><tr><th>Bold</th><td><b>x<tr>\n<th>In</th><td>a\u2003cell</td></tr></b></td></tr></table>"
        "<table><tr><th>Script</th><td><script>var row = '<tr><th>S</th><td>in a script</td></tr>';</script>"
        "</td></tr></table>"
        f"<h2>Second</h2><table><tr><th>Name</th><td>x<!-- c --></td></tr>{thread}</table>{tail}</body></html>"
    )


def _deep_page():
    from zarvo_backend.htmlrecords import MAX_TABLE_DEPTH

    inner = "<table><tr><th>Leaf</th><td>deepest</td></tr><tr><th>Other</th><td>leaf</td></tr></table>"
    for level in range(MAX_TABLE_DEPTH + 2):
        inner = f"<table><tr><th>Part</th><td>{inner}</td></tr></table>"
    return f"<h2>S</h2>{inner}<h2>After</h2><table><tr><th>Name</th><td>next</td></tr></table>"


READ_ALIKE = {
    "plain rows and their neighbours": _rows_page(),
    "after a tag whose end is uncertain": _rows_page(
        '<table><tr><th>X</th><td><div title="a><tr><th>In</th><td>a title</td></tr>">y</div></td></tr>'
        "<tr><th>Z</th><td>z</td></tr></table>" + _rows_page()
    ),
    "after a comment left open to the next chunks": _rows_page("<!-- " + "x" * 5000 + " -->" + _rows_page()),
    "tables nested past the limit": _deep_page(),
}


@pytest.mark.parametrize("chunk", [61, 4099, 1 << 20])
@pytest.mark.parametrize("case", READ_ALIKE)
def test_runs_of_plain_rows_read_as_their_tags_do(case, chunk, monkeypatch):
    # The parser reads upper-case tags as it reads lower-case ones, but only the
    # lower-case rows are taken as runs: both must give the same records.
    from zarvo_backend import htmlrecords

    html = READ_ALIKE[case]
    shouting = re.sub(
        r"(?s)<script>.*?</script>|<(/?)(table|tr|th|td|br)\b",
        lambda m: f"<{m.group(1)}{m.group(2).upper()}" if m.group(2) else m.group(0),
        html,
    )
    runs = []
    apply_run = htmlrecords._Target._apply_run
    monkeypatch.setattr(
        htmlrecords._Target, "_apply_run", lambda target, *run: (runs.append(run), apply_run(target, *run))
    )

    def records(page):
        seen, warnings = [], []

        class Keep(Collect):
            def record(self, section, path, record, ancestors):
                seen.append(
                    (section, path, record.fields and record.as_dict(), record.links, [a.as_dict() for a in ancestors])
                )
                return not path or path[-1] != "Message"

        read_records(io.BytesIO(page.encode("utf-8")), Keep(), chunk_size=chunk, on_warning=warnings.append)
        return seen, warnings

    expected = records(shouting)
    assert not runs
    assert records(html) == expected
    assert runs or chunk < 100, "the lower-case page was read by runs"


def _page(head, body):
    return (
        f"<html><head>{head}</head><body><h2>S</h2><table><tr><th>Name</th><td>{body}</td></tr></table></body></html>"
    )


UNKNOWN = "declares the unknown character set {!r}; it was read as UTF-8"

# (page bytes, the value read, the warning): pages decode by their byte-order
# mark or declaration, and bytes they do not allow never end the page.
ENCODED_PAGES = {
    "Windows-1252": (_page('<meta charset="windows-1252">', "café €").encode("cp1252"), "café €", None),
    "Latin-1, read as browsers do": (
        _page('<meta http-equiv="Content-Type" content="text/html; charset=ISO-8859-1">', "caf\xe9 \x80").encode(
            "latin-1"
        ),
        "café €",
        None,
    ),
    "Latin-1 by another name, with bytes Windows-1252 leaves undefined": (
        _page('<meta charset="iso_8859-1:1987">', "\x93q\x94 \x81\x9d").encode("latin-1"),
        "\u201cq\u201d \x81\x9d",
        None,
    ),
    "Shift JIS": (_page('<meta charset="shift_jis">', "日本語").encode("shift_jis"), "日本語", None),
    "UTF-16 with its mark": (_page("", "naïve").encode("utf-16"), "naïve", None),
    "UTF-16 declared in ASCII bytes": (_page('<meta charset="utf-16">', "naïve").encode(), "naïve", None),
    "an unknown character set": (
        _page('<meta charset="x-nonsense">', "naïve").encode(),
        "naïve",
        UNKNOWN.format("x-nonsense"),
    ),
    "a codec that is no character set": (
        _page('<meta charset="rot13">', "naïve").encode(),
        "naïve",
        UNKNOWN.format("rot13"),
    ),
    "a byte UTF-8 does not allow": (
        _page('<meta charset="utf-8">', "na\udcffve").encode("utf-8", "surrogateescape"),
        "na\ufffdve",
        "holds bytes that are not valid utf-8 text; they are shown as replacement characters",
    ),
    "a byte Shift JIS does not allow": (
        _page('<meta charset="shift_jis">', "日本")
        .encode("shift_jis")
        .replace("本".encode("shift_jis"), "本".encode("shift_jis") + b"\xff"),
        "日本\ufffd",
        "holds bytes that are not valid shift_jis text; they are shown as replacement characters",
    ),
}


@pytest.mark.parametrize("chunk", [5, 1 << 20])
@pytest.mark.parametrize("case", ENCODED_PAGES)
def test_pages_decode_by_their_character_set(case, chunk):
    data, value, warning = ENCODED_PAGES[case]
    warnings = []
    handler = Collect()
    read_records(io.BytesIO(data), handler, chunk_size=chunk, on_warning=warnings.append)
    assert [item[2] for item in handler.seen] == [{"Name": value}]
    assert warnings == ([warning] if warning else [])


def test_a_declaration_beyond_where_it_is_looked_for_does_not_switch_the_reading():
    # Found too late to choose the decoding, it must not change it part-way either.
    data = _page("<style>" + "p {}" * 1500 + '</style><meta charset="windows-1252">', "café").encode()
    for chunk in (64, 4099, 1 << 20):
        handler = Collect()
        read_records(io.BytesIO(data), handler, chunk_size=chunk)
        assert [item[2] for item in handler.seen] == [{"Name": "café"}], chunk


def test_tables_nested_too_deep_are_read_as_text_of_their_cell():
    from zarvo_backend.htmlrecords import MAX_TABLE_DEPTH

    inner = "<table><tr><th>Leaf</th><td>deepest</td></tr></table>"
    for level in range(3 * MAX_TABLE_DEPTH):
        inner = f"<table><tr><th>Part</th><td>{inner}</td></tr></table>"
    html = (
        f"<h2>S</h2><table><tr><th>Name</th><td>top</td></tr><tr><th>Nested</th><td>{inner}</td></tr></table>"
        "<h2>After</h2><table><tr><th>Name</th><td>next</td></tr></table>"
    )
    warnings = []
    handler = Collect(consume=lambda path: not path)
    read_records(io.BytesIO(html.encode()), handler, chunk_size=7, on_warning=warnings.append)
    top = handler.seen[-2][2]
    assert top["Name"] == "top" and handler.seen[-1][2] == {"Name": "next"}
    depth, value = 0, top["Nested"]
    while isinstance(value, list):
        depth, value = depth + 1, value[0].get("Part", value[0].get("Leaf"))
    assert depth == MAX_TABLE_DEPTH - 1 and "deepest" in value
    assert warnings == [f"holds tables nested more than {MAX_TABLE_DEPTH} deep; the deeper ones were read as text"]


# -- stores ------------------------------------------------------------------------

READER_COLUMNS = {
    "messages": {
        "messages": {
            "row_id",
            "message_id",
            "thread_id",
            "platform",
            "app",
            "author",
            "sent",
            "sent_date",
            "sent_sort",
            "artifact_type",
            "source_section",
            "direction",
            "content_missing",
            "payload",
        },
        "threads": {"thread_id", "label", "member_count", "members"},
    },
    "records": {"records": {"row_id", "bucket", "identity", "sort_key", "payload"}},
    "ip_logs": {"ip_logs": {"row_id", "ip", "port", "kind", "source", "source_detail", "time", "time_sort", "payload"}},
    "emails": {
        "emails": {
            "row_id",
            "email_id",
            "date_utc",
            "date_raw",
            "from_addr",
            "to_addr",
            "subject",
            "domains",
            "public_ips",
            "payload",
        },
        "email_bodies": {"email_id", "html_z"},
    },
    "media": {
        "media_items": {
            "row_id",
            "media_id",
            "kind",
            "source_name",
            "archive_source",
            "archive_member",
            "local_path",
            "url",
            "extension",
            "date_taken",
            "date_modified",
            "sort_date",
            "from_url",
            "collection",
            "association_count",
            "payload",
        },
        "media_associations": {
            "row_id",
            "id",
            "media_id",
            "association_type",
            "confidence",
            "message_id",
            "message_index",
            "thread_id",
            "thread_name",
            "sent",
            "sent_sort",
            "author",
            "payload",
        },
    },
}


@pytest.mark.parametrize("kind", sorted(READER_COLUMNS))
def test_schema_files_hold_the_columns_the_readers_use(kind):
    connection = sqlite3.connect(":memory:")
    tables, indexes = stores.schema_statements(kind)
    for statement in tables + indexes:
        connection.execute(statement)
    for table, columns in {**READER_COLUMNS[kind], "store_meta": {"key", "value"}}.items():
        assert {row[1] for row in connection.execute(f"PRAGMA table_info({table})")} == columns


@pytest.mark.parametrize(
    "value, error",
    [
        ({"id": "a:1", "n": 3, "x": -0.5, "big": 1e300, "ok": True, "none": None, "list": [1, [2, {}]]}, None),
        ({"text": 'caf\u00e9 \u2028 "quoted" \\ \x00\n', "\u00fc": "\U0001f600"}, None),
        ({1: "a", 2.5: "b", None: "c", False: "d"}, None),
        ("a string", None),
        ([], None),
        ({"x": float("nan")}, ValueError),
        ([float("-inf")], ValueError),
        ({"x": {1, 2}}, TypeError),
        ({("a",): 1}, TypeError),
    ],
)
def test_payload_json_is_compact_unescaped_and_refuses_what_no_query_reads(value, error):
    if error is not None:
        with pytest.raises(error):
            stores.to_json(value)
        return
    text = stores.to_json(value)
    assert text == json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    assert stores.to_json(json.loads(text)) == text


def test_records_seen_twice_are_one_row_with_both_sources(tmp_path, monkeypatch):
    monkeypatch.setattr(stores.writer, "BATCH_ROWS", 3)
    writer = stores.RecordStoreWriter(tmp_path, "people", "owner-1", "meta_relationships")
    for index in range(7):
        writer.add_record("", f"id-{index}", "", {"n": index, "evidence_sources": ["A (a.html)"]})
    writer.add_record(
        "",
        "id-2",
        "",
        {
            "n": 2,
            "evidence_sources": ["A (b.html)"],
            "source_presence": {"present_in": ["A (b.html)"], "missing_from": ["A (a.html)"]},
        },
    )
    descriptor = writer.finish()
    assert descriptor["count"] == 7 and descriptor["field"] == "meta_relationships"
    with sqlite3.connect(descriptor["path"]) as connection:
        (payload,) = connection.execute("SELECT payload FROM records WHERE identity = 'id-2'").fetchone()
        indexes = {row[0] for row in connection.execute("SELECT name FROM sqlite_master WHERE type = 'index'")}
        journal = connection.execute("PRAGMA journal_mode").fetchone()[0]
    assert json.loads(payload)["evidence_sources"] == ["A (a.html)", "A (b.html)"]
    # The second sighting thought the record missing from a.html; the first one was read there.
    assert json.loads(payload)["source_presence"] == {"present_in": ["A (a.html)", "A (b.html)"], "missing_from": []}
    assert "records_build_identity" not in indexes and "records_bucket_idx" in indexes
    assert journal == "delete"


def test_records_a_reader_knows_distinct_are_stored_as_given_without_the_identity_index(tmp_path, monkeypatch):
    monkeypatch.setattr(stores.writer, "BATCH_ROWS", 3)
    writer = stores.RecordStoreWriter(tmp_path, "events", "owner-1", "cell_events")
    rows = [("", f"id-{index}", f"k{index}", stores.to_json({"n": index})) for index in range(7)]
    writer.add_record_texts(rows[:4])
    writer.add_record_texts(rows[4:])
    writer.distinct = True
    assert writer.first_payloads(2) == [{"n": 0}, {"n": 1}]
    descriptor = writer.finish()
    assert descriptor["count"] == 7 and not writer.merged
    with sqlite3.connect(descriptor["path"]) as connection:
        stored = connection.execute(
            "SELECT bucket, identity, sort_key, payload FROM records ORDER BY row_id"
        ).fetchall()
        indexes = {row[0] for row in connection.execute("SELECT name FROM sqlite_master WHERE type = 'index'")}
    assert stored == rows
    assert indexes == {"records_bucket_idx", "sqlite_autoindex_store_meta_1"}


@pytest.mark.parametrize("read_part_way", [False, True])
@pytest.mark.parametrize("one_file", [False, True])
def test_repeated_messages_are_one_row_in_the_place_of_the_first(tmp_path, monkeypatch, read_part_way, one_file):
    # Repeats within the file the first message came from are joined once all
    # are in; a message from another file is joined on its way in.
    monkeypatch.setattr(stores.writer, "BATCH_ROWS", 4)
    writer = stores.MessageStoreWriter(tmp_path, "msgs", "owner")

    def add(message_id, file, body):
        writer.add_message(
            {"message_id": message_id, "body": body, "evidence_sources": [f"S ({'f.html' if one_file else file})"]}
        )

    # m1 three times, m2 twice; messages without an identity are never one.
    for number, message_id in enumerate(["m1", "m2", "", "m1", "m3", "", "m2", "m1", "m4"]):
        add(message_id, f"f{number}.html", f"text {number}")
    if read_part_way:
        assert [item["message_id"] for item in writer.first_payloads(10)] == ["m1", "m2", "", "m3", "", "m4"]
    add("m3", "late.html", "again")
    add("m5", "late.html", "new")
    descriptor = writer.finish()
    with sqlite3.connect(descriptor["path"]) as connection:
        rows = [
            (row_id, message_id, json.loads(payload))
            for row_id, message_id, payload in connection.execute(
                "SELECT row_id, message_id, payload FROM messages ORDER BY row_id"
            )
        ]
        indexes = {row[0] for row in connection.execute("SELECT name FROM sqlite_master WHERE type = 'index'")}
    assert descriptor["count"] == 7
    assert [(row_id, message_id, payload["body"]) for row_id, message_id, payload in rows] == [
        (1, "m1", "text 0"),
        (2, "m2", "text 1"),
        (3, "", "text 2"),
        (4, "m3", "text 4"),
        (5, "", "text 5"),
        (6, "m4", "text 8"),
        (7, "m5", "new"),
    ]
    evidence = {message_id: payload["evidence_sources"] for _row_id, message_id, payload in rows if message_id}
    assert evidence == (
        {message_id: ["S (f.html)"] for message_id in ("m1", "m2", "m3", "m4", "m5")}
        if one_file
        else {
            "m1": ["S (f0.html)", "S (f3.html)", "S (f7.html)"],
            "m2": ["S (f1.html)", "S (f6.html)"],
            "m3": ["S (f4.html)", "S (late.html)"],
            "m4": ["S (f8.html)"],
            "m5": ["S (late.html)"],
        }
    )
    assert {"messages_stable_identity_idx", "messages_thread_idx"} <= indexes


def _message(message_id, source, *, body="text", direction=""):
    return {
        "message_id": message_id,
        "body": body,
        "content_missing": not body,
        "direction": direction,
        "author": f"author of {message_id}",
        "evidence_sources": [source],
    }


@pytest.mark.parametrize("case", ["one file", "repeats in one file", "repeats from another file", "rows changed"])
def test_message_store_counts_are_the_stored_rows_however_they_came(tmp_path, case):
    # The writer counts what comes in while nothing is merged or changed;
    # once a repeat is merged or a row changed, the counts are the store's.
    writer = stores.MessageStoreWriter(tmp_path, "msgs", "owner")
    messages = [
        _message("m1", "S (a.html)", body=""),
        _message("m2", "S (a.html)", direction="outgoing"),
        _message("m3", "S (a.html)", body=""),
    ]
    if case == "repeats in one file":
        messages.append(_message("m1", "S (a.html)", body=""))
    elif case == "repeats from another file":
        messages += [_message("m3", "S (b.html)", body=""), _message("m4", "S (b.html)", direction="incoming")]
    for message in messages:
        writer.add_message(message)
    if case == "rows changed":
        writer.execute("UPDATE messages SET content_missing = 0, direction = 'incoming' WHERE message_id = 'm1'")
    undirected = sorted(writer.undirected_authors())
    descriptor = writer.finish()
    with sqlite3.connect(descriptor["path"]) as connection:
        (missing,) = connection.execute("SELECT COUNT(*) FROM messages WHERE content_missing = 1").fetchone()
        stored = sorted(row[0] for row in connection.execute("SELECT author FROM messages WHERE direction = ''"))
    assert descriptor["content_missing_count"] == missing == {"rows changed": 1}.get(case, 2)
    assert undirected == stored and len(stored) == {"rows changed": 1}.get(case, 2)


@pytest.mark.parametrize("links", [True, False])
def test_a_checkpoint_keeps_a_finished_store_and_a_resume_gets_a_copy_of_its_own(tmp_path, monkeypatch, links):
    from zarvo_backend.checkpoint import Checkpoint

    if not links:  # folders on different file systems, say

        def no_link(*_args):
            raise OSError(18, "Invalid cross-device link")

        monkeypatch.setattr("zarvo_backend.checkpoint.os.link", no_link)
    writer = stores.MessageStoreWriter(tmp_path / "first", "msgs", "owner")
    writer.add_message(_message("m1", "S (a.html)"))
    store = writer.finish()
    record = {"profiles": [{"meta_message_store": store}], "parsed_inputs": [], "warnings": [], "unread": []}
    checkpoint = Checkpoint(str(tmp_path / f"source-{links}"), "meta", f"digest-{links}", tmp_path / "second")
    checkpoint.start(fresh=True)
    try:
        checkpoint.save("unit", record)
        (kept,) = (checkpoint.folder / "units" / "unit" / "stores").iterdir()
        assert os.path.samefile(kept, store["path"]) == links
        restored = Path(checkpoint.restore("unit")["profiles"][0]["meta_message_store"]["path"])
        assert restored.is_relative_to(tmp_path / "second" / "message-stores")
        assert not os.path.samefile(restored, store["path"]), "the resumed store is not the checkpoint's file"
        with sqlite3.connect(restored) as connection:
            connection.execute("DELETE FROM messages")
        with sqlite3.connect(kept) as connection:
            assert connection.execute("SELECT message_id FROM messages").fetchall() == [("m1",)]
    finally:
        checkpoint.remove()
    with sqlite3.connect(store["path"]) as connection:
        assert connection.execute("SELECT message_id FROM messages").fetchall() == [("m1",)]


def test_a_store_takes_its_name_only_once_it_is_complete(tmp_path):
    writer = stores.MessageStoreWriter(tmp_path, "msgs", "owner")
    writer.add_message({"message_id": "m1", "sent": "2023-01-01T00:00:00Z"})
    writer.first_payloads(1)  # the row is in the file now
    folder = tmp_path / "message-stores"
    assert [path.suffix for path in folder.iterdir()] == [".partial"], (
        "a store cut short here is not one the program reads"
    )
    descriptor = writer.finish()
    assert [str(path) for path in folder.iterdir()] == [descriptor["path"]] and descriptor["path"].endswith(".sqlite")
    with sqlite3.connect(descriptor["path"]) as connection:
        assert connection.execute("SELECT message_id FROM messages").fetchall() == [("m1",)]


def _built_apart(rows):
    """Message rows as a worker process hands them over: pickled and read back."""
    return pickle.loads(pickle.dumps(stores.MessageRows(rows)))


def _store_tables(path):
    with sqlite3.connect(path) as connection:
        tables = [
            name
            for (name,) in connection.execute(
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'store_meta' ORDER BY name"
            )
        ]
        indexes = sorted(name for (name,) in connection.execute("SELECT name FROM sqlite_master WHERE type = 'index'"))
        return {
            table: connection.execute(f"SELECT * FROM {table} ORDER BY rowid").fetchall() for table in tables
        }, indexes


@pytest.mark.parametrize("apart", [False, True, "no process to be had"])
def test_rows_built_apart_are_stored_alike_by_their_own_process_or_here(tmp_path, monkeypatch, apart):
    # Worker-built rows go to a process of their own, between rows read here,
    # a thread, commits after every few rows and, once another file repeats
    # a message, the merges that the writer does itself again.
    monkeypatch.setattr(stores.writer, "BATCH_ROWS", 5)
    if apart == "no process to be had":

        def no_process(*_args, **_kwargs):
            raise OSError(11, "Resource temporarily unavailable")

        monkeypatch.setattr(stores.inserter.subprocess, "Popen", no_process)
    writer = stores.MessageStoreWriter(tmp_path / str(apart), "msgs", "owner")
    writer._hand_outs = 2 if apart else 0
    first = [
        stores.message_row(
            _message(
                f"m{number}",
                "S (a.html)",
                body="" if number % 4 == 0 else f"text {number}",
                direction="outgoing" if number % 3 else "",
            )
        )
        for number in range(12)
    ]
    block = _built_apart(first[:7])
    writer.add_message_rows(block.part(0, 3), "S (a.html)")
    assert (writer._inserter is not None) == (apart is True)
    writer.add_message(_message("here", "S (a.html)"))
    writer.add_thread("t1", "Thread", [{"name": "a"}])
    writer.add_message_rows(block.part(3, 7), "S (a.html)")
    writer.add_message_rows(_built_apart(first[7:] + [first[2]]), "S (a.html)")  # m2 again, from the same file
    writer.add_message_rows(
        [
            stores.message_row(_message("m5", "S (b.html)", body="again")),
            stores.message_row(_message("late", "S (b.html)")),
        ],
        "S (b.html)",
    )
    assert writer._inserter is None, "the file is taken back for the merges"
    # Worker-built rows after the merges go to a process again, which merges them alike.
    again = [
        stores.message_row(_message("m7", "S (b.html)", body="again")),
        stores.message_row(_message("later", "S (b.html)")),
    ]
    writer.add_message_rows(_built_apart(again), "S (b.html)")
    assert (writer._inserter is not None) == (apart is True)
    undirected = sorted(writer.undirected_authors())
    descriptor = writer.finish()
    contents, indexes = _store_tables(descriptor["path"])
    messages = contents["messages"]
    assert [(row[0], row[1]) for row in messages] == list(
        enumerate(
            ["m0", "m1", "m2", "here", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "m11", "late", "later"], 1
        )
    )
    assert json.loads(messages[6][-1])["evidence_sources"] == ["S (a.html)", "S (b.html)"]
    assert json.loads(messages[8][-1])["evidence_sources"] == ["S (a.html)", "S (b.html)"]
    assert [row[0] for row in contents["zarvo_message_text"]] == [row[0] for row in messages]
    assert contents["threads"] == [("t1", "Thread", 1, '[{"name":"a"}]')]
    assert (descriptor["count"], descriptor["content_missing_count"]) == (15, 3)
    assert undirected == sorted(
        [*(f"author of m{number}" for number in range(0, 12, 3)), "author of here", "author of late", "author of later"]
    )
    if apart is True:
        alone = stores.MessageStoreWriter(tmp_path / "alone", "msgs", "owner")
        for rows, source in (
            (first[:3], "S (a.html)"),
            ((stores.message_row(_message("here", "S (a.html)")),), None),
            (first[3:] + [first[2]], "S (a.html)"),
        ):
            alone.add_message_rows(rows, source)
        alone.add_thread("t1", "Thread", [{"name": "a"}])
        alone.add_message_rows(
            [
                stores.message_row(_message("m5", "S (b.html)", body="again")),
                stores.message_row(_message("late", "S (b.html)")),
            ],
            "S (b.html)",
        )
        alone.add_message_rows(again, "S (b.html)")
        assert _store_tables(alone.finish()["path"]) == (contents, indexes)


@pytest.mark.parametrize(
    "fault, error, words",
    [
        ("a row it cannot bind", sqlite3.ProgrammingError, "binding parameter"),
        ("the process killed", stores.StoreError, "writing a store stopped (killed by signal 9)"),
    ],
)
def test_a_failure_of_the_inserting_process_fails_the_store_and_leaves_nothing(tmp_path, fault, error, words):
    writer = stores.MessageStoreWriter(tmp_path, "msgs", "owner")
    writer._hand_outs = 2
    rows = [stores.message_row(_message(f"m{number}", "S (a.html)")) for number in range(20)]
    if fault == "a row it cannot bind":
        rows[9] = (*rows[9][:12], 1j, rows[9][13])
    writer.add_message_rows(_built_apart(rows), "S (a.html)")
    process = writer._inserter._process
    if fault == "the process killed":
        process.kill()
        process.wait()
    with pytest.raises(error, match=re.escape(words)):
        writer.finish()
    writer.abort()
    assert process.poll() is not None
    assert list((tmp_path / "message-stores").iterdir()) == []


def test_an_aborted_store_leaves_no_file(tmp_path):
    writer = stores.IpLogStoreWriter(tmp_path, "ips", "owner")
    writer.add_log(ip="1.1.1.1", port="", kind="k", source="s", source_detail="", time="", time_sort="!", payload={})
    writer.abort()
    assert list((tmp_path / "ip-log-stores").iterdir()) == []


def test_email_store_keeps_bodies_compressed(tmp_path):
    import base64
    import zlib

    writer = stores.EmailStoreWriter(tmp_path, "mail", "owner")
    writer.add_email(
        {"id": "m1", "from": "a@example.com", "subject": "Hi"},
        date_utc="2023-01-01T00:00:00",
        domains=["example.com", "example.org"],
        public_ips=["8.8.8.8"],
        html_body="<p>hé</p>",
    )
    descriptor = writer.finish()
    assert descriptor["path"].startswith(str(tmp_path / "record-stores"))
    with sqlite3.connect(descriptor["path"]) as connection:
        domains, ips = connection.execute("SELECT domains, public_ips FROM emails").fetchone()
        (body,) = connection.execute("SELECT html_z FROM email_bodies WHERE email_id = 'm1'").fetchone()
    assert (domains, ips) == ("example.com example.org", "8.8.8.8")
    assert zlib.decompress(base64.b64decode(body)).decode("utf-8") == "<p>hé</p>"


def test_message_store_keeps_the_identity_index_the_program_expects(tmp_path):
    writer = stores.MessageStoreWriter(tmp_path, "m", "owner")
    writer.add_message({"message_id": "x", "author": None, "sent": "2023-01-05T10:00:00Z", "direction": " Outgoing "})
    writer.add_message({"message_id": "x", "author": "", "sent": "2023-01-05T10:00:00Z"})
    writer.add_message({"message_id": "y", "app": "WhatsApp"})
    writer.add_message({"message_id": "z", "app": 3})
    descriptor = writer.finish()
    with sqlite3.connect(descriptor["path"]) as connection:
        rows = connection.execute("SELECT author, sent_date, direction, sent_sort FROM messages LIMIT 1").fetchall()
        apps = connection.execute("SELECT app FROM messages ORDER BY row_id").fetchall()
        (sql,) = connection.execute(
            "SELECT sql FROM sqlite_master WHERE name = 'messages_stable_identity_idx'"
        ).fetchone()
    assert rows == [("", "2023-01-05", "outgoing", "2023-01-05T10:00:00")]
    # The app filter reads the column; an app that is not text is none.
    assert apps == [("",), ("WhatsApp",), ("",)]
    assert "UNIQUE" in sql and "message_id <> ''" in sql


def test_headings_inside_a_layout_table_still_start_sections():
    html = (
        "<table><tr><td><h2>Emails</h2><table><tr><th>Emails</th><td>a@example.com</td></tr></table>"
        "<h2>Phone Numbers</h2><table><tr><th>Phone Numbers</th><td>+1 555</td></tr></table></td></tr></table>"
    )
    handler = read(html, Collect())
    assert handler.sections == ["Emails", "Phone Numbers"]
    assert [(item[0], item[2]) for item in handler.seen] == [
        ("Emails", {"Emails": "a@example.com"}),
        ("Phone Numbers", {"Phone Numbers": "+1 555"}),
    ]


def _doubled(offset, items):
    return [offset + 2 * item for item in items]


def _built_where(context, items):
    parent, offset, failing = context
    numbers = [number for number, _padding in items]
    if os.getpid() != parent:
        time.sleep(0.005)  # a worker slower than the reading, so that the reading builds runs itself
        if failing is not None and max(numbers) >= failing:
            raise ValueError("the worker cannot go on")
    return [(os.getpid(), offset + 2 * number) for number in numbers]


# A worker is full with as many jobs as it may hold, or with fewer large ones its pipe holds no more of.
@pytest.mark.parametrize("padding", [0, 200_000])
@pytest.mark.parametrize("failing", [None, 13])
def test_runs_built_here_while_the_worker_is_full_are_taken_in_their_turn(monkeypatch, failing, padding):
    from zarvo_backend import workers
    from zarvo_backend.parsers import reading

    monkeypatch.setattr(workers, "available_cores", lambda: 2)
    monkeypatch.setattr(reading, "JOB_ITEMS", 2)
    taken: list[tuple[int, int]] = []
    warnings: list[str] = []
    with reading.BuiltApart(
        _built_where,
        (os.getpid(), 100, failing),
        lambda built, _tag: taken.extend(built),
        size=reading.APART_BYTES,
        warn=warnings.append,
    ) as built:
        for item in range(60):
            built.add((item, "x" * padding), None)
    assert [value for _, value in taken] == [100 + 2 * item for item in range(60)]
    # Built by the worker and here alike; after the worker failed, here alone.
    assert len({pid for pid, _ in taken}) == 2
    assert len(warnings) == (failing is not None)
    if failing is not None:
        assert {pid for pid, value in taken if value >= 100 + 2 * 40} == {os.getpid()}


@pytest.mark.parametrize("apart", [False, True])
@pytest.mark.parametrize("fault", ["", "reading", "taking", "taking the last"])
def test_rows_built_apart_come_in_order_and_those_read_before_a_fault_are_kept(monkeypatch, apart, fault):
    from zarvo_backend import workers
    from zarvo_backend.parsers import reading

    monkeypatch.setattr(workers, "available_cores", lambda: 4)
    monkeypatch.setattr(reading, "JOB_ITEMS", 3)
    taken: list[tuple[int, str]] = []
    failures = [sqlite3.OperationalError("disk full")] if fault.startswith("taking") else []
    # Once the jobs "a a" and "b b b" are in (or all but the last, taken as the reading ends), once:
    # nothing more is taken.
    taken_before = 7 if fault == "taking the last" else 5

    def take(built, tag):
        if failures and len(taken) >= taken_before:
            raise failures.pop()
        taken.extend((value, tag) for value in built)

    tags = ["a", "a", "b", "b", "b", "b", "b", "c"]  # a new tag ends a job, and so do three items
    with (
        pytest.raises(ValueError if fault == "reading" else sqlite3.OperationalError)
        if fault
        else contextlib.nullcontext()
    ):
        with reading.BuiltApart(_doubled, 100, take, size=reading.APART_BYTES if apart else 0, warn=print) as built:
            assert (built._pool is not None) == apart
            for item, tag in enumerate(tags):
                built.add(item, tag)
            if fault == "reading":
                raise ValueError("the file ends inside a row")
    expected = [(100 + 2 * item, tag) for item, tag in enumerate(tags)]
    assert taken == (expected[:taken_before] if fault.startswith("taking") else expected)
    assert built._pool is None, "the workers are ended however the reading ends"
