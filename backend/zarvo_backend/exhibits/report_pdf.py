"""Reports as one PDF document, each report from a new page, on landscape
pages so that wide tables keep readable columns.

A table of any length is laid out a page at a time (`_PagedTable`): only the
rows of the page being filled are turned into drawing objects, the column
header is repeated at the top of every page, and a row taller than a whole
page is split inside itself. Cell texts that fit their column on their lines
are drawn as plain text, the others as wrapped paragraphs; neither reads any
markup in the text."""

from __future__ import annotations

from reportlab.lib import colors
from reportlab.lib.pagesizes import landscape, letter
from reportlab.lib.styles import ParagraphStyle
from reportlab.lib.units import inch
from reportlab.pdfbase.pdfmetrics import stringWidth
from reportlab.platypus import (
    CondPageBreak,
    Flowable,
    PageBreak,
    Paragraph,
    SimpleDocTemplate,
    Spacer,
    Table,
    TableStyle,
)

from .pdf import MUTED, fonts, markup
from .report import Report, ReportSection, ReportTable

MARGIN = 0.6 * inch
CELL_SIZE = 7.5
CELL_LEADING = 9.5
PADDING = 3
# How wide a column may grow from its own texts before its neighbours are considered.
WIDEST_COLUMN = 3.2 * inch
# Rows measured to choose the column widths.
MEASURED_ROWS = 300
GRID = colors.HexColor("#cbd5e1")
HEADER_FILL = colors.HexColor("#e2e8f0")
STRIPE = colors.HexColor("#f8fafc")


class _Styles:
    def __init__(self):
        chosen = fonts()
        self.sans, self.bold = chosen["ZarvoSans"], chosen["ZarvoSans-Bold"]
        self.title = ParagraphStyle("report-title", fontName=self.bold, fontSize=16, leading=20, spaceAfter=3)
        self.subtitle = ParagraphStyle(
            "report-subtitle", fontName=self.sans, fontSize=9.5, leading=12, textColor=MUTED, spaceAfter=6
        )
        self.section = ParagraphStyle(
            "report-section", fontName=self.bold, fontSize=12, leading=15, spaceBefore=10, spaceAfter=4
        )
        self.table_title = ParagraphStyle(
            "report-table-title", fontName=self.bold, fontSize=9.5, leading=12, spaceBefore=6, spaceAfter=3
        )
        self.note = ParagraphStyle(
            "report-note", fontName=self.sans, fontSize=8.5, leading=11, textColor=MUTED, spaceAfter=3
        )
        self.label = ParagraphStyle("report-label", fontName=self.bold, fontSize=9, leading=11.5)
        self.value = ParagraphStyle("report-value", fontName=self.sans, fontSize=9, leading=11.5)
        self.cell = ParagraphStyle("report-cell", fontName=self.sans, fontSize=CELL_SIZE, leading=CELL_LEADING)
        self.head = ParagraphStyle("report-head", fontName=self.bold, fontSize=CELL_SIZE, leading=CELL_LEADING)
        self.table = TableStyle(
            [
                ("FONT", (0, 0), (-1, -1), self.sans, CELL_SIZE, CELL_LEADING),
                ("FONT", (0, 0), (-1, 0), self.bold, CELL_SIZE, CELL_LEADING),
                ("BACKGROUND", (0, 0), (-1, 0), HEADER_FILL),
                ("ROWBACKGROUNDS", (0, 1), (-1, -1), [colors.white, STRIPE]),
                ("GRID", (0, 0), (-1, -1), 0.4, GRID),
                ("VALIGN", (0, 0), (-1, -1), "TOP"),
                ("LEFTPADDING", (0, 0), (-1, -1), PADDING),
                ("RIGHTPADDING", (0, 0), (-1, -1), PADDING),
                ("TOPPADDING", (0, 0), (-1, -1), 1.5),
                ("BOTTOMPADDING", (0, 0), (-1, -1), 2),
            ]
        )
        self.facts = TableStyle(
            [
                ("VALIGN", (0, 0), (-1, -1), "TOP"),
                ("LEFTPADDING", (0, 0), (-1, -1), 0),
                ("BOTTOMPADDING", (0, 0), (-1, -1), 1),
                ("TOPPADDING", (0, 0), (-1, -1), 1),
            ]
        )


def column_widths(texts_by_column: list[list[str]], header_widths: list[float], width: float, font: str) -> list[float]:
    """Each column as wide as its widest line (up to WIDEST_COLUMN), then all
    stretched to `width`; when they do not fit, the narrow columns keep their
    width and the wide ones share what is left in proportion."""
    natural = []
    for texts, header in zip(texts_by_column, header_widths):
        widest = header
        for text in texts:
            for line in text.split("\n"):
                widest = max(widest, stringWidth(line, font, CELL_SIZE))
                if widest >= WIDEST_COLUMN:
                    break
        natural.append(min(widest, WIDEST_COLUMN) + 2 * PADDING + 1)
    total = sum(natural)
    if total <= width:
        return [value * width / total for value in natural]
    fair = width / len(natural)
    narrow = sum(value for value in natural if value <= fair)
    wide = total - narrow
    return [value if value <= fair else value * (width - narrow) / wide for value in natural]


class _TableSource:
    """The rows of one table and what turns them into cells, shared by the
    page-sized pieces the table is laid out in."""

    def __init__(self, table: ReportTable, width: float, styles: _Styles, placed):
        self.rows = table.rows
        self.styles = styles
        self.placed = placed
        count = len(table.headers)
        sample = self.rows[:MEASURED_ROWS]
        self.widths = column_widths(
            [[row[column] for row in sample] for column in range(count)],
            [stringWidth(header, styles.bold, CELL_SIZE) for header in table.headers],
            width,
            styles.sans,
        )
        self.header = [self._cell(text, column, styles.head) for column, text in enumerate(table.headers)]
        self._cache: dict[int, list] = {}
        self.per_page = 24

    def _cell(self, text: str, column: int, style: ParagraphStyle, wrap: bool = False):
        room = self.widths[column] - 2 * PADDING - 1
        if not wrap and all(stringWidth(line, style.fontName, CELL_SIZE) <= room for line in text.split("\n")):
            return text
        return Paragraph(markup(text), style)

    def cells(self, index: int, wrap: bool = False) -> list:
        if wrap:
            return [self._cell(text, column, self.styles.cell, True) for column, text in enumerate(self.rows[index])]
        row = self._cache.get(index)
        if row is None:
            row = self._cache[index] = [
                self._cell(text, column, self.styles.cell) for column, text in enumerate(self.rows[index])
            ]
        return row

    def table(self, start: int, end: int, split_in_row: bool = False) -> Table:
        for index in [index for index in self._cache if index < start]:
            del self._cache[index]
        body = [self.cells(index, wrap=split_in_row) for index in range(start, end)]
        return Table(
            [self.header] + body,
            colWidths=self.widths,
            repeatRows=1,
            style=self.styles.table,
            splitInRow=1 if split_in_row else 0,
        )


class _PagedTable(Flowable):
    """The rows of a table from `start` on; split at a page end into the piece
    that fits and another _PagedTable of the rest."""

    def __init__(self, source: _TableSource, start: int, page_height: float):
        super().__init__()
        self.source, self.start, self.page_height = source, start, page_height
        self._laid_out = None

    def _layout(self, available_width: float, available_height: float):
        if self._laid_out and self._laid_out[:2] == (available_width, available_height):
            return self._laid_out
        total = len(self.source.rows)
        size = self.source.per_page * 2
        while True:
            end = min(self.start + size, total)
            table = self.source.table(self.start, end)
            width, height = table.wrap(available_width, available_height)
            if height > available_height or end == total:
                break
            size *= 2
        self._laid_out = (available_width, available_height, table, end, width, height)
        return self._laid_out

    def wrap(self, available_width, available_height):
        _, _, _, end, width, height = self._layout(available_width, available_height)
        # With rows beyond this piece, claim more than the page has, so the
        # frame asks for a split rather than drawing a part as the whole.
        if end < len(self.source.rows):
            height = max(height, available_height + 1)
        self.width, self.height = width, height
        return width, height

    def drawOn(self, canvas, x, y, _sW=0):
        self._laid_out[2].drawOn(canvas, x, y, _sW)
        self.source.placed(len(self.source.rows) - self.start)

    def split(self, available_width, available_height):
        _, _, table, end, _, height = self._layout(available_width, available_height)
        if height <= available_height and end == len(self.source.rows):
            return [table]
        pieces = table.split(available_width, available_height)
        placed = len(pieces[0]._cellvalues) - 1 if pieces else 0
        if placed > 0:
            self.source.per_page = placed
            self.source.placed(placed)
            return [pieces[0], _PagedTable(self.source, self.start + placed, self.page_height)]
        lone = self.source.table(self.start, self.start + 1)
        if lone.wrap(available_width, self.page_height)[1] <= self.page_height:
            return []  # the next page holds the row
        pieces = self.source.table(self.start, self.start + 1, split_in_row=True).split(
            available_width, available_height
        )
        if not pieces:
            return []
        self.source.placed(1)
        rest = (
            [_PagedTable(self.source, self.start + 1, self.page_height)]
            if self.start + 1 < len(self.source.rows)
            else []
        )
        return pieces + rest


class _Layout:
    def __init__(self, width: float, page_height: float, progress):
        self.styles = _Styles()
        self.width, self.page_height = width, page_height
        self.done, self.total, self.progress = 0, 0, progress

    def placed(self, rows: int) -> None:
        self.done += rows
        self.progress("Writing the PDF document", min(self.done, self.total), self.total)

    def facts(self, pairs: list[tuple[str, str]]) -> list:
        if not pairs:
            return []
        rows = [
            [Paragraph(markup(label), self.styles.label), Paragraph(markup(value), self.styles.value)]
            for label, value in pairs
        ]
        table = Table(rows, colWidths=[1.7 * inch, self.width - 1.7 * inch], hAlign="LEFT", splitInRow=1)
        table.setStyle(self.styles.facts)
        return [table, Spacer(1, 4)]

    def table(self, table: ReportTable) -> list:
        story = []
        if table.title:
            story += [CondPageBreak(0.9 * inch), Paragraph(markup(table.title), self.styles.table_title)]
        if table.note:
            story.append(Paragraph(markup(table.note), self.styles.note))
        if not table.rows:
            return story + [Paragraph("No records found.", self.styles.note)]
        self.total += len(table.rows)
        source = _TableSource(table, self.width, self.styles, self.placed)
        return story + [_PagedTable(source, 0, self.page_height), Spacer(1, 6)]

    def section(self, section: ReportSection) -> list:
        story = [CondPageBreak(1.2 * inch), Paragraph(markup(section.title), self.styles.section)]
        story += self.facts(section.facts)
        story += [Paragraph(markup(note), self.styles.note) for note in section.notes]
        for table in section.tables:
            story += self.table(table)
        return story

    def report(self, report: Report) -> list:
        story = [Paragraph(markup(report.title), self.styles.title)]
        if report.subtitle:
            story.append(Paragraph(markup(report.subtitle), self.styles.subtitle))
        story += self.facts(report.facts)
        for section in report.sections:
            story += self.section(section)
        return story


def write_reports_pdf(reports: list[Report], path: str, progress) -> None:
    document = SimpleDocTemplate(
        path,
        pagesize=landscape(letter),
        title=reports[0].title if reports else "",
        creator="Zarvo",
        leftMargin=MARGIN,
        rightMargin=MARGIN,
        topMargin=MARGIN,
        bottomMargin=MARGIN,
    )
    # The frame's own padding of 6 points above and below.
    layout = _Layout(document.width - 12, document.height - 12, progress)
    story = []
    for number, report in enumerate(reports):
        if number:
            story.append(PageBreak())
        story += layout.report(report)
    progress("Writing the PDF document", 0, layout.total)
    document.build(story)
