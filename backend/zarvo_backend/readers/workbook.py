"""Workbooks: XLSX through openpyxl's read-only reader, each sheet's rows
streamed from its XML one at a time in bounded memory, XLS through xlrd,
both to the same values: a date cell as what its number format shows, a
date, a time of day, or both. Every sheet is read; a sheet's rows go
through `tables.table_rows`, so a title block and legend lines read as in
CSV.

A workbook is a ZIP, and a small one may inflate to gigabytes (millions of
cells, or a sheet whose declared size pads every row to 16,384 columns).
Its parts are measured before anything is read and one past a bound is
refused, as is one that lacks a sheet's part or holds a part twice; the
shared strings are held compactly, a sheet's rows and cells leave the
parse once read, a row holds only its cells up to `MAX_COLUMNS`, and rows
the sheet does not hold cost nothing."""

from __future__ import annotations

import datetime
import re
import shutil
import tempfile
from array import array
from typing import Any, BinaryIO, Iterator

from .tables import TableRow, table_rows

XLSX_EXTENSIONS = {"xlsx", "xlsm"}
XLS_EXTENSIONS = {"xls"}

# A row's cells past this column are not read: no report is this wide, and a
# cell at the last column would otherwise make every row 16,384 cells long.
MAX_COLUMNS = 512
_MIB = 1 << 20
# What a part may inflate to: the small parts about the workbook (the
# workbook part parsed whole, its styles streamed), the shared strings (held
# compactly), and the sheets (streamed), of which one far more compressed
# than any table is a bomb.
_WHOLE_PART_BOUND = 64 * _MIB
_STRINGS_BOUND = 256 * _MIB
_PART_BOUND = 1024 * _MIB
_PACKED_PART_BOUND = 256 * _MIB
_PACKED_RATIO = 100
_WHOLE_PARTS = ("[content_types].xml", "xl/workbook.xml", "xl/styles.xml", "xl/_rels/workbook.xml.rels")


class WorkbookRefused(ValueError):
    """A workbook this reader will not read: one that would cost far more to
    read than any table of its size, or one whose parts are missing or stored
    twice, which would read as a sheet with fewer rows than it has, or none."""


def _check_parts(archive) -> None:
    names: set[str] = set()
    for info in archive.infolist():
        name = info.filename.lower()
        if name in names:  # part names are told apart without case
            raise WorkbookRefused(
                f"it holds its part {info.filename} twice, and which copy is the workbook's cannot be told"
            )
        names.add(name)
        size, packed = info.file_size, max(info.compress_size, 1)
        if name in _WHOLE_PARTS or name.startswith("xl/theme/"):
            bound = _WHOLE_PART_BOUND
        elif name.endswith("sharedstrings.xml"):
            bound = _STRINGS_BOUND
        else:
            bound = _PART_BOUND
        if size > bound:
            raise WorkbookRefused(
                f"its part {info.filename} inflates to {size // _MIB} MiB, more than the "
                f"{bound // _MIB} MiB a workbook part may hold"
            )
        if size > _PACKED_PART_BOUND and size > packed * _PACKED_RATIO:
            raise WorkbookRefused(
                f"its part {info.filename} inflates {size // packed} times over, to "
                f"{size // _MIB} MiB: it is no table a reader can take"
            )


class _SharedStrings:
    """The workbook's shared strings as one UTF-8 text and where each begins:
    a few bytes a string instead of a Python object each, and the text grows
    in place, so that gathering them takes time in step with their count."""

    def __init__(self) -> None:
        self._text = bytearray()
        # No longer than the strings' part, which is bounded far below 4 GiB: four bytes say where a string begins.
        self._starts = array("I", [0])

    def append(self, text: str) -> None:
        self._text += text.encode()
        self._starts.append(len(self._text))

    def __len__(self) -> int:
        return len(self._starts) - 1

    def __getitem__(self, index: int) -> str:
        if not 0 <= index < len(self):
            raise ValueError(f"a cell names shared string {index}, which the workbook does not hold")
        return self._text[self._starts[index] : self._starts[index + 1]].decode()


def _read_shared_strings(source) -> _SharedStrings:
    from openpyxl.cell.text import Text
    from openpyxl.xml.constants import SHEET_MAIN_NS
    from openpyxl.xml.functions import iterparse

    strings = _SharedStrings()
    item, plain = f"{{{SHEET_MAIN_NS}}}si", f"{{{SHEET_MAIN_NS}}}t"
    root = None
    for event, node in iterparse(source, events=("start", "end")):
        if root is None:
            root = node
        if event == "end" and node.tag == item:
            # Most strings are one plain text; runs and phonetic guides need openpyxl's reading.
            text = (node[0].text or "") if len(node) == 1 and node[0].tag == plain else Text.from_tree(node).content
            strings.append(text.replace("x005F_", ""))
            root.clear()  # the strings read so far leave the tree
    return strings


# What a number format's code holds that is not a code: quoted and escaped
# text, the spaces and fill a character stands for, and the brackets of a
# colour, condition or locale (elapsed hours, minutes or seconds excepted).
_FORMAT_LITERALS = re.compile(r'"[^"]*"|\\.|[_*].')
_ELAPSED = re.compile(r"\[(?:h+|m+|s+)\]", re.IGNORECASE)
_BRACKETS = re.compile(r"\[[^\]]*\]")
_FORMAT_CODES = re.compile(r"am/pm|a/p|y+|m+|d+|h+|s+|e+", re.IGNORECASE)
_DATE_LETTERS, _TIME_LETTERS = frozenset("yde"), frozenset("hsa")


def format_kind(code: str) -> str:
    """What a date format shows of its cell's serial: "date" (day, month or
    year codes alone), "time" (hour, minute or second codes alone),
    "datetime" (both), or "elapsed" (a duration in hours, minutes or seconds
    past 24 hours, "[h]:mm:ss"). Only its first section counts, as for a
    positive number; "m" is minutes after an hour code or before a second's,
    otherwise the month."""
    section = _FORMAT_LITERALS.sub("", code).split(";")[0]
    if _ELAPSED.search(section):
        return "elapsed"
    tokens = _FORMAT_CODES.findall(_BRACKETS.sub("", section).lower())
    date = time = False
    for index, token in enumerate(tokens):
        letter = token[0]
        if letter == "m" and len(token) <= 2:
            minute = (index and tokens[index - 1][0] == "h") or (
                index + 1 < len(tokens) and tokens[index + 1][0] == "s"
            )
            time, date = time or bool(minute), date or not minute
        else:
            date, time = date or letter in _DATE_LETTERS, time or letter in _TIME_LETTERS
    return "date" if date and not time else "time" if time and not date else "datetime"


_DAY_MS = 86_400_000


def serial_value(serial: float, kind: str, epoch_1904: bool) -> Any:
    """A date cell's serial (days since the workbook's epoch) as its format
    (`format_kind`) shows it: a date, a time of day, a date and time, or a
    duration as "H:MM:SS" text. A serial under one day names no day and is
    a time; in the 1900 system days 1 to 59 fall before the 29 February 1900
    that the system counts. ValueError or OverflowError for a serial outside
    the dates a workbook holds."""
    if kind == "elapsed":
        seconds = round(serial * 86_400)
        minutes, second = divmod(abs(seconds), 60)
        hours, minute = divmod(minutes, 60)
        return f"{'-' if seconds < 0 else ''}{hours}:{minute:02d}:{second:02d}"
    if serial < 0:
        raise ValueError(f"the serial {serial} falls before the workbook's epoch")
    days, milliseconds = divmod(round(serial * _DAY_MS), _DAY_MS)
    clock = (datetime.datetime.min + datetime.timedelta(milliseconds=milliseconds)).time()
    if kind == "time" or (days == 0 and kind == "datetime"):
        return clock
    epoch = (
        datetime.date(1904, 1, 1)
        if epoch_1904
        else datetime.date(1899, 12, 31)
        if days < 60
        else datetime.date(1899, 12, 30)
    )
    day = epoch + datetime.timedelta(days=days)
    return day if kind == "date" else datetime.datetime.combine(day, clock)


class _DateStyles:
    """What each cell style, by its place among the workbook's, shows of a
    number (`format_kind`), or that it shows no date: a byte a style."""

    _KINDS = (None, "date", "time", "datetime", "elapsed")

    def __init__(self, kinds: bytes) -> None:
        self._kinds = kinds

    def kind(self, style: int) -> str | None:
        return self._KINDS[self._kinds[style]] if 0 <= style < len(self._kinds) else None

    def __contains__(self, style: int) -> bool:
        return self.kind(style) is not None


def _read_date_styles(archive) -> _DateStyles:
    """The date styles as openpyxl's stylesheet tells them (by each cell
    style's number format, the workbook's own or a built-in one), with what
    each shows, the styles part streamed: of each style only its number
    format is kept."""
    from openpyxl.styles.numbers import builtin_format_code, is_date_format
    from openpyxl.xml.constants import ARC_STYLE, SHEET_MAIN_NS
    from openpyxl.xml.functions import iterparse

    if ARC_STYLE not in archive.namelist():
        return _DateStyles(b"")
    style_list, style, format_list, number_format = (
        f"{{{SHEET_MAIN_NS}}}{tag}" for tag in ("cellXfs", "xf", "numFmts", "numFmt")
    )
    codes: dict[int, str | None] = {}
    formats = array("q")  # each cell style's number format
    opened: list[Any] = []
    with archive.open(ARC_STYLE) as source:
        for event, node in iterparse(source, events=("start", "end")):
            if event == "end":
                opened.pop()
                if opened:
                    opened[-1].clear()  # all that is kept is read from the attributes
                continue
            within = opened[-1].tag if opened else None
            if node.tag == style and within == style_list:
                formats.append(int(node.get("numFmtId", 0)))
            elif node.tag == number_format and within == format_list:
                codes[int(node.get("numFmtId", ""))] = node.get("formatCode")
            opened.append(node)
    shown: dict[int, int] = {}  # each number format's place in `_DateStyles._KINDS`
    kinds = bytearray(len(formats))
    for index, number in enumerate(formats):
        if number not in shown:
            code = codes[number] if number in codes else builtin_format_code(number)
            shown[number] = _DateStyles._KINDS.index(format_kind(code or "")) if is_date_format(code) else 0
        kinds[index] = shown[number]
    return _DateStyles(bytes(kinds))


def _open_package(stream: BinaryIO):
    """openpyxl's reader of the workbook with the workbook part read (the
    sheets' names and where each is kept), its parts measured first
    (`WorkbookRefused`). Links to other workbooks are not followed: they are
    no values of this one."""
    from openpyxl.reader.excel import ExcelReader

    reader = ExcelReader(seekable(stream), read_only=True, data_only=True, keep_links=False)
    try:
        _check_parts(reader.archive)
        reader.read_manifest()
        reader.read_workbook()
        return reader
    except BaseException:
        reader.archive.close()
        raise


def _sheet_parts(reader) -> list[tuple[str, str]]:
    """(title, part) of each sheet of the workbook, in order, chart sheets left
    out; a sheet whose part the workbook does not hold is `WorkbookRefused`."""
    held = set(reader.valid_files)
    sheets = []
    for sheet, rel in reader.parser.find_sheets():
        if "chartsheet" in rel.Type:
            continue
        if rel.target not in held:
            raise WorkbookRefused(
                f"its sheet {sheet.name!r} is kept in the part {rel.target}, which the workbook does not hold"
            )
        sheets.append((sheet.name, rel.target))
    return sheets


class _Workbook:
    """An XLSX workbook opened for its values: its sheets (as `_sheet_parts`
    gives them), its shared strings, and the epoch and the styles that make a
    number a date (`format_kind` of each)."""

    def __init__(self, reader, sheets: list[tuple[str, str]]) -> None:
        self._archive = reader.archive
        self.strings = reader.shared_strings
        self.epoch = reader.wb.epoch
        self.date_styles = _read_date_styles(reader.archive)
        self.sheets = sheets

    def open(self, part: str):
        return self._archive.open(part)

    def close(self) -> None:
        self._archive.close()


def open_xlsx(stream: BinaryIO) -> _Workbook:
    """The workbook, its parts measured first (`WorkbookRefused`). Its sheets
    are not opened: openpyxl's read-only sheet reads a sheet that states no
    size through to its end to find one, before its rows are read."""
    from openpyxl.reader.excel import SHARED_STRINGS

    reader = _open_package(stream)
    try:
        sheets = _sheet_parts(reader)
        # As openpyxl's own reading, with the shared strings held compactly.
        part = reader.package.find(SHARED_STRINGS)
        if part is not None:
            with reader.archive.open(part.PartName[1:]) as source:
                reader.shared_strings = _read_shared_strings(source)
        return _Workbook(reader, sheets)
    except BaseException:
        reader.archive.close()
        raise


class _Columns(dict):
    """Column letters ("A" to "XFD") to their numbers, worked out as first met."""

    def __missing__(self, letters: str) -> int:
        number = 0
        for letter in letters:
            number = number * 26 + ord(letter) - 64
        if not (letters.isascii() and letters.isalpha()) or number > 16384:
            raise ValueError(f"a cell's reference names the column {letters!r}, which is no column")
        self[letters] = number
        return number


def _number(text: str) -> int | float:
    return float(text) if "." in text or "E" in text or "e" in text else int(text)


def _row_number(stated: str | None, last: int) -> int:
    """The number a row states ("7", or "7.0" as some writers put it), or the one after the last."""
    if stated is None:
        return last + 1
    try:
        return int(stated)
    except ValueError:
        whole = float(stated)
        if not whole.is_integer():
            raise ValueError(f"{stated} is not a valid row number") from None
        return int(whole)


def _sheet_rows(book: _Workbook, part: str) -> Iterator[tuple[int, list[Any]]]:
    """(row number, values) of each row the sheet's XML (`part` of `book`) holds, in order; a
    row's values run to its last cell (at most `MAX_COLUMNS`). Each cell's
    value is what openpyxl's read-only reader gives for it (its cached
    value, numbers as int or float, shared and inline strings as their
    text), but for a number whose style is a date's, which is what its
    format shows (`serial_value`): a date, a time, or both. It is read here
    without openpyxl's objects per cell, which cost most of a large
    workbook's reading.

    Each cell is read as it ends and leaves its row, and each row, and all
    else the sheet holds outside rows, leaves the tree once read: what the
    reading holds does not grow with the rows, nor with a row's cells."""
    from openpyxl.cell.text import Text
    from openpyxl.utils.datetime import CALENDAR_MAC_1904, from_ISO8601
    from openpyxl.xml.constants import SHEET_MAIN_NS
    from openpyxl.xml.functions import iterparse

    row_tag, value_tag = f"{{{SHEET_MAIN_NS}}}row", f"{{{SHEET_MAIN_NS}}}v"
    inline_tag, text_tag = f"{{{SHEET_MAIN_NS}}}is", f"{{{SHEET_MAIN_NS}}}t"
    strings, dates, epoch_1904 = book.strings, book.date_styles, book.epoch == CALENDAR_MAC_1904
    columns = _Columns()
    source = book.open(part)
    opened: list[Any] = []  # the elements begun and not yet ended, the innermost last
    row = None  # the row being read, its number, its values so far and the column of its last cell
    number = column = 0
    values: list[Any] = []
    try:
        for event, node in iterparse(source, events=("start", "end")):
            if event == "start":
                if row is None and node.tag == row_tag:
                    row, number, values, column = node, _row_number(node.get("r"), number), [], 0
                opened.append(node)
                continue
            opened.pop()
            if not opened:
                continue  # the sheet's end
            parent = opened[-1]
            if parent is row:
                cell = node
                kind = cell.get("t", "n")
                reference = cell.get("r")
                if reference:
                    column = columns[reference.rstrip("0123456789").upper()]
                else:
                    column += 1
                if kind == "inlineStr":
                    value = None
                    inline = cell.find(inline_tag)
                    if inline is not None:
                        # Most are one plain text; runs and phonetic guides need openpyxl's reading.
                        value = (
                            (inline[0].text or "")
                            if len(inline) == 1 and inline[0].tag == text_tag
                            else Text.from_tree(inline).content
                        )
                else:
                    value = cell.findtext(value_tag) or None
                    if value is None:
                        pass
                    elif kind == "n":
                        value = _number(value)
                        style = cell.get("s")
                        shown = dates.kind(int(style) if style else 0)
                        if shown is not None:
                            value = _dated(value, shown, epoch_1904)
                    elif kind == "s":
                        value = strings[int(value)]
                    elif kind == "b":
                        value = bool(int(value))
                    elif kind == "d":
                        value = from_ISO8601(value)
                row.clear()
                # A cell past the last column read is not read, but the row runs to that column.
                width = min(column, MAX_COLUMNS)
                if width > len(values):
                    values.extend([None] * (width - len(values)))
                if column <= MAX_COLUMNS:
                    values[column - 1] = value
            elif node is row:
                parent.clear()
                row = None
                yield number, values
            elif row is None:
                parent.clear()
    finally:
        source.close()


def xlsx_sheets(stream: BinaryIO) -> Iterator[tuple[str, Iterator[tuple[int, list[Any]]]]]:
    """(name, rows) of each sheet: rows as `_sheet_rows` gives them."""
    book = open_xlsx(stream)
    try:
        for title, part in book.sheets:
            yield title, _sheet_rows(book, part)
    finally:
        book.close()


def _dated(serial: float, kind: str, epoch_1904: bool) -> Any:
    try:
        return serial_value(serial, kind, epoch_1904)
    except (OverflowError, ValueError):  # a serial past the dates a workbook can hold
        return "#VALUE!"


def xls_sheets(stream: BinaryIO) -> Iterator[tuple[str, Iterator[tuple[int, list[Any]]]]]:
    """(name, rows) of each sheet of an XLS workbook, its rows and values as
    `_sheet_rows` gives an XLSX sheet's: empty cells as None, booleans as
    bool, errors as their text ("#N/A"), and dates as their format shows
    them. Each sheet is read as its rows are asked for."""
    import xlrd

    # The cells' formats are kept only with the formatting, which tells a date from a time.
    book = xlrd.open_workbook(file_contents=stream.read(), on_demand=True, formatting_info=True)
    try:
        kinds: dict[int, str] = {}  # the format kind of each date cell's XF record, as first met
        for index in range(book.nsheets):
            sheet = book.sheet_by_index(index)
            yield sheet.name, _xls_sheet_rows(book, sheet, kinds)
            book.unload_sheet(index)
    finally:
        book.release_resources()


def _xls_sheet_rows(book, sheet, kinds: dict[int, str]) -> Iterator[tuple[int, list[Any]]]:
    import xlrd

    epoch_1904 = book.datemode == 1
    empty = (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)
    for number in range(sheet.nrows):
        values: list[Any] = []
        for cell in sheet.row_slice(number, 0, MAX_COLUMNS):
            kind, value = cell.ctype, cell.value
            if kind in empty:
                value = None
            elif kind == xlrd.XL_CELL_DATE:
                shown = kinds.get(cell.xf_index)
                if shown is None:
                    code = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
                    shown = kinds[cell.xf_index] = format_kind(code)
                value = _dated(value, shown, epoch_1904)
            elif kind == xlrd.XL_CELL_BOOLEAN:
                value = bool(value)
            elif kind == xlrd.XL_CELL_ERROR:
                value = xlrd.error_text_from_code.get(value, "#VALUE!")
            values.append(value)
        while values and values[-1] is None:
            values.pop()
        yield number + 1, values


def _with_gaps(rows: Iterator[tuple[int, list[Any]]]) -> Iterator[tuple[int, list[Any]]]:
    """The rows with one empty row where the sheet skips any, which reads as
    the empty rows it skips would."""
    last = 0
    for number, values in rows:
        if number > last + 1:
            yield number - 1, []
        yield number, values
        last = number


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


def workbook_sheets(stream: BinaryIO, extension: str) -> Iterator[tuple[str, Iterator[tuple[int, list[Any]]]]]:
    """(name, rows) of each sheet of an XLS or XLSX workbook, as `xls_sheets` and `xlsx_sheets` give them."""
    return xls_sheets(stream) if extension in XLS_EXTENSIONS else xlsx_sheets(stream)


def workbook_rows(stream: BinaryIO, extension: str, is_header=None) -> Iterator[tuple[str, TableRow]]:
    """(sheet name, row) of every sheet; `is_header` as in `tables.table_rows`."""
    for title, rows in workbook_sheets(stream, extension):
        cells = ((number, [_text(value) for value in values]) for number, values in _with_gaps(rows))
        yield from _prefixed(title, table_rows(cells, is_header, numbered=True))


def sheet_names(stream: BinaryIO, extension: str) -> list[str]:
    """The names of a workbook's sheets, from the workbook part alone: neither
    the sheets nor the shared strings and styles are read."""
    if extension in XLS_EXTENSIONS:
        import xlrd

        book = xlrd.open_workbook(file_contents=stream.read(), on_demand=True)
        try:
            return list(book.sheet_names())
        finally:
            book.release_resources()
    reader = _open_package(stream)
    try:
        return [title for title, _part in _sheet_parts(reader)]
    finally:
        reader.archive.close()
