"""Exports a profile with N IP rows through the profile report script, as a
PDF and as a Word document, and compares each with the library writing the
same five-column table directly: reportlab's LongTable with a repeated
header row on landscape pages, and python-docx adding the rows to one table
(through each row's own cells, as the table's cell lookup is quadratic).

    /usr/bin/python3 bench/backend/report_export_bench.py [--rows N] [--keep DIR]

N is 100,000 unless given. Every run is a child process, so each one's peak
resident memory is its own. The script's runs also lay out the profile's
header facts and its other sections, which the references leave out.
"""

from __future__ import annotations

import argparse
import json
import sys

from bench_common import BACKEND, run_child, work_folder

SCRIPT = BACKEND / "backend_export_profile.py"
HEADERS = ["Time", "IP:Port", "Route", "Status", "Source"]

REFERENCE_PDF = r"""
import json, sys
from reportlab.lib.pagesizes import landscape, letter
from reportlab.lib.units import inch
from reportlab.platypus import LongTable, SimpleDocTemplate, TableStyle
rows = json.load(open(sys.argv[1], encoding="utf-8"))
table = LongTable(rows, repeatRows=1)
table.setStyle(TableStyle([("FONTSIZE", (0, 0), (-1, -1), 7.5), ("GRID", (0, 0), (-1, -1), 0.4, "#cbd5e1")]))
SimpleDocTemplate(sys.argv[2], pagesize=landscape(letter), leftMargin=0.6 * inch, rightMargin=0.6 * inch,
                  topMargin=0.6 * inch, bottomMargin=0.6 * inch).build([table])
"""

REFERENCE_WORD = r"""
import json, sys
from docx import Document
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.table import _Cell
rows = json.load(open(sys.argv[1], encoding="utf-8"))
document = Document()
table = document.add_table(rows=0, cols=len(rows[0]))
for number, values in enumerate(rows):
    row = table.add_row()
    for tc, text in zip(row._tr.tc_lst, values):
        _Cell(tc, table).text = text
    if number == 0:
        header = OxmlElement("w:tblHeader")
        header.set(qn("w:val"), "true")
        row._tr.get_or_add_trPr().append(header)
document.save(sys.argv[2])
"""


def ip_rows(count: int) -> list[dict]:
    return [
        {
            "ip": f"198.{51 + number // 62500}.{number // 250 % 250}.{number % 250}",
            "dateTime": f"March {number % 28 + 1}, 2024 at {number % 12 + 1}:{number % 60:02d}:00 AM EST",
            "type": "Login" if number % 3 else "Session",
            "sourceDetail": "Instagram IP log",
            "route": "mobile",
            "status": "ok",
            "count": 1,
        }
        for number in range(count)
    ]


def table_rows(rows: list[dict]) -> list[list[str]]:
    return [HEADERS] + [
        [row["dateTime"], row["ip"], row["route"], row["status"], f"{row['type']} - {row['sourceDetail']}"]
        for row in rows
    ]


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    with work_folder(parser, "a folder to keep the documents in", "zarvo-report-bench-") as (args, work):
        rows = ip_rows(args.rows)
        profile = {
            "id": "17841400000000001",
            "provider": "meta",
            "providerLabel": "Instagram",
            "displayName": "bench",
            "contact": {},
            "ipAddresses": rows,
            "exportTimeZoneLabel": "Eastern",
            "firstSeen": rows[0]["dateTime"] if rows else "",
            "raw": {},
        }
        document = work / "profile.json"
        document.write_text(json.dumps({"caseDetails": {"caseNumber": "bench"}, "profile": profile}), encoding="utf-8")
        table = work / "table.json"
        table.write_text(json.dumps(table_rows(rows)), encoding="utf-8")
        python = sys.executable
        print(f"IP rows: {args.rows:,}")
        for kind, extension, reference, name in [
            ("PDF", ".pdf", REFERENCE_PDF, "reportlab LongTable"),
            ("Word", ".docx", REFERENCE_WORD, "python-docx rows"),
        ]:
            ours_time, result, ours_peak, *_ = run_child(
                [python, str(SCRIPT), str(document), str(work / f"ours{extension}")], what="a run"
            )
            if not result.startswith('{"ok":true'):
                raise SystemExit(f"the export failed: {result[-2000:]}")
            ref_time, _, ref_peak, *_ = run_child(
                [python, "-c", reference, str(table), str(work / f"reference{extension}")], what="a run"
            )
            print(
                f"{kind}: profile report {ours_time:.2f} s, peak memory {ours_peak:,} KiB; "
                f"{name} {ref_time:.2f} s, peak memory {ref_peak:,} KiB; "
                f"ratio (reference time / ours) {ref_time / ours_time:.2f}"
            )


if __name__ == "__main__":
    main()
