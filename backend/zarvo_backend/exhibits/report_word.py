"""Reports as one Word document, laid out like the PDF ones: landscape pages,
each report from a new page, tables whose header row Word repeats on every
page they run over."""

from __future__ import annotations

from copy import deepcopy

from docx import Document
from docx.enum.section import WD_ORIENT
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Inches, Pt
from docx.table import _Cell

from .report import Report, ReportTable
from .word import MUTED, PROPERTY_LIMIT, paragraph

CELL_SIZE = Pt(7.5)
_TC, _RUN, _TEXT, _BREAK = qn("w:tc"), f"{qn('w:p')}/{qn('w:r')}", qn("w:t"), qn("w:br")
_SPACE = "{http://www.w3.org/XML/1998/namespace}space"


def _fill_run(run, text: str) -> None:
    """The lines of the text into a run element, with breaks between them."""
    for number, line in enumerate(text.split("\n")):
        if number:
            run.append(run.makeelement(_BREAK, {}))
        element = run.makeelement(_TEXT, {})
        element.text = line
        if line != line.strip():
            element.set(_SPACE, "preserve")
        run.append(element)


def _landscape(document) -> None:
    section = document.sections[0]
    section.orientation = WD_ORIENT.LANDSCAPE
    section.page_width, section.page_height = (
        max(section.page_width, section.page_height),
        min(section.page_width, section.page_height),
    )
    for side in ("left_margin", "right_margin", "top_margin", "bottom_margin"):
        setattr(section, side, Inches(0.6))


def _set_cell(cell: _Cell, text: str, bold: bool = False) -> None:
    # A cell comes with one empty paragraph; lines of the text become runs
    # with breaks, so the cell keeps one paragraph.
    run = cell.paragraphs[0].add_run()
    for number, line in enumerate(text.split("\n")):
        if number:
            run.add_break()
        run.add_text(line)
    run.font.size = CELL_SIZE
    run.bold = bold


def _facts(document, pairs: list[tuple[str, str]]) -> None:
    if not pairs:
        return
    table = document.add_table(rows=0, cols=2)
    for label, value in pairs:
        row = table.add_row()
        label_cell, value_cell = (_Cell(tc, table) for tc in row._tr.tc_lst)
        _set_cell(label_cell, label, bold=True)
        _set_cell(value_cell, value)
        label_cell.width, value_cell.width = Inches(1.8), Inches(8)


def _table(document, table: ReportTable, report) -> None:
    if table.title:
        paragraph(document, table.title, size=9.5, bold=True).paragraph_format.keep_with_next = True
    if table.note:
        paragraph(document, table.note, size=8.5, color=MUTED)
    if not table.rows:
        paragraph(document, "No records found.", size=8.5, color=MUTED)
        return
    grid = document.add_table(rows=1, cols=len(table.headers))
    grid.style = "Table Grid"
    header = grid.rows[0]
    properties = header._tr.get_or_add_trPr()
    repeat = OxmlElement("w:tblHeader")
    repeat.set(qn("w:val"), "true")
    properties.append(repeat)
    for tc, text in zip(header._tr.tc_lst, table.headers):
        _set_cell(_Cell(tc, grid), text, bold=True)
    # Every row is a copy of one laid-out row with its texts put in: the
    # library's own row and cell calls search the table each time, which a
    # long table cannot afford.
    prototype_row = grid.add_row()
    for tc in prototype_row._tr.tc_lst:
        _Cell(tc, grid).paragraphs[0].add_run().font.size = CELL_SIZE
    prototype = prototype_row._tr
    body = prototype.getparent()
    body.remove(prototype)
    for index, values in enumerate(table.rows, 1):
        row = deepcopy(prototype)
        for tc, text in zip(row.iterchildren(_TC), values):
            _fill_run(tc.find(_RUN), text)
        body.append(row)
        report(index)


def write_reports_word(reports: list[Report], path: str, progress) -> None:
    document = Document()
    _landscape(document)
    first = reports[0] if reports else Report(title="")
    document.core_properties.title = first.title[:PROPERTY_LIMIT]
    document.core_properties.subject = first.subtitle[:PROPERTY_LIMIT]
    document.core_properties.author = "Zarvo"
    total = sum(report.rows for report in reports)
    done = 0

    def rows_written(count: int) -> None:
        progress("Writing the Word document", done + count, total)

    for number, report in enumerate(reports):
        if number:
            document.add_page_break()
        document.add_heading(report.title, level=1)
        if report.subtitle:
            paragraph(document, report.subtitle, size=9.5, color=MUTED)
        _facts(document, report.facts)
        for section in report.sections:
            document.add_heading(section.title, level=2)
            _facts(document, section.facts)
            for note in section.notes:
                paragraph(document, note, size=8.5, color=MUTED)
            for table in section.tables:
                _table(document, table, rows_written)
                done += len(table.rows)
    progress("Saving the Word document", total, total)
    document.save(path)
