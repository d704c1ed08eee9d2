"""The profile, case and e-mail analysis report scripts: what the reports
hold as real readers see it, ZIPs of several reports, long tables, texts
that look like markup, and the plain answers of what cannot be exported."""

import copy
import json
import os
import subprocess
import zipfile

import docx
import pytest

from conftest import BACKEND, PYTHON
from test_conversation_export import Export, word_text
from zarvo_backend.exhibits.cli import WriteError, write_beside

SCRIPTS = {
    "profile": BACKEND / "backend_export_profile.py",
    "case": BACKEND / "backend_export_case_profiles.py",
    "email": BACKEND / "backend_export_email_smart_analysis.py",
}
ZONE = "Eastern (America/New_York)"


def run_script(kind, document, output, folder=None) -> Export:
    path = (folder or output.parent) / f"{kind}-document.json"
    path.write_text(document if isinstance(document, str) else json.dumps(document), encoding="utf-8")
    environment = {key: value for key, value in os.environ.items() if not key.startswith("ZARVO_")}
    return Export(
        subprocess.run(
            [PYTHON, str(SCRIPTS[kind]), str(path), str(output)],
            capture_output=True,
            text=True,
            env=environment,
            timeout=300,
        )
    )


def pdf_text(path, page=None) -> str:
    pages = ["-f", str(page), "-l", str(page)] if page else []
    return subprocess.run(
        ["pdftotext", "-layout", *pages, str(path), "-"], capture_output=True, text=True, check=True
    ).stdout


def pdf_pages(path) -> int:
    info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))


def report_text(path) -> str:
    return pdf_text(path) if str(path).lower().endswith(".pdf") else word_text(path)


def ip_row(number, **fields):
    row = {
        "ip": f"198.51.{number // 250}.{number % 250}",
        "dateTime": f"March {number % 28 + 1}, 2024 at 9:05:00 AM EST",
        "type": "Login",
        "route": "mobile",
        "status": "ok",
        "count": 1,
    }
    row.update(fields)
    return row


def profile(identifier="17841400000000001", name="alice", **fields):
    value = {
        "id": identifier,
        "provider": "meta",
        "providerLabel": "Instagram",
        "profileIdLabel": "Account ID",
        "displayName": name,
        "primaryIdentifier": f"{name}_ig",
        "contact": {
            "names": ["Alice Example"],
            "usernames": [f"{name}_ig"],
            "emails": ["alice@example.com"],
            "phoneNumbers": ["+15551230000"],
            "addresses": ["1 Main St, Springfield"],
            "created": "January 1, 2020 at 7:00:00 PM EST",
        },
        "identifiers": [
            {"label": "Account ID", "value": identifier, "type": "account_id"},
            {"label": "Email", "value": "alice@example.com", "type": "email"},
        ],
        "devices": [{"id": "d1", "model": "iPhone 12", "osType": "iOS", "osVersion": "17.1", "uuid": "UUID-0001"}],
        "ipAddresses": [ip_row(1), ip_row(2, route="<b>bold</b>")],
        "billingProfiles": [],
        "googleVoice": [],
        "activityAggregates": [],
        "metaMachines": [],
        "locationRecords": [],
        "emailEvidence": [],
        "exportSections": [
            {
                "title": "Meta Notes",
                "headers": ["Time", "Note"],
                "plainText": True,
                "timeColumns": [0],
                "rows": [
                    ["March 2, 2024 at 1:00:00 PM EST", "{\\rtf1\\ansi not a document}"],
                    ["March 3, 2024 at 1:00:00 PM EST", "<b>stays literal</b> & more"],
                ],
            }
        ],
        "firstSeen": "March 1, 2024 at 9:05:00 AM EST",
        "lastSeen": "March 28, 2024 at 9:05:00 AM EST",
        "exportTimeZoneLabel": ZONE,
        "record_counts": {"messages": 12},
        "sourceReturns": [{"path": "/returns/instagram-2024.zip", "sha256": "9f" * 32}],
        "raw": {},
    }
    value.update(fields)
    return value


CASE_DETAILS = {
    "caseNumber": "2024-117",
    "caseName": "Harbor",
    "agency": "County PD",
    "investigator": "J. Doe",
    "timeZone": "America/New_York",
}


def case(*profiles, export_format="pdf"):
    return {
        "caseDetails": CASE_DETAILS,
        "exportFormat": export_format,
        "providers": [{"key": "meta", "displayName": "META", "profiles": list(profiles)}],
    }


def assert_profile_facts(text, identifier="17841400000000001"):
    for expected in [
        identifier,
        "2024-117",
        "Instagram",
        "alice@example.com",
        "+15551230000",
        "iPhone 12",
        "UUID-0001",
        "198.51.0.1",
        "198.51.0.2",
        "Meta Notes",
        "March 2, 2024 at 1:00:00 PM EST",
        ZONE,
        "IP:Port",
        "/returns/instagram-2024.zip",
        "9f" * 32,
        "2 entries from 2 addresses",
    ]:
        assert expected in text, expected
    # Texts from the evidence are shown as they are, never read as markup.
    assert "<b>bold</b>" in text and "<b>stays literal</b> & more" in text
    assert "{\\rtf1\\ansi not a document}" in text


@pytest.mark.parametrize("extension", [".pdf", ".docx", ".PDF"])
def test_a_profile_report_holds_its_facts_sections_and_sources(tmp_path, extension):
    output = tmp_path / f"alice{extension}"
    export = run_script("profile", {"caseDetails": CASE_DETAILS, "profile": profile()}, output)
    assert export.code == 0, export.stderr
    assert export.results == [{"ok": True, "output": str(output)}]
    assert {line["phase"] for line in export.progress} == {"reading", "writing"}
    assert all(line["__event"] == "export_progress" for line in export.progress)
    text = report_text(output)
    assert_profile_facts(text)
    assert "Date Range" in text and "March 1, 2024 at 9:05:00 AM EST to March 28, 2024 at 9:05:00 AM EST" in text
    assert sorted(os.listdir(tmp_path)) == sorted([output.name, "profile-document.json"])


@pytest.mark.parametrize("export_format, extension", [("word", ".docx"), ("pdf", ".pdf")])
def test_a_case_of_several_profiles_is_a_zip_of_one_report_each(tmp_path, export_format, extension):
    profiles = [profile("1001", "alice"), profile("1002", "bob: the / builder."), profile("1001", "alice")]
    output = tmp_path / "reports.zip"
    export = run_script("case", case(*profiles, export_format=export_format), output)
    assert export.code == 0, export.stderr
    assert export.results == [{"ok": True, "output": str(output)}]
    packaging = [line for line in export.progress if line.get("phase") == "packaging"]
    # Progress is throttled: the first and the last count of a phase always go out.
    counts = [(line["current"], line["total"]) for line in packaging]
    assert counts[0] == (0, 3) and counts[-1] == (3, 3) and counts == sorted(counts)
    assert export.progress.index(packaging[0]) > max(
        number for number, line in enumerate(export.progress) if line["phase"] == "writing"
    )
    with zipfile.ZipFile(output) as archive:
        names = archive.namelist()
        assert names == [
            f"alice (1001){extension}",
            f"bob the builder (1002){extension}",
            f"alice (1001) (2){extension}",
        ]
        archive.extractall(tmp_path / "unpacked")
    for name, identifier in zip(names, ["1001", "1002", "1001"]):
        assert_profile_facts(report_text(tmp_path / "unpacked" / name), identifier)
    assert not [name for name in os.listdir(tmp_path) if name.endswith(".part")]


def test_a_case_written_as_one_document_holds_every_profile(tmp_path):
    output = tmp_path / "case.docx"
    export = run_script("case", case(profile("1001", "alice"), profile("1002", "bob")), output)
    assert export.results == [{"ok": True, "output": str(output)}]
    text = word_text(output)
    assert "1001" in text and "1002" in text and text.count("Meta Notes") == 2


def test_a_long_table_runs_over_pages_with_its_header_on_each(tmp_path):
    rows = [ip_row(number) for number in range(1200)]
    # A row taller than a whole page is split inside itself, and the rows after it still come.
    rows.insert(600, ip_row(5000, status="long " * 9000))
    rows.insert(700, ip_row(6000, status="  first line\nsecond line"))
    subject = profile(ipAddresses=rows)
    pdf, word = tmp_path / "long.pdf", tmp_path / "long.docx"
    for output in (pdf, word):
        export = run_script("profile", {"caseDetails": CASE_DETAILS, "profile": subject}, output)
        assert export.results == [{"ok": True, "output": str(output)}], export.stderr
    pages = pdf_pages(pdf)
    assert pages > 20
    table_pages = [page for page in range(1, pages + 1) if "198.51." in pdf_text(pdf, page)]
    assert len(table_pages) > 20
    assert all("IP:Port" in pdf_text(pdf, page) for page in table_pages)
    text = pdf_text(pdf)
    for number in (0, 599, 5000, 600, 1199):
        row = ip_row(number)
        assert f"{row['ip']} " in text, number
    table = docx.Document(str(word)).tables[-2]  # the last table is the source returns
    assert len(table.rows) == 1203
    assert table.rows[0]._tr.trPr.xpath("./w:tblHeader")
    assert [cell.text for cell in table.rows[1202].cells][1] == ip_row(1199)["ip"]
    assert table.rows[701].cells[3].text == "  first line\nsecond line"


def analysis(**fields):
    value = {
        "timeZone": "America/New_York",
        "profile": "alice@example.com",
        "recordsAnalyzed": 1234,
        "uniqueSenders": 2,
        "uniqueRecipients": 1,
        "uniquePublicIps": 2,
        "leadCategories": ["Ride Share", "Finance / Payments"],
        "senders": [{"address": "receipts@rides.example", "count": 900}, {"address": "<b>x</b>@y.example", "count": 3}],
        "recipients": [{"address": "alice@example.com", "count": 1230}],
        "domains": [{"domain": "rides.example", "count": 900}, {"domain": "bank.example", "count": 40}],
        "publicIps": [{"ip": "203.0.113.9", "count": 77}, {"ip": "2001:db8::1", "count": 5}],
    }
    value.update(fields)
    return value


@pytest.mark.parametrize("extension", [".docx", ".pdf"])
def test_the_email_analysis_report_lists_every_count(tmp_path, extension):
    output = tmp_path / f"email-smart-analysis-report{extension}"
    export = run_script("email", analysis(), output)
    assert export.results == [{"ok": True, "output": str(output)}], export.stderr
    text = report_text(output)
    for expected in [
        "Records analyzed",
        "1,234",
        "Unique senders",
        "receipts@rides.example",
        "900",
        "<b>x</b>@y.example",
        "Recipients",
        "1,230",
        "rides.example",
        "bank.example",
        "40",
        "203.0.113.9",
        "77",
        "2001:db8::1",
        "Ride Share | Finance / Payments",
        "America/New_York",
    ]:
        assert expected in text, expected


def test_an_analysis_without_counts_derives_the_unique_counts_and_names_no_leads(tmp_path):
    output = tmp_path / "a.docx"
    run_script("email", {"senders": [{"address": "a@b.example", "count": 1}]}, output)
    document = docx.Document(str(output))
    facts = {row.cells[0].text: row.cells[1].text for row in document.tables[0].rows}
    assert facts["Unique senders"] == "1" and "Unique public IPs" not in facts
    assert facts["Lead categories"] == "No lead-category domains detected" and facts["Time Zone"] == "UTC"


def test_a_summary_without_lists_writes_its_counts_and_no_empty_tables(tmp_path):
    output = tmp_path / "a.docx"
    run_script(
        "email", {"recordsAnalyzed": 6, "uniqueSenders": 4, "domains": [{"domain": "uber.com", "count": 3}]}, output
    )
    document = docx.Document(str(output))
    facts = {row.cells[0].text: row.cells[1].text for row in document.tables[0].rows}
    assert facts["Unique senders"] == "4" and "Unique public IPs" not in facts
    text = "\n".join(p.text for p in document.paragraphs)
    assert "Domains" in text and "Senders" not in text and "No records found." not in text


REFUSALS = [
    ("profile", {"profile": profile()}, "r.txt", "Cannot write .txt files; the output must end in .pdf or .docx"),
    ("case", case(profile()), "r.xlsx", "Cannot write .xlsx files; the output must end in .pdf, .docx or .zip"),
    ("email", analysis(), "r", "Cannot write extension-less files; the output must end in .pdf or .docx"),
    ("profile", '{"profile": {"id": "1",', "r.pdf", "The profile document is not JSON: "),
    ("case", "", "r.pdf", "The case document is empty"),
    ("email", "[1, 2]", "r.docx", "The analysis document must be a JSON object"),
    ("email", "[" * 100000 + "]" * 100000, "r.docx", "The analysis document "),
    (
        "profile",
        {"caseDetails": CASE_DETAILS},
        "r.pdf",
        'The profile document must hold the profile as an object under "profile"',
    ),
    ("profile", {"profile": profile(devices="iPhone")}, "r.pdf", "Devices must be a list of objects"),
    (
        "profile",
        {"profile": profile(exportSections=[{"title": "Notes", "headers": ["A"], "rows": "x"}])},
        "r.docx",
        "The rows of the export section 'Notes' must be lists",
    ),
    ("case", {"caseDetails": "2024-117", "providers": []}, "r.pdf", "CaseDetails must be an object"),
    ("case", {"providers": {"meta": []}}, "r.pdf", "Providers must be a list of objects"),
    ("case", case(), "r.zip", "The case document holds no profile to export"),
    ("case", case(profile(), export_format="html"), "r.zip", 'A ZIP of reports needs "exportFormat" "pdf" or "word"'),
    ("email", {"timeZone": "UTC"}, "r.docx", "The analysis document holds no e-mail analysis"),
    ("email", analysis(senders="a@b.example"), "r.docx", "The analysis's senders must be a list of objects"),
    ("email", analysis(), "missing/r.docx", "Cannot write in "),
]


@pytest.mark.parametrize("kind, document, output, error", REFUSALS, ids=[f"{row[0]}-{row[3][:40]}" for row in REFUSALS])
def test_what_cannot_be_exported_is_answered_in_plain_words(tmp_path, kind, document, output, error):
    export = run_script(kind, document, tmp_path / output, tmp_path)
    assert export.code == 0 and "Traceback" not in export.stderr
    assert len(export.results) == 1 and export.results[0]["ok"] is False
    assert export.results[0]["error"].startswith(error), export.results[0]["error"]
    assert sorted(os.listdir(tmp_path)) == [f"{kind}-document.json"]


def test_a_failed_write_leaves_the_earlier_file_and_no_partial_one(tmp_path):
    output = tmp_path / "report.pdf"
    output.write_bytes(b"earlier report")

    def half_written(partial):
        with open(partial, "wb") as stream:
            stream.write(b"%PDF-half")
        raise OSError(28, "No space left on device")

    with pytest.raises(WriteError, match="No space left on device"):
        write_beside(str(output), half_written)
    assert output.read_bytes() == b"earlier report"
    assert os.listdir(tmp_path) == ["report.pdf"]


def test_records_that_are_not_texts_are_written_as_text(tmp_path):
    subject = copy.deepcopy(profile())
    subject["exportSections"][0]["rows"].append([{"nested": ["value", 3]}, None])
    subject["exportSections"][0]["rows"].append(["short row"])
    subject["raw"] = {
        "textnow_calls": [{"started_at": "March 4, 2024", "direction": "outgoing", "to": "+15550001111"}],
        "snapchat_user_profile": {"display_name": "Al\x00ice"},
    }
    output = tmp_path / "r.docx"
    export = run_script("profile", {"profile": subject}, output)
    assert export.results == [{"ok": True, "output": str(output)}], export.stderr
    text = word_text(output)
    assert '{"nested": ["value", 3]}' in text and "short row" in text
    assert "TextNow Calls" in text and "+15550001111" in text and "Started At" in text
    assert "Al\ufffdice" in text
