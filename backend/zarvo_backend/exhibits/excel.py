"""The exhibit as an Excel workbook: one sheet per worksheet of the
description (one sheet of its messages when it names none), each with the
exhibit's header above a table of one message a row."""

from __future__ import annotations

import re
from datetime import datetime, timedelta

from openpyxl import Workbook
from openpyxl.styles import Alignment, Font
from openpyxl.utils import get_column_letter

from .description import Exhibit, Message, Worksheet

# What one cell can hold.
CELL_LIMIT = 32767
SHEET_NAME_LIMIT = 31
_SHEET_NAME_UNWANTED = re.compile(r"[\[\]:*?/\\]")

# The instants a cell can hold: Excel's dates run from 1900 to 9999.
_EPOCH = datetime(1970, 1, 1)
_FIRST = datetime(1900, 3, 1)
_LAST = datetime(9999, 12, 31, 23, 59, 59)
DATE_FORMAT = "yyyy-mm-dd hh:mm:ss"


def _moment(ms: float | None) -> datetime | None:
    if ms is None:
        return None
    try:
        moment = _EPOCH + timedelta(milliseconds=ms)
    except OverflowError:
        return None
    return moment.replace(microsecond=0) if _FIRST <= moment <= _LAST else None


def time_cell(ms: float | None, fallback: str):
    """A date cell of the wall time `ms` (milliseconds read as UTC); the text
    the row shows when the message has no time a cell can hold."""
    moment = _moment(ms)
    return moment if moment is not None else fallback


# (heading, width, value); the recipients' columns are left out when the
# exhibit hides recipients. A time column holds date cells, its heading names
# the zone; shown in UTC, the zone's column is the UTC one.
def columns_of(exhibit: Exhibit) -> list:
    utc = ("Time (UTC)", 20, lambda m, hide: time_cell(m.sent_ms, m.sent_utc or m.time))
    local = (
        f"Time ({exhibit.zone_label or exhibit.zone_value})",
        20,
        lambda m, hide: time_cell(m.sent_wall_ms, m.time),
    )
    columns = [utc] if exhibit.in_utc else [local, utc]
    columns += [
        ("Direction", 11, lambda m, hide: m.direction),
        ("Author", 24, lambda m, hide: m.author or "Unknown"),
        ("Thread", 24, lambda m, hide: m.thread),
        # The sender's account: what the return recorded as "from", else the author.
        ("From", 24, lambda m, hide: m.from_account or m.author),
        ("To", 24, lambda m, hide: "" if hide else m.to_account),
        ("Parties", 30, lambda m, hide: "" if hide else m.parties),
        ("Message", 60, lambda m, hide: m.body),
        ("Shared", 30, lambda m, hide: m.share),
        ("Share text", 30, lambda m, hide: m.share_text),
        ("Flags", 30, lambda m, hide: "\n".join(m.flags)),
        ("Media", 30, lambda m, hide: "\n".join(f"{x.label} ({x.status})" if x.status else x.label for x in m.media)),
        ("Content missing", 10, lambda m, hide: "Yes" if m.content_missing else ""),
        ("Source details", 60, lambda m, hide: m.evidence_note),
    ]
    if exhibit.hide_recipients:
        columns = [column for column in columns if column[0] not in RECIPIENT_COLUMNS]
    return columns


RECIPIENT_COLUMNS = {"To", "Parties"}


def _units(text: str) -> int:
    """The length as Excel counts it, in UTF-16 code units."""
    return len(text) + sum(1 for ch in text if ord(ch) > 0xFFFF)


def _prefix_within(text: str, units: int) -> int:
    """How many characters of `text` fit in `units` UTF-16 code units."""
    used = 0
    for index, ch in enumerate(text):
        used += 2 if ord(ch) > 0xFFFF else 1
        if used > units:
            return index
    return len(text)


def fit_cell(text: str) -> str:
    """The text cut to what one cell holds, saying how much was left out."""
    if _units(text) <= CELL_LIMIT:
        return text
    # The note's length depends on the count it names: settle both together.
    keep = _prefix_within(text, CELL_LIMIT)
    while True:
        note = f"\u2026 [{len(text) - keep:,} more characters not shown]"
        fitted = _prefix_within(text, CELL_LIMIT - len(note))
        if fitted == keep:
            return text[:keep] + note
        keep = fitted


def sheet_names(wanted: list[str]) -> list[str]:
    """Names Excel accepts: without []:*?/\\, not starting or ending with an
    apostrophe, at most 31 characters, and different from each other in any case."""
    names, taken = [], set()
    for name in wanted:
        base = " ".join(_SHEET_NAME_UNWANTED.sub(" ", name).split()).strip("'").strip() or "Messages"
        base = base[:SHEET_NAME_LIMIT].rstrip("'")
        candidate, number = base, 1
        while candidate.casefold() in taken:
            number += 1
            suffix = f" ({number})"
            candidate = base[: SHEET_NAME_LIMIT - len(suffix)].rstrip("'") + suffix
        taken.add(candidate.casefold())
        names.append(candidate)
    return names


def _set_text(cell, text: str) -> None:
    cell.value = fit_cell(text)
    # A text from a return is data: one beginning with "=" must not become a formula.
    cell.data_type = "s"


def _fill_sheet(sheet, exhibit: Exhibit, messages: list[Message], report) -> None:
    hide = exhibit.hide_recipients
    columns = columns_of(exhibit)
    bold = Font(bold=True)
    _set_text(sheet.cell(row=1, column=1), exhibit.title)
    sheet.cell(row=1, column=1).font = Font(bold=True, size=14)
    row = 2
    if exhibit.subtitle:
        _set_text(sheet.cell(row=row, column=1), exhibit.subtitle)
        row += 1
    for label, value in exhibit.summary():
        _set_text(sheet.cell(row=row, column=1), label)
        sheet.cell(row=row, column=1).font = bold
        _set_text(sheet.cell(row=row, column=2), value)
        row += 1
    header_row = row + 1
    for number, (heading, width, _) in enumerate(columns, 1):
        cell = sheet.cell(row=header_row, column=number)
        _set_text(cell, heading)
        cell.font = bold
        sheet.column_dimensions[get_column_letter(number)].width = width
    wrap = Alignment(wrap_text=True, vertical="top")
    for index, message in enumerate(messages, 1):
        hide_message = hide or message.hide_parties
        for number, (_, _, value) in enumerate(columns, 1):
            cell = sheet.cell(row=header_row + index, column=number)
            shown = value(message, hide_message)
            if isinstance(shown, datetime):
                cell.value = shown
                cell.number_format = DATE_FORMAT
            else:
                _set_text(cell, shown)
            cell.alignment = wrap
        report("Writing the Excel workbook", index, len(messages))
    sheet.freeze_panes = sheet.cell(row=header_row + 1, column=1)
    sheet.auto_filter.ref = f"A{header_row}:{get_column_letter(len(columns))}{header_row + max(len(messages), 1)}"


def write_excel(exhibit: Exhibit, path: str, report) -> None:
    sheets = exhibit.worksheets or [Worksheet(name=exhibit.title, messages=exhibit.messages)]
    workbook = Workbook()
    workbook.remove(workbook.active)
    for name, sheet in zip(sheet_names([sheet.name for sheet in sheets]), sheets):
        _fill_sheet(workbook.create_sheet(title=name), exhibit, sheet.messages, report)
    workbook.properties.title = exhibit.title
    workbook.properties.creator = "Zarvo"
    workbook.save(path)
