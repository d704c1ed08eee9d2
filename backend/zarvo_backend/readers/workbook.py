"""Workbooks: XLSX through openpyxl's read-only mode (rows streamed from the
sheet's XML), XLS through xlrd. Every sheet is read; a sheet's rows go
through `tables.table_rows`, so a title block and legend lines read as in CSV."""

from __future__ import annotations

import datetime
import shutil
import tempfile
from typing import BinaryIO, Iterator

from .tables import TableRow, table_rows

XLSX_EXTENSIONS = {"xlsx", "xlsm"}
XLS_EXTENSIONS = {"xls"}


def _text(value) -> str:
    """A cell as text: whole numbers without ".0", times as written ISO text
    (a workbook keeps no zone)."""
    if value is None:
        return ""
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    if isinstance(value, datetime.datetime):
        return value.isoformat(sep=" ")
    if isinstance(value, (datetime.date, datetime.time)):
        return value.isoformat()
    return str(value)


def seekable(stream: BinaryIO) -> BinaryIO:
    """The stream itself when it can seek, which a workbook reader needs; else a
    private copy of it (an archive member's), kept in memory while it is small."""
    if getattr(stream, "seekable", lambda: False)():
        return stream
    copy = tempfile.SpooledTemporaryFile(max_size=32 << 20, prefix="zarvodesk-book-")
    shutil.copyfileobj(stream, copy, 1 << 20)
    copy.seek(0)
    return copy  # type: ignore[return-value]


def _prefixed(sheet: str, rows: Iterator[TableRow]) -> Iterator[tuple[str, TableRow]]:
    for row in rows:
        yield sheet, row


def xlsx_rows(stream: BinaryIO, is_header=None) -> Iterator[tuple[str, TableRow]]:
    """(sheet name, row) of every sheet; `is_header` as in `tables.table_rows`."""
    from openpyxl import load_workbook
    book = load_workbook(seekable(stream), read_only=True, data_only=True)
    try:
        for sheet in book.worksheets:
            cells = ((_text(value) for value in row) for row in sheet.iter_rows(values_only=True))
            yield from _prefixed(sheet.title, table_rows(cells, is_header))
    finally:
        book.close()


def xls_rows(stream: BinaryIO, is_header=None) -> Iterator[tuple[str, TableRow]]:
    import xlrd
    book = xlrd.open_workbook(file_contents=stream.read(), on_demand=True)
    try:
        for index in range(book.nsheets):
            sheet = book.sheet_by_index(index)

            def cells(sheet=sheet):
                for number in range(sheet.nrows):
                    row = []
                    for cell in sheet.row(number):
                        if cell.ctype == xlrd.XL_CELL_DATE:
                            row.append(_text(xlrd.xldate.xldate_as_datetime(cell.value, book.datemode)))
                        else:
                            row.append(_text(cell.value))
                    yield row
            yield from _prefixed(sheet.name, table_rows(cells(), is_header))
            book.unload_sheet(index)
    finally:
        book.release_resources()


def workbook_rows(stream: BinaryIO, extension: str, is_header=None) -> Iterator[tuple[str, TableRow]]:
    if extension in XLS_EXTENSIONS:
        return xls_rows(stream, is_header)
    return xlsx_rows(stream, is_header)


def sheet_names(stream: BinaryIO, extension: str) -> list[str]:
    """The names of a workbook's sheets, read without their rows."""
    if extension in XLS_EXTENSIONS:
        import xlrd
        book = xlrd.open_workbook(file_contents=stream.read(), on_demand=True)
        try:
            return list(book.sheet_names())
        finally:
            book.release_resources()
    from openpyxl import load_workbook
    book = load_workbook(seekable(stream), read_only=True, data_only=True)
    try:
        return list(book.sheetnames)
    finally:
        book.close()
