"""The conversation export script: the three document formats, texts from
returns that the formats cannot take as they are, and the ways it fails."""

import json
import os
import struct
import subprocess
import zipfile
import zlib
from datetime import datetime

import docx
import openpyxl
import pytest

from conftest import BACKEND, PYTHON
from zarvo_backend.exhibits.excel import CELL_LIMIT, fit_cell, sheet_names

SCRIPT = BACKEND / "backend_export_conversation_messages.py"


class Export:
    def __init__(self, completed):
        self.code = completed.returncode
        self.stderr = completed.stderr
        self.lines = [json.loads(line) for line in completed.stdout.splitlines() if line.strip()]

    @property
    def progress(self):
        return [line for line in self.lines if "__event" in line]

    @property
    def results(self):
        return [line for line in self.lines if "__event" not in line]


def run_export(*args) -> Export:
    environment = {key: value for key, value in os.environ.items() if not key.startswith("ZARVO_")}
    return Export(
        subprocess.run(
            [PYTHON, str(SCRIPT), *map(str, args)], capture_output=True, text=True, env=environment, timeout=120
        )
    )


def png(width=4, height=3) -> bytes:
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\x00" + b"\xff\x00\x00" * width for _ in range(height))
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(rows))
        + chunk(b"IEND", b"")
    )


def description(messages, **header):
    value = {
        "title": "Bookmarked Evidence",
        "subtitle": "Instagram | Threats | Generated January 9, 2023",
        "profileLabel": "alice",
        "profileId": "17841400000000001",
        "firstMessageTimeLabel": "January 5, 2023 at 10:00:00 AM UTC",
        "lastMessageTimeLabel": "January 6, 2023 at 11:30:00 AM UTC",
        "timeZoneLabel": "UTC",
        "exportLayout": "full",
        "hideRecipients": False,
        "messages": messages,
    }
    value.update(header)
    return json.dumps(value)


def message(**fields):
    value = {
        "direction": "incoming",
        "author": "bob",
        "thread": "Plans",
        "sent": "January 5, 2023 at 10:00:00 AM UTC",
        "sentUtc": "January 5, 2023 at 10:00:00 AM UTC",
        "sentRaw": "2023-01-05T10:00:00Z",
        "sentMs": 1672912800000,
        "parties": "alice, bob",
        "body": "see you at noon",
        "share": "",
        "share_text": "",
        "evidence_note": "",
        "flags": [],
        "content_missing": False,
        "hideParties": False,
        "fromAccount": "bob",
        "toAccount": "alice",
        "media": [],
    }
    value.update(fields)
    return value


def word_text(path) -> str:
    document = docx.Document(str(path))
    cells = [cell.text for table in document.tables for row in table.rows for cell in row.cells]
    return "\n".join([paragraph.text for paragraph in document.paragraphs] + cells)


def excel_rows(path, sheet=0):
    workbook = openpyxl.load_workbook(str(path))
    return [list(row) for row in workbook.worksheets[sheet].iter_rows(values_only=True)]


def excel_table(path, sheet=0):
    """The message table of a sheet as one dict per message."""
    rows = excel_rows(path, sheet)
    start = next(i for i, row in enumerate(rows) if str(row[0]).startswith("Time ("))
    heading = rows[start]
    return [{name: value for name, value in zip(heading, row) if name} for row in rows[start + 1 :]]


def write(tmp_path, text, name):
    source = tmp_path / "description.json"
    source.write_text(text, encoding="utf-8")
    return run_export(source, tmp_path / name), tmp_path / name


@pytest.mark.parametrize(
    "name, kind, magic",
    [
        ("exhibit.pdf", "pdf", b"%PDF-"),
        ("exhibit.DOCX", "word", b"PK"),
        ("exhibit.xlsx", "excel", b"PK"),
    ],
)
def test_each_format_is_written_in_place_and_answered_with_its_path(tmp_path, name, kind, magic):
    run, output = write(tmp_path, description([message(), message(direction="outgoing", author="alice")]), name)
    assert run.code == 0, run.stderr
    assert run.results == [{"ok": True, "output": str(output), "format": kind, "messages": 2}]
    assert run.progress and all(line["__event"] == "export_progress" for line in run.progress)
    assert output.read_bytes().startswith(magic)
    assert sorted(os.listdir(tmp_path)) == sorted(["description.json", name])
    # Written like any file the user saves, not private like a temporary one.
    assert os.stat(output).st_mode & 0o777 == 0o666 & ~current_umask()


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_the_documents_carry_the_header_and_every_part_of_a_message(tmp_path):
    full = message(
        body="line one\nline two",
        share="https://example.invalid/post",
        share_text="a post",
        flags=["Deleted (not in the final production)"],
        evidence_note="Source record 1:\nfile: a.html",
    )
    missing = message(author="carol", body="", content_missing=True)
    text = description([full, missing])
    run, output = write(tmp_path, text, "exhibit.docx")
    assert run.code == 0, run.stderr
    document = word_text(output)
    for expected in [
        "Bookmarked Evidence",
        "Instagram | Threats",
        "alice (17841400000000001)",
        "January 5, 2023 at 10:00:00 AM UTC (UTC)",
        "line one\nline two",
        "Shared: https://example.invalid/post",
        "Share: a post",
        "Deleted (not in the final production)",
        "Source record 1:\nfile: a.html",
        "Parties: alice, bob",
        "No content retained",
    ]:
        assert expected in document

    run, output = write(tmp_path, text, "exhibit.xlsx")
    assert run.code == 0, run.stderr
    table = excel_table(output)
    assert [row["Author"] for row in table] == ["bob", "carol"]
    assert table[0]["Message"] == "line one\nline two"
    assert table[0]["Flags"] == "Deleted (not in the final production)"
    assert table[1]["Content missing"] == "Yes"


# Texts from returns that a document format cannot hold or would misread.
HOSTILE = [
    ('=HYPERLINK("https://example.invalid","click")', '=HYPERLINK("https://example.invalid","click")'),
    ("+1 555 0100", "+1 555 0100"),
    ("bell\x07 and nul\x00 inside", "bell\ufffd and nul\ufffd inside"),
    ("half of a pair \ud83d alone", "half of a pair \ufffd alone"),
    ("kept: caf\u00e9 \u4f60\u597d \U0001f600 <b>&amp;</b>", "kept: caf\u00e9 \u4f60\u597d \U0001f600 <b>&amp;</b>"),
]


@pytest.mark.parametrize("name", ["exhibit.pdf", "exhibit.docx", "exhibit.xlsx"])
def test_texts_from_returns_are_written_as_texts(tmp_path, name):
    messages = [message(body=body, author=body, thread=body) for body, _ in HOSTILE]
    run, output = write(tmp_path, description(messages, title=HOSTILE[2][0]), name)
    assert run.code == 0, run.stderr
    if name.endswith(".docx"):
        document = word_text(output)
        for _, shown in HOSTILE:
            assert shown in document
    if name.endswith(".xlsx"):
        workbook = openpyxl.load_workbook(str(output))
        sheet = workbook.worksheets[0]
        cells = [cell for row in sheet.iter_rows() for cell in row if cell.value is not None]
        # Only the time columns hold anything but text: their date cells.
        assert {cell.column_letter for cell in cells if cell.data_type != "s"} == {"A"}
        assert all(cell.is_date for cell in cells if cell.data_type != "s")
        assert [row["Message"] for row in excel_table(output)] == [shown for _, shown in HOSTILE]


@pytest.mark.parametrize("name", ["exhibit.pdf", "exhibit.docx", "exhibit.xlsx"])
def test_long_texts_are_written_whole_where_the_format_allows(tmp_path, name):
    title, body = "T" * 2000, "word " * 40_000
    run, output = write(
        tmp_path, description([message(author="a" * 3000, body=body)], title=title, subtitle="S" * 2000), name
    )
    assert run.code == 0, run.stderr
    if name.endswith(".docx"):
        document = word_text(output)
        assert title in document
        assert body.strip() in document


@pytest.mark.parametrize(
    "header, per_message, hidden",
    [
        ({"hideRecipients": True}, [False, False], [True, True]),
        ({}, [True, False], [True, False]),
        ({}, [False, False], [False, False]),
    ],
)
def test_hidden_recipients_are_left_out(tmp_path, header, per_message, hidden):
    messages = [
        message(parties=f"secret-party-{i}, bob", toAccount=f"secret-to-{i}", hideParties=hide)
        for i, hide in enumerate(per_message)
    ]
    text = description(messages, **header)
    run, output = write(tmp_path, text, "exhibit.docx")
    assert run.code == 0, run.stderr
    document = word_text(output)
    for i, hide in enumerate(hidden):
        assert (f"secret-party-{i}" in document) is not hide
        assert (f"secret-to-{i}" in document) is not hide

    run, output = write(tmp_path, text, "exhibit.xlsx")
    assert run.code == 0, run.stderr
    cells = " ".join(str(value) for row in excel_rows(output) for value in row if value is not None)
    for i, hide in enumerate(hidden):
        assert (f"secret-party-{i}" in cells) is not hide
        assert (f"secret-to-{i}" in cells) is not hide


def test_thumbnails_are_shown_and_unreadable_ones_left_out(tmp_path):
    good = tmp_path / "thumb.png"
    good.write_bytes(png())
    broken = tmp_path / "broken.png"
    broken.write_bytes(b"\x89PNG not really")
    media = [
        {"status": "Local Match", "label": "photo.jpg", "thumbnailPath": str(good)},
        {"status": "Local Match", "label": "clip.mov", "thumbnailPath": str(broken)},
        {"status": "Missing Reference", "label": "gone.jpg", "thumbnailPath": str(tmp_path / "none.png")},
    ]
    text = description([message(media=media)])
    run, output = write(tmp_path, text, "exhibit.docx")
    assert run.code == 0, run.stderr
    with zipfile.ZipFile(output) as archive:
        pictures = [name for name in archive.namelist() if name.startswith("word/media/")]
    assert len(pictures) == 1
    document = word_text(output)
    for label in [
        "Media: photo.jpg (Local Match)",
        "Media: clip.mov (Local Match)",
        "Media: gone.jpg (Missing Reference)",
    ]:
        assert label in document

    run, output = write(tmp_path, text, "exhibit.pdf")
    assert run.code == 0, run.stderr
    assert output.read_bytes().count(b"/Subtype /Image") == 1


# 2023-01-05T10:00:00Z, and its wall time in New York (05:00) read as UTC.
SENT_MS = 1672912800000
NEW_YORK_WALL_MS = SENT_MS - 5 * 3600 * 1000


@pytest.mark.parametrize(
    "zone, label, headings, times",
    [
        (
            "America/New_York",
            "Eastern",
            ["Time (Eastern)", "Time (UTC)"],
            [datetime(2023, 1, 5, 5, 0), datetime(2023, 1, 5, 10, 0)],
        ),
        ("UTC", "UTC", ["Time (UTC)"], [datetime(2023, 1, 5, 10, 0)]),
    ],
)
def test_excel_times_are_date_cells_under_their_zone_and_the_sender_is_filled(tmp_path, zone, label, headings, times):
    dated = message(sentWallMs=NEW_YORK_WALL_MS if zone != "UTC" else SENT_MS, fromAccount="")
    undated = message(
        sent="Unknown time", sentUtc="", sentRaw="", sentMs=None, sentWallMs=None, author="carol", fromAccount=""
    )
    recorded = message(fromAccount="Not recorded", author="Unknown")
    run, output = write(
        tmp_path, description([dated, undated, recorded], timeZoneValue=zone, timeZoneLabel=label), "exhibit.xlsx"
    )
    assert run.code == 0, run.stderr
    rows = excel_rows(output)
    heading = next(row for row in rows if str(row[0]).startswith("Time ("))
    assert [name for name in heading if str(name).startswith("Time")] == headings
    table = excel_table(output)
    assert [table[0][name] for name in headings] == times
    assert [table[1][name] for name in headings] == ["Unknown time"] * len(headings)
    assert [row["From"] for row in table] == ["bob", "carol", "Not recorded"]
    sheet = openpyxl.load_workbook(str(output)).worksheets[0]
    first = rows.index(heading) + 2
    assert sheet.cell(row=first, column=1).number_format == "yyyy-mm-dd hh:mm:ss"


def test_excel_sheets_follow_the_worksheets_of_the_description(tmp_path):
    text = description(
        [message()],
        worksheets=[
            {"name": "Threats: [bob]/alice?", "messages": [message(body="first sheet")]},
            {"name": "threats  bob alice", "messages": [message(body="second sheet"), message(body="and more")]},
        ],
    )
    run, output = write(tmp_path, text, "exhibit.xlsx")
    assert run.code == 0, run.stderr
    assert openpyxl.load_workbook(str(output)).sheetnames == ["Threats bob alice", "threats bob alice (2)"]
    assert [row["Message"] for row in excel_table(output, 1)] == ["second sheet", "and more"]


@pytest.mark.parametrize(
    "wanted, names",
    [
        (["Messages"], ["Messages"]),
        (["", "'quoted'", "a/b\\c*d?e:f[g]h"], ["Messages", "quoted", "a b c d e f g h"]),
        (["x" * 40, "X" * 40], ["x" * 31, "X" * 27 + " (2)"]),
        (["Chat", "chat", "CHAT"], ["Chat", "chat (2)", "CHAT (3)"]),
    ],
)
def test_sheet_names_are_ones_excel_accepts(wanted, names):
    assert sheet_names(wanted) == names


@pytest.mark.parametrize(
    "text", ["a" * (CELL_LIMIT + 1), "a" * 100_000, "\U0001f600" * 20_000, "b" * (CELL_LIMIT - 1) + "\U0001f600"]
)
def test_a_cell_never_holds_more_than_excel_allows(text):
    fitted = fit_cell(text)
    units = len(fitted.encode("utf-16-le")) // 2
    assert units <= CELL_LIMIT
    kept = fitted[: fitted.rindex("\u2026 [")]
    assert text.startswith(kept)
    assert fitted.endswith(f"\u2026 [{len(text) - len(kept):,} more characters not shown]")


def test_a_cell_that_fits_is_kept_whole():
    text = "c" * (CELL_LIMIT - 2) + "\U0001f600"
    assert fit_cell(text) == text


@pytest.mark.parametrize(
    "source, name, code, reason",
    [
        ("", "x.pdf", 2, "the export description is empty"),
        ("{not json", "x.pdf", 2, "the export description is not JSON"),
        ("[1, 2]", "x.docx", 2, "the export description must be a JSON object"),
        ('{"messages": {"a": 1}}', "x.xlsx", 2, "messages must be a list of objects"),
        ('{"messages": [1]}', "x.xlsx", 2, "messages must be a list of objects"),
        ('{"messages": [{"media": "photo"}]}', "x.pdf", 2, "a message's media must be a list of objects"),
        ("{}", "x.html", 2, "cannot write .html files"),
        ("{}", "x", 2, "cannot write extension-less files"),
        ("{}", "missing-folder/x.pdf", 1, "cannot write in"),
    ],
)
def test_failures_exit_with_a_reason_and_write_nothing(tmp_path, source, name, code, reason):
    old = tmp_path / "x.pdf"
    old.write_bytes(b"the earlier export")
    run, output = write(tmp_path, source, name)
    assert run.code == code
    assert reason in run.stderr
    assert run.results == []
    assert old.read_bytes() == b"the earlier export"
    assert sorted(os.listdir(tmp_path)) == ["description.json", "x.pdf"]


@pytest.mark.parametrize("args", [[], ["only-one"], ["a.json", "b.pdf", "extra"]])
def test_it_takes_exactly_a_description_and_an_output(tmp_path, args):
    run = run_export(*args)
    assert run.code == 2
    assert "expected the description file and the output path" in run.stderr
    assert run.lines == []


def test_a_description_that_cannot_be_read_is_named(tmp_path):
    run = run_export(tmp_path / "gone.json", tmp_path / "x.pdf")
    assert run.code == 2
    assert f"cannot read the export description {tmp_path / 'gone.json'}" in run.stderr
    assert not (tmp_path / "x.pdf").exists()
