"""The same tables written by each real workbook writer of the corpus
(openpyxl, XlsxWriter in both its modes, xlwt) read back by the back end's
readers: every cell as written, and a tower dump, a carrier return and an
Apple production reading from a workbook what they read from its CSV. Then
the number formats that tell a date from a time beyond those the corpus
writes."""

from __future__ import annotations

import datetime
import io
import json
import sqlite3
from pathlib import Path

import pytest

import workbook_corpus as corpus
from cellular.sheets import sheets
from cellular.tower_dump import run_request
from conftest import PARSE_FLAGS, run_bridge
from zarvo_backend.readers.workbook import _text, format_kind, serial_value, workbook_sheets

WRITERS = {writer.name: writer for writer in corpus.WRITERS}
BOOKS = {book.name: book for book in corpus.books()}


@pytest.fixture(scope="module")
def written(tmp_path_factory) -> dict[str, dict[str, Path]]:
    return corpus.write_corpus(tmp_path_factory.mktemp("corpus"))


@pytest.fixture(scope="module")
def csv_files(tmp_path_factory):
    """Each book's sheets as CSV, by whether the workbook's formulas hold their values."""
    root = tmp_path_factory.mktemp("csv")
    return {
        caches: {name: corpus.write_csv(root / str(caches), book, caches) for name, book in BOOKS.items()}
        for caches in (True, False)
    }


class _Entry:
    def __init__(self, path: Path):
        self.path, self.extension = path, path.suffix[1:]

    def open(self):
        return open(self.path, "rb")


def _placed(rows) -> list[list]:
    """A sheet's (row number, cells) as a list of rows, the rows it skips empty, each to its last filled cell."""
    placed: list[list] = []
    for number, cells in rows:
        placed += [[]] * (number - 1 - len(placed))
        while cells and not cells[-1]:
            cells = cells[:-1]
        placed.append(list(cells))
    return placed


def _is_number(value, caches_formulas: bool) -> bool:
    if isinstance(value, corpus.Formula):
        return caches_formulas and _is_number(value.cached, True)
    return isinstance(value, (int, float)) and not isinstance(value, bool)


@pytest.mark.parametrize("writer", WRITERS)
def test_every_cell_reads_as_it_was_written(written, writer):
    """The workbook reader's values as text and the carrier reader's cells,
    which also say which cells were numbers, against the written tables:
    dates as dates, times as times (never on a day of 1899 or 1904), both
    as both, in either date system."""
    caches = WRITERS[writer].caches_formulas
    for name, path in written[writer].items():
        book = BOOKS[name]
        wanted = [corpus.sheet_texts(sheet, caches) for sheet in book.sheets]
        with open(path, "rb") as stream:
            values = [
                (title, _placed((n, [_text(v) for v in row]) for n, row in rows))
                for title, rows in workbook_sheets(stream, WRITERS[writer].extension)
            ]
        assert values == [(sheet.name, texts) for sheet, texts in zip(book.sheets, wanted)], name
        cells = [(title, _placed(rows)) for title, rows in sheets(_Entry(path))]
        assert [(title, [[cell.text for cell in row] for row in rows]) for title, rows in cells] == [
            (sheet.name, texts) for sheet, texts in zip(book.sheets, wanted)
        ], name
        numbers = [[[cell.number for cell in row] for row in rows] for _title, rows in cells]
        assert numbers == [
            [[_is_number(value, caches) for value in row][: len(texts)] for row, texts in zip(sheet.rows, sheet_wanted)]
            for sheet, sheet_wanted in zip(book.sheets, wanted)
        ], name


def _tower_read(tmp_path: Path, paths: list[Path]) -> list[dict]:
    """The records a tower-dump read of `paths` stores, each with its kept cells and the cells it used."""
    store = tmp_path / f"{paths[0].stem}-{paths[0].suffix[1:]}.sqlite"
    body = tmp_path / f"{store.stem}.json"
    body.write_text(json.dumps({"action": "read", "store": str(store), "paths": [str(path) for path in paths]}))
    answer = run_request(str(body), io.StringIO())
    assert answer["ok"] is True and answer["skipped"] == [], answer
    with sqlite3.connect(store) as db:
        columns = [
            name
            for _, name, *_ in db.execute("PRAGMA table_info(records)")
            if name not in ("id", "section_id", "file_id")
        ]
        uses = "(SELECT group_concat(cell || '/' || COALESCE(tech, ''), ' ') FROM uses WHERE record_id = r.id)"
        kept = "(SELECT cells FROM source_cells WHERE record_id = r.id)"
        db.row_factory = sqlite3.Row
        found = db.execute(f"SELECT {', '.join(columns)}, {uses} AS used, {kept} AS kept FROM records r")
        return sorted((dict(row) for row in found), key=repr)


TOWER_TIMES = [
    "2024-02-29T23:59:59Z",
    "2024-03-01T14:05:10Z",
    "2024-03-01T15:10:00Z",
    "2024-03-02T00:00:00Z",
    "2024-03-03T10:00:00Z",
    "2024-03-03T10:30:00Z",
    "2024-03-04T00:00:00Z",
    "2024-03-05T08:15:00Z",
    "2024-03-05T16:45:30Z",
]


@pytest.mark.parametrize("writer", WRITERS)
@pytest.mark.parametrize("name", ["att-dump", "att-dump-1904"])
def test_a_tower_dump_stores_every_row_its_csv_does(tmp_path, written, csv_files, writer, name):
    """Real Date and Time cells, and Date/Time cells, make the same records as
    the texts of the sheets' CSV: every row, at its time, its own cells kept."""
    records = _tower_read(tmp_path, [written[writer][name]])
    assert records == _tower_read(tmp_path, csv_files[WRITERS[writer].caches_formulas][name])
    assert sorted(record["at_utc"] for record in records) == TOWER_TIMES
    kept = [json.loads(record["kept"]) for record in records]
    assert {cells["imsi"] for cells in kept} == {corpus.IMSI, corpus.ZERO_IMSI}
    assert {cells.get("first_cell") for cells in kept} >= {"21345678", "021345679", "310410-03071-021345678"}


def _events(folder: Path, store: Path) -> tuple[dict, list[dict]]:
    run = run_bridge([folder, *PARSE_FLAGS], store_dir=store)
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    with sqlite3.connect(profile["cell_events_store"]["path"]) as db:
        events = [json.loads(payload) for (payload,) in db.execute("SELECT payload FROM records")]
    # An event is named by its file; the rest of it is what the rows say.
    return profile, sorted(
        ({k: v for k, v in event.items() if k not in ("id", "file")} for event in events),
        key=lambda event: json.dumps(event, sort_keys=True),
    )


@pytest.fixture(scope="module")
def csv_usage(tmp_path_factory, csv_files):
    root = tmp_path_factory.mktemp("usage")
    found = {}
    for caches, files in csv_files.items():
        folder = root / f"in-{caches}"
        folder.mkdir()
        for path in files[f"ATT_{corpus.TARGET}_usage"]:
            (folder / path.name).write_bytes(path.read_bytes())
        found[caches] = _events(folder, root / f"run-{caches}")
    return found


@pytest.mark.parametrize("writer", WRITERS)
def test_a_carrier_return_in_a_workbook_reads_as_its_csv(tmp_path, written, csv_usage, writer):
    folder = tmp_path / "in"
    folder.mkdir()
    path = written[writer][f"ATT_{corpus.TARGET}_usage"]
    (folder / path.name).write_bytes(path.read_bytes())
    profile, events = _events(folder, tmp_path / "run")
    csv_profile, csv_events = csv_usage[WRITERS[writer].caches_formulas]
    assert events == csv_events
    assert sorted(event["start"] for event in events) == TOWER_TIMES
    assert profile["profile_id"] == "1" + corpus.TARGET and profile["imsis"] == csv_profile["imsis"]
    assert set(profile["imsis"]) == {corpus.IMSI, corpus.ZERO_IMSI} and profile["imeis"] == [corpus.IMEI]


def _moment(value) -> str:
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%dT%H:%M:%SZ")
    return datetime.datetime.fromisoformat(value).astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


@pytest.mark.parametrize("writer", WRITERS)
def test_an_apple_production_reads_each_log_row_as_written(tmp_path, written, writer):
    caches = WRITERS[writer].caches_formulas
    path = written[writer][f"{corpus.DSID}_iCloudLogs"]
    folder = tmp_path / "apple" / "Production" / "LOG"
    folder.mkdir(parents=True)
    (folder / path.name).write_bytes(path.read_bytes())
    run = run_bridge([tmp_path / "apple", *PARSE_FLAGS], store_dir=tmp_path / "run")
    assert run.code == 0, run.stderr
    (profile,) = run.result["profiles"]
    with sqlite3.connect(profile["apple_icloud_logs_store"]["path"]) as db:
        logs = [json.loads(payload) for (payload,) in db.execute("SELECT payload FROM records ORDER BY row_id")]
    wanted = [
        (_moment(row[0]), corpus.cell_text(row[1], caches), corpus.cell_text(row[2]), row[3])
        for sheet in corpus.icloud_sheets()
        for row in sheet.rows[2:]
    ]
    assert [(log["time"], log.get("service", ""), log.get("device", ""), log["ip"]) for log in logs] == wanted


@pytest.mark.parametrize(
    "code, kind",
    [
        ("yyyy-mm-dd", "date"),
        ("mm-dd-yy", "date"),
        ("d-mmm-yy", "date"),
        ("mmm-yy", "date"),
        ("[$-409]dddd, mmmm d, yyyy", "date"),
        ("dd/mm/yyyy;@", "date"),
        ("h:mm", "time"),
        ("h:mm:ss AM/PM", "time"),
        ("mm:ss", "time"),
        ("mmss.0", "time"),
        ("[Red]hh:mm", "time"),
        ('"Time: "hh:mm', "time"),
        ('hh:mm" on day"', "time"),
        ("m/d/yy h:mm", "datetime"),
        ("yyyy-mm-dd\\ hh:mm:ss", "datetime"),
        ("dd.mm.yyyy hh:mm;@", "datetime"),
        ("[h]:mm:ss", "elapsed"),
        ("[mm]:ss", "elapsed"),
    ],
)
def test_a_formats_codes_say_whether_it_shows_a_date_a_time_or_both(code, kind):
    # "m" is minutes after an hour or before seconds, else the month; quoted text and brackets are no codes.
    assert format_kind(code) == kind


@pytest.mark.parametrize(
    "serial, kind, epoch_1904, value",
    [
        (45352, "date", False, datetime.date(2024, 3, 1)),
        (43890, "date", True, datetime.date(2024, 3, 1)),
        (45352.25, "date", False, datetime.date(2024, 3, 1)),  # the format shows the day alone
        (45352.588310185, "time", False, datetime.time(14, 7, 10)),
        (0.5, "datetime", False, datetime.time(12)),  # day zero is no day
        (0.5, "datetime", True, datetime.time(12)),
        (59, "date", False, datetime.date(1900, 2, 28)),
        (61, "date", False, datetime.date(1900, 3, 1)),
        (45352.999999999, "datetime", False, datetime.datetime(2024, 3, 2)),  # rounded to Excel's millisecond
        (1.5, "elapsed", False, "36:00:00"),
        (-0.25, "elapsed", False, "-6:00:00"),
    ],
)
def test_a_serial_is_what_its_format_shows(serial, kind, epoch_1904, value):
    assert serial_value(serial, kind, epoch_1904) == value


@pytest.mark.parametrize("serial", [-1, 1e10])
def test_a_serial_outside_the_dates_a_workbook_holds_is_refused(serial):
    with pytest.raises((ValueError, OverflowError)):
        serial_value(serial, "datetime", False)
