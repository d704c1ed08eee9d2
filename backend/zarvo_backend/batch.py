"""Batch-search helpers: the column headers of input files, and kept column layouts."""

from __future__ import annotations

import csv
import io
import json
import os
import posixpath
import tempfile
import zipfile
from pathlib import Path
from typing import Any
from xml.etree import ElementTree

from .inputs import error_text
from .readers.text import decode

LAYOUT_FILE = "batch-search-layouts.json"
_MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
_REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
_PKG_REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def _csv_header(path: Path) -> list[str]:
    with open(path, "rb") as stream:
        head = stream.read(65536)
    text = decode(head)
    first = text.splitlines()[0] if text.splitlines() else ""
    delimiter = "\t" if first.count("\t") > first.count(",") else ","
    row = next(csv.reader(io.StringIO(first), delimiter=delimiter), [])
    return [cell.strip() for cell in row]


def _xlsx_header(path: Path) -> list[str]:
    with zipfile.ZipFile(path) as book:
        workbook = ElementTree.fromstring(book.read("xl/workbook.xml"))
        first_sheet = workbook.find(f"{_MAIN}sheets/{_MAIN}sheet")
        if first_sheet is None:
            return []
        relation_id = first_sheet.get(f"{_REL}id")
        relations = ElementTree.fromstring(book.read("xl/_rels/workbook.xml.rels"))
        target = next(
            (rel.get("Target") for rel in relations.iter(f"{_PKG_REL}Relationship") if rel.get("Id") == relation_id),
            None,
        )
        if not target:
            return []
        sheet_path = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join("xl", target))
        shared: list[str] = []
        if "xl/sharedStrings.xml" in book.namelist():
            for item in ElementTree.fromstring(book.read("xl/sharedStrings.xml")).iter(f"{_MAIN}si"):
                shared.append("".join(t.text or "" for t in item.iter(f"{_MAIN}t")))
        with book.open(sheet_path) as sheet:
            for _event, element in ElementTree.iterparse(sheet):
                if element.tag != f"{_MAIN}row":
                    continue
                cells = []
                for cell in element.iter(f"{_MAIN}c"):
                    kind = cell.get("t")
                    if kind == "inlineStr":
                        value = "".join(t.text or "" for t in cell.iter(f"{_MAIN}t"))
                    else:
                        raw = cell.findtext(f"{_MAIN}v") or ""
                        value = shared[int(raw)] if kind == "s" and raw.isdigit() and int(raw) < len(shared) else raw
                    cells.append(value.strip())
                return cells
    return []


def read_columns(path_text: str) -> dict[str, Any]:
    path = Path(path_text)
    try:
        if path.suffix.lower() in (".xlsx", ".xlsm"):
            columns = _xlsx_header(path)
        else:
            columns = _csv_header(path)
    except Exception as error:  # one file that cannot be read leaves the others' columns
        return {
            "path": path_text,
            "columns": [],
            "error": f"The columns of {path.name} could not be read: {error_text(error)}",
        }
    return {"path": path_text, "columns": [column for column in columns if column]}


def layouts_path() -> Path | None:
    data_dir = os.environ.get("ZARVO_DATA_DIR", "").strip()
    return Path(data_dir) / LAYOUT_FILE if data_dir else None


def saved_layouts() -> tuple[list[dict[str, Any]], str]:
    """The kept layouts, and why the file of them could not be read ("" when it could)."""
    path = layouts_path()
    if path is None or not path.is_file():
        return [], ""
    try:
        value = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError, RecursionError) as error:
        return [], f"The saved column layouts in {path} could not be read: {error_text(error)}"
    if not isinstance(value, list):
        return [], f"The saved column layouts in {path} could not be read: they are not a list"
    return [layout for layout in value if isinstance(layout, dict)], ""


def batch_columns(paths: list[str]) -> dict[str, Any]:
    files = [read_columns(path) for path in paths]
    union: list[str] = []
    for item in files:
        for column in item["columns"]:
            if column not in union:
                union.append(column)
    layouts, unreadable = saved_layouts()
    return {
        "ok": True,
        "files": files,
        "columns": union,
        "layouts": layouts,
        "warnings": [unreadable] if unreadable else [],
    }


def save_layout(layout_text: str) -> dict[str, Any]:
    try:
        layout = json.loads(layout_text)
    except ValueError as error:
        return {"ok": False, "error": f"The layout is not valid JSON: {error}"}
    name = layout.get("name") if isinstance(layout, dict) else None
    if not isinstance(name, str) or not name.strip():
        return {"ok": False, "error": "A layout needs a name."}
    headers = layout.get("headers")
    if not isinstance(headers, list) or not all(isinstance(h, str) for h in headers):
        return {"ok": False, "error": "A layout needs its column headers as a list of texts."}
    path = layouts_path()
    if path is None:
        return {"ok": False, "error": "The program's data folder is not known, so the layout cannot be kept."}
    layouts, unreadable = saved_layouts()
    if unreadable:
        # Writing now would replace the layouts that could not be read.
        return {"ok": False, "error": f"{unreadable}. The new layout was not saved, so that they are not replaced."}
    kept = [item for item in layouts if str(item.get("name", "")).strip().lower() != name.strip().lower()]
    kept.append(layout)
    try:
        path.parent.mkdir(parents=True, exist_ok=True)
        handle, temp = tempfile.mkstemp(prefix=".batch-layouts-", dir=path.parent)
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            json.dump(kept, out, ensure_ascii=False)
        os.replace(temp, path)
    except OSError as error:
        return {"ok": False, "error": f"The layout could not be kept: {error.strerror or error}"}
    return {"ok": True, "error": None}
