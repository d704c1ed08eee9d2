"""The shared readers: delimited text, HTML tables, workbooks, JSON, PDF text,
protected documents, and the times of table rows."""

import codecs
import io
import json
import warnings
import zipfile

import pytest

import apple_return
import meta_return
from office_crypto import encrypt_ooxml
from conftest import PARSE_FLAGS, run_bridge, unread_reasons
from zarvo_backend import timeutil
from zarvo_backend.readers import protected
from zarvo_backend.readers.csvtable import csv_rows, sniff_delimiter
from zarvo_backend.readers.htmltable import html_rows
from zarvo_backend.readers.jsonstream import json_arrays
from zarvo_backend.readers.pdftext import PdfPasswordError, pdf_pages
from zarvo_backend.readers.text import load_json
from zarvo_backend.readers.workbook import WorkbookRefused, sheet_names, workbook_rows

TITLED = 'Subscriber Report\nPrepared 2024-02-01\n\nName,Phone\nAl,555-0100\n"Bo, Jr.",555-0101\n'


def rows_of(rows):
    return [(row.title, row.values) for row in rows]


@pytest.mark.parametrize(
    "data",
    [
        TITLED.encode("utf-8"),
        codecs.BOM_UTF8 + TITLED.encode("utf-8"),
        TITLED.encode("utf-16"),  # with its byte-order mark
        TITLED.encode("utf-16-be").join([codecs.BOM_UTF16_BE, b""]),
        TITLED.replace(",", "\t").replace('"Bo\t Jr."', "Bo, Jr.").encode("utf-8"),
        TITLED.replace(",", ";").replace('"Bo; Jr."', "Bo, Jr.").encode("utf-8"),
        TITLED.replace("\n", "\r\n").encode("utf-8"),
        TITLED.replace("\n", "\r").encode("utf-8"),
    ],
    ids=["utf-8", "utf-8 mark", "utf-16 le", "utf-16 be", "tabs", "semicolons", "crlf", "cr"],
)
def test_delimited_text_finds_its_encoding_delimiter_and_header_below_the_title(data):
    assert rows_of(csv_rows(io.BytesIO(data))) == [
        ("Subscriber Report / Prepared 2024-02-01", {"Name": "Al", "Phone": "555-0100"}),
        ("Subscriber Report / Prepared 2024-02-01", {"Name": "Bo, Jr.", "Phone": "555-0101"}),
    ]


def test_legend_lines_split_sections_and_a_lone_value_stays_a_row():
    text = ("Calls\nFrom,To,Start\n1,2,2024-01-01\n3,,\n\nMessages\nSender,Body\nAl,hi\nEnds here\n").encode()
    assert rows_of(csv_rows(io.BytesIO(text))) == [
        ("Calls", {"From": "1", "To": "2", "Start": "2024-01-01"}),
        ("Calls", {"From": "3", "To": "", "Start": ""}),
        ("Messages", {"Sender": "Al", "Body": "hi"}),
        ("Messages", {"Sender": "Ends here"}),
    ]


def test_bytes_that_are_not_utf8_read_as_windows_1252_and_long_fields_do_not_end_the_file():
    # 0x81 and 0x9d are undefined in Windows-1252 and keep their Latin-1 code points.
    text = b"a,b\n\x93q\x94 \x92\x81\x9d\xe9 caf\xc3\xa9," + b"y" * 300000 + b"\nlast,row\n"
    rows = list(csv_rows(io.BytesIO(text)))
    assert rows[0].values["a"] == "\u201cq\u201d \u2019\x81\x9d\xe9 caf\xe9" and len(rows[0].values["b"]) == 300000
    assert rows[1].values == {"a": "last", "b": "row"}


@pytest.mark.parametrize("end", ["\n", "\r\n", "\r"], ids=["lf", "crlf", "cr"])
def test_a_quoted_field_keeps_its_line_breaks_whatever_the_line_ends(end):
    text = f'Sender,Body{end}Al,"one{end}two"{end}Bo,three{end}'.encode("utf-8")
    assert [row.values for row in csv_rows(io.BytesIO(text))] == [
        {"Sender": "Al", "Body": f"one{end}two"},
        {"Sender": "Bo", "Body": "three"},
    ]


def test_sniffing_prefers_the_delimiter_that_splits_lines_alike():
    assert sniff_delimiter(["a|b|c", "1|2,5|3", "4|5|6"]) == "|"
    assert sniff_delimiter(["just one field"]) == ","


def test_html_tables_stream_rows_under_their_headings():
    page = (
        "<html><body><h2>Logins</h2><table><tr><th>IP</th><th>Time (UTC)</th></tr>"
        "<tr><td>192.0.2.1</td><td>2024-01-01 00:00:00</td></tr>"
        "<tr><td>192.0.2.2<br>second line</td><td></td><td>extra</td></tr></table>"
        "<h2>Empty</h2><table><tr><th>A</th></tr></table></body></html>"
    ).encode()
    assert rows_of(html_rows(io.BytesIO(page), chunk_size=16)) == [
        ("Logins", {"IP": "192.0.2.1", "Time (UTC)": "2024-01-01 00:00:00"}),
        ("Logins", {"IP": "192.0.2.2\nsecond line", "Time (UTC)": "", "column 3": "extra"}),
    ]


def test_xlsx_sheets_are_read_row_by_row(tmp_path):
    from openpyxl import Workbook
    import datetime

    book = Workbook()
    sheet = book.active
    sheet.title = "Calls"
    sheet.append(["Call Detail Records"])
    sheet.append(["From", "Duration", "Start"])
    sheet.append(["5550100", 42, datetime.datetime(2024, 1, 2, 3, 4, 5)])
    other = book.create_sheet("Subscriber")
    other.append(["Name", "Email"])
    other.append(["Al", "al@example.com"])
    path = tmp_path / "book.xlsx"
    book.save(path)
    with open(path, "rb") as stream:
        rows = [(sheet, row.title, row.values) for sheet, row in workbook_rows(stream, "xlsx")]
    assert rows == [
        ("Calls", "Call Detail Records", {"From": "5550100", "Duration": "42", "Start": "2024-01-02 03:04:05"}),
        ("Subscriber", "", {"Name": "Al", "Email": "al@example.com"}),
    ]


# Cells of each kind a sheet may hold, and rows and cells that state no
# number; DATE is the style of a date, MAX_COLUMNS cuts the last row.
ODD_CELLS = """<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t xml:space="preserve"> plain </t></is></c>
<c r="C1" t="inlineStr"><is><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r><rPh sb="0" eb="1"><t>x</t></rPh></is></c>
<c r="D1" t="inlineStr"><is><t/></is></c><c r="E1" t="inlineStr"/></row>
<row r="2.0"><c r="A2"><v>42</v></c><c r="B2"><v>4.5</v></c><c r="C2"><v>1E3</v></c><c r="D2"><v></v></c>
<c r="E2" t="b"><v>1</v></c><c r="F2" t="b"><v>0</v></c><c r="G2" t="e"><v>#N/A</v></c>
<c r="H2" t="str"><f>A1</f><v>cached</v></c></row>
<row><c><v>1</v></c><c><v>2</v></c><c r="F3"><v>6</v></c><c><v>7</v></c><c r="h3"><v>8</v></c></row>
<row r="5"><c r="A5" s="DATE"><v>45000.5</v></c><c r="B5" s="DATE"><v>0.25</v></c><c r="C5" s="DATE"><v>1E10</v></c>
<c r="D5"><v>45000</v></c><c r="E5" t="d"><v>2024-01-02T03:04:05</v></c></row>
<row r="6"><c r="B6"><v>1</v></c><c r="TA6"><v>2</v></c></row>"""


def test_xlsx_cells_read_as_openpyxl_reads_them(tmp_path):
    """The sheet reader against openpyxl's own parser of the sheet, on a
    workbook openpyxl wrote (its styles and shared strings) whose sheet is
    replaced by one of odd cells."""
    import datetime
    from openpyxl import Workbook
    from openpyxl.worksheet._reader import WorkSheetParser
    from zarvo_backend.readers.workbook import MAX_COLUMNS, _sheet_rows, open_xlsx

    book = Workbook()
    book.active.append(["text", datetime.datetime(2024, 1, 2)])
    saved = tmp_path / "saved.xlsx"
    book.save(saved)
    with zipfile.ZipFile(saved) as archive:
        parts = {name: archive.read(name) for name in archive.namelist()}
    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    date = sheet.split('r="B1"', 1)[1].split('s="', 1)[1].split('"', 1)[0]
    head = sheet[: sheet.index("<sheetData>")].split("<dimension")[0]  # a sheet that states no size
    parts["xl/worksheets/sheet1.xml"] = (
        f"{head}<sheetData>{ODD_CELLS.replace('DATE', date)}</sheetData></worksheet>".encode()
    )
    # openpyxl writes its strings inline: the shared one is added.
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    parts["xl/sharedStrings.xml"] = f'<sst xmlns="{main}"><si><t>shared</t></si></sst>'.encode()
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"</Types>",
        (
            '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.'
            'spreadsheetml.sharedStrings+xml"/></Types>'
        ).encode(),
    )
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        b"</Relationships>",
        (
            '<Relationship Id="rIdStrings" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'sharedStrings" Target="sharedStrings.xml"/></Relationships>'
        ).encode(),
    )
    path = tmp_path / "odd.xlsx"
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in parts.items():
            archive.writestr(name, data)

    with open(path, "rb") as stream:
        book = open_xlsx(stream)
        try:
            ((title, part),) = book.sheets
            ours = list(_sheet_rows(book, part))
            with book.open(part) as source:
                parser = WorkSheetParser(
                    source, book.strings, data_only=True, epoch=book.epoch, date_formats=book.date_styles
                )
                theirs = []
                for number, cells in parser.parse():
                    width = min(max((cell["column"] for cell in cells), default=0), MAX_COLUMNS)
                    values = [None] * width
                    for cell in cells:
                        if cell["column"] <= width:
                            values[cell["column"] - 1] = cell["value"]
                    theirs.append((number, values))
        finally:
            book.close()
    assert title == "Sheet" and ours == theirs
    assert ours[0] == (1, ["shared", " plain ", "rich", "", None])
    assert ours[1] == (2, [42, 4.5, 1000.0, None, True, False, "#N/A", "cached"])
    assert ours[2] == (3, [1, 2, None, None, None, 6, 7, 8])
    assert ours[3] == (
        5,
        [
            datetime.datetime(2023, 3, 15, 12),
            datetime.time(6),
            "#VALUE!",
            45000,
            datetime.datetime(2024, 1, 2, 3, 4, 5),
        ],
    )
    # A cell past the last column read is not read, but the row runs to that column.
    assert ours[4] == (6, [None, 1] + [None] * (MAX_COLUMNS - 2))


def test_xlsx_date_styles_are_the_ones_openpyxl_tells(tmp_path):
    """The styles whose number format shows a date or time, built-in or the
    workbook's own, as openpyxl's whole stylesheet tells them."""
    import datetime
    from openpyxl import Workbook, load_workbook
    from zarvo_backend.readers.workbook import open_xlsx

    book = Workbook()
    formats = [
        "General",
        "0.00%",
        "@",
        "mm-dd-yy",
        "yyyy-mm-dd hh:mm",
        "h:mm:ss",
        "[h]:mm",
        '0.0" days"',
        "[$-409]d-mmm-yy;@",
        "#,##0;[Red]-#,##0",
    ]
    for row, number_format in enumerate(formats, 1):
        book.active.cell(row, 1, datetime.datetime(2024, 1, 2) if row % 2 else 1.5).number_format = number_format
    path = tmp_path / "formats.xlsx"
    book.save(path)
    theirs = load_workbook(path)._date_formats
    with open(path, "rb") as stream:
        ours = open_xlsx(stream)
        try:
            told = {style for style in range(len(formats) + 8) if style in ours.date_styles}
        finally:
            ours.close()
    assert told == theirs and len(told) >= 4


def rewritten(book: bytes, change) -> bytes:
    """The workbook `book` with the members `change` makes of its (name, bytes) members."""
    with zipfile.ZipFile(io.BytesIO(book)) as archive:
        members = [(name, archive.read(name)) for name in archive.namelist()]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive, warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a name written twice
        for name, data in change(members):
            archive.writestr(name, data)
    return out.getvalue()


SHEET_PART = "xl/worksheets/sheet1.xml"
# name: (the members made of a sound workbook's, why the workbook is refused)
BROKEN_WORKBOOKS = {
    "sheet part missing": (
        lambda members: [member for member in members if member[0] != SHEET_PART],
        "its sheet 'iCloud Logs' is kept in the part xl/worksheets/sheet1.xml, which the workbook does not hold",
    ),
    "sheet stored twice, the last copy empty": (
        lambda members: [*members, (SHEET_PART, b"")],
        "it holds its part xl/worksheets/sheet1.xml twice, and which copy is the workbook's cannot be told",
    ),
}


@pytest.mark.parametrize("broken", BROKEN_WORKBOOKS)
def test_a_workbook_missing_a_sheet_or_holding_a_part_twice_is_refused_with_why(broken):
    change, why = BROKEN_WORKBOOKS[broken]
    book = rewritten(apple_return.icloud_logs(), change)
    for read in (lambda: list(workbook_rows(io.BytesIO(book), "xlsx")), lambda: sheet_names(io.BytesIO(book), "xlsx")):
        with pytest.raises(WorkbookRefused) as refused:
            read()
        assert str(refused.value) == why


def test_sheet_names_come_from_the_workbook_part_alone():
    def spoiled(members):
        return [
            (name, b"<not xml" if name in ("xl/styles.xml", "xl/sharedStrings.xml") else data) for name, data in members
        ] + [("xl/sharedStrings.xml", b"<not xml")]

    book = rewritten(apple_return.workbook({"Calls": [["a"]], "Texts": [["b"]]}), spoiled)
    with pytest.raises(Exception):
        list(workbook_rows(io.BytesIO(book), "xlsx"))
    assert sheet_names(io.BytesIO(book), "xlsx") == ["Calls", "Texts"]


def test_broken_workbooks_in_a_return_are_named_with_why_and_the_rest_is_read(tmp_path):
    root = apple_return.build_production(tmp_path / "in")
    broken = {}
    for (name, (change, why)), report in zip(
        BROKEN_WORKBOOKS.items(), ("LOG/{}_iCloudLogs.xlsx", "Account/{}_AMS Transactions_Account.xlsx")
    ):
        path = root / apple_return.PRODUCTION / report.format(apple_return.DSID)
        path.write_bytes(rewritten(path.read_bytes(), change))
        broken[str(path)] = f"cannot be read: {why}"
    run = run_bridge([root, *PARSE_FLAGS, f"--zip-password={apple_return.PASSWORD}"], store_dir=tmp_path / "run")
    result = run.result
    assert result["ok"] is True
    assert {path: why for path, why in unread_reasons(result).items() if path in broken} == broken
    (profile,) = result["profiles"]
    assert "apple_icloud_logs_store" not in profile and "apple_billing_store" not in profile
    assert profile["apple_ids_lookups_store"]["count"] == 1
    assert profile["communication_message_store"]["count"] == len(apple_return.MESSAGES)


def test_xls_sheets_are_read_with_their_dates(tmp_path):
    import datetime
    import xlwt

    book = xlwt.Workbook()
    sheet = book.add_sheet("Logins")
    dated = xlwt.easyxf(num_format_str="YYYY-MM-DD HH:MM:SS")
    for column, label in enumerate(["Login", "IP", "When"]):
        sheet.write(0, column, label)
    sheet.write(1, 0, 7.0)
    sheet.write(1, 1, "192.0.2.9")
    sheet.write(1, 2, datetime.datetime(2024, 1, 2, 3, 4, 5), dated)
    path = tmp_path / "book.xls"
    book.save(str(path))
    with open(path, "rb") as stream:
        rows = [(sheet, row.values) for sheet, row in workbook_rows(stream, "xls")]
    assert rows == [("Logins", {"Login": "7", "IP": "192.0.2.9", "When": "2024-01-02 03:04:05"})]


def test_json_arrays_stream_the_items_of_every_array_below_the_top():
    document = b'{"account": {"id": 7}, "logins": [{"ip": "192.0.2.1"}, {"ip": "192.0.2.2"}], "notes": ["n"]}'
    assert list(json_arrays(io.BytesIO(document))) == [
        ("logins", {"ip": "192.0.2.1"}),
        ("logins", {"ip": "192.0.2.2"}),
        ("notes", "n"),
    ]


@pytest.mark.parametrize(
    "encode",
    [
        lambda text: text.encode("utf-8"),
        lambda text: codecs.BOM_UTF8 + text.encode("utf-8"),
        lambda text: codecs.BOM_UTF16_LE + text.encode("utf-16-le"),
        lambda text: codecs.BOM_UTF16_BE + text.encode("utf-16-be"),
    ],
    ids=["utf-8", "utf-8 mark", "utf-16 le", "utf-16 be"],
)
def test_json_streams_the_same_in_each_encoding_a_mark_names(encode):
    # Long enough that the transcoding of UTF-16 cuts characters (and surrogate pairs) between reads.
    items = [{"n": number, "text": "caf\u00e9 \U0001f600 " * (number % 7)} for number in range(4000)]
    document = json.dumps({"items": items}, ensure_ascii=False)
    assert [item for _path, item in json_arrays(io.BytesIO(encode(document)))] == items
    assert load_json(io.BytesIO(encode(document))) == {"items": items}


def pdf_bytes(text, password=None):
    from pypdf import PdfReader, PdfWriter
    from reportlab.pdfgen import canvas

    out = io.BytesIO()
    page = canvas.Canvas(out)
    page.drawString(72, 720, text)
    page.save()
    if password is None:
        return out.getvalue()
    writer = PdfWriter()
    for item in PdfReader(io.BytesIO(out.getvalue())).pages:
        writer.add_page(item)
    writer.encrypt(password)
    locked = io.BytesIO()
    writer.write(locked)
    return locked.getvalue()


def test_pdf_text_page_by_page_and_protected_pdfs_need_their_password():
    assert "Subscriber Alice" in "".join(pdf_pages(io.BytesIO(pdf_bytes("Subscriber Alice"))))
    locked = pdf_bytes("Subscriber Alice", password="pdf-secret")
    assert protected.protection("pdf", io.BytesIO(locked)) == protected.PDF
    assert protected.protection("pdf", io.BytesIO(pdf_bytes("open"))) == ""
    with pytest.raises(PdfPasswordError):
        list(pdf_pages(io.BytesIO(locked)))
    assert "Subscriber Alice" in "".join(pdf_pages(io.BytesIO(locked), b"pdf-secret"))
    assert protected.opens(protected.PDF, io.BytesIO(locked), b"pdf-secret")
    assert not protected.opens(protected.PDF, io.BytesIO(locked), b"other")


def test_a_workbook_in_the_clear_is_not_protected(tmp_path):
    from openpyxl import Workbook

    path = tmp_path / "book.xlsx"
    Workbook().save(path)
    with open(path, "rb") as stream:
        assert protected.protection("xlsx", stream) == ""
    assert protected.protection("xls", io.BytesIO(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 not a compound file")) == ""


def xlsx_bytes(rows):
    from openpyxl import Workbook

    book = Workbook()
    for row in rows:
        book.active.append(row)
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


def test_a_protected_workbook_opens_with_its_password():
    locked = encrypt_ooxml(xlsx_bytes([["Name", "Email"], ["Al", "al@example.com"]]), "book-secret")
    assert protected.protection("xlsx", io.BytesIO(locked)) == protected.WORKBOOK
    assert not protected.opens(protected.WORKBOOK, io.BytesIO(locked), b"other")
    opened = protected.unlocked(protected.WORKBOOK, io.BytesIO(locked), b"book-secret")
    assert [row.values for _sheet, row in workbook_rows(opened, "xlsx")] == [{"Name": "Al", "Email": "al@example.com"}]


@pytest.mark.parametrize("case", ["no password", "right password", "wrong password", "skip"])
def test_protected_pdfs_and_workbooks_are_asked_for_like_encrypted_members(tmp_path, case):
    folder = tmp_path / "return"
    folder.mkdir()
    (folder / "records.html").write_bytes(meta_return.second_account_records())
    locked = folder / "subpoena.pdf"
    locked.write_bytes(pdf_bytes("cover", password="pdf-secret"))
    (folder / "accounts.xlsx").write_bytes(encrypt_ooxml(xlsx_bytes([["Name"], ["Al"]]), "pdf-secret"))
    archive = tmp_path / "inner.zip"
    with zipfile.ZipFile(archive, "w") as out:
        out.writestr("letter.pdf", pdf_bytes("letter", password="pdf-secret"))
    (folder / "inner.zip").write_bytes(archive.read_bytes())
    extra = {
        "no password": [],
        "right password": ["--zip-password=pdf-secret"],
        "wrong password": ["--zip-password=not-it"],
        "skip": ["--skip-encrypted"],
    }[case]
    run = run_bridge([folder, *PARSE_FLAGS, *extra], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    result = run.result
    both = sorted([str(locked), str(folder / "accounts.xlsx"), f"{folder}/inner.zip!letter.pdf"])
    if case in ("no password", "wrong password"):
        assert result["ok"] is False and result["requires_password"] is True
        assert sorted(result["password_required_files"]) == both
    elif case == "skip":
        assert result["ok"] is True
        assert f"Skipped password-protected file: {locked}. Parsed other files" in result["warnings"]
        assert sorted(result["skipped_encrypted_files"]) == both
    else:
        assert result["ok"] is True and "skipped_encrypted_files" not in result
        assert unread_reasons(result)[str(locked)] == "no parser reads this file"
        assert unread_reasons(result)[str(folder / "accounts.xlsx")] == "no parser reads this file"


@pytest.mark.parametrize(
    "value, header, file_zone, zone_name, expected",
    [
        ("2024-01-02T03:04:05-05:00", "", None, "", {"time": "2024-01-02T08:04:05Z"}),
        ("2024-01-02 03:04:05", "Time (UTC)", None, "", {"time": "2024-01-02T03:04:05Z"}),
        ("2024-01-02T03:04:05.5", "Time (UTC)", None, "", {"time": "2024-01-02T03:04:05.500Z"}),
        ("2024-01-02 03:04:05 +01:00", "Time (UTC)", None, "", {"time": "2024-01-02T02:04:05Z"}),
        (
            "2024-02-30 03:04:05",
            "Time (UTC)",
            None,
            "",
            {"time": "2024-02-30 03:04:05", "timestamp_issues": [timeutil.NOT_A_TIME]},
        ),
        ("01/02/2024 03:04:05 PM", "Start (America/New_York)", None, "", {"time": "2024-01-02T20:04:05Z"}),
        ("2024-01-02 03:04", "Date GMT-5", None, "", {"time": "2024-01-02T08:04:00Z"}),
        ("2024-07-02 03:04:05", "Time", timeutil.zone_of("(Europe/Berlin)"), "", {"time": "2024-07-02T01:04:05Z"}),
        (
            "2024-01-02 03:04:05",
            "Time",
            None,
            "Pacific Time",
            {"time": "2024-01-02 03:04:05", "source_timezone": "Pacific Time"},
        ),
        (
            "2024-01-02 03:04:05",
            "Time",
            None,
            "",
            {"time": "2024-01-02 03:04:05", "timestamp_issues": [timeutil.NO_ZONE]},
        ),
        ("last Tuesday", "Time (UTC)", None, "", {"time": "last Tuesday", "timestamp_issues": [timeutil.NOT_A_TIME]}),
    ],
)
def test_row_times_are_utc_only_when_a_zone_is_stated(value, header, file_zone, zone_name, expected):
    members, moment = timeutil.row_time(value, header=header, file_zone=file_zone, zone_name=zone_name)
    assert members == expected
    assert (moment is not None) == expected["time"].endswith("Z")
