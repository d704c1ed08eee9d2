"""What every store shares: its kinds and their schema files, the names a store file takes while it is
written and once whole, the JSON of its payloads, and the merging of a record seen twice."""

from __future__ import annotations

import json
import os
import secrets
import sqlite3
import tempfile
from pathlib import Path
from typing import Any

from ..workers import available_cores


SCHEMA_DIR = Path(__file__).resolve().parents[2] / "schema"

# kind -> (schema file, store folder)
STORE_KINDS = {
    "messages": ("messages.sql", "message-stores"),
    "records": ("records.sql", "record-stores"),
    "ip_logs": ("ip_logs.sql", "ip-log-stores"),
    "media": ("media.sql", "media-stores"),
    # E-mail stores live with the record stores: the program's store-file
    # checks know the four folders above only.
    "emails": ("emails.sql", "record-stores"),
    # Written by the cellular package, one store per tower-dump operation.
    "tower_dump": ("tower_dump.sql", "tower-dump-stores"),
}

PARTIAL_SUFFIX = ".partial"

_EVIDENCE_LISTS = ("evidence_sources", "source_locations")


class StoreError(Exception):
    """A store file could not be created. Unlike a file of the return that
    cannot be read, this ends the parse: nothing more could be kept."""


# Payloads are trees of plain values, never cyclic, so no check for cycles. A
# NaN or infinity is no JSON the store's queries can read: refused as it is
# written, it costs the row's file, not the whole store when it is queried.
_ENCODER = json.JSONEncoder(ensure_ascii=False, separators=(",", ":"), check_circular=False, allow_nan=False)
# The encoder's C part, made once here: `encode` makes it afresh for every value, a quarter of a small record's time.
_C_ENCODER = (
    json.encoder.c_make_encoder(
        None, _ENCODER.default, json.encoder.encode_basestring, None, ":", ",", False, False, False
    )
    if json.encoder.c_make_encoder is not None
    else None
)


def to_json(value: Any) -> str:
    return "".join(_C_ENCODER(value, 0)) if _C_ENCODER is not None else _ENCODER.encode(value)


# A string as `to_json` writes it, for JSON written in pieces.
json_string = json.encoder.encode_basestring


def schema_statements(kind: str) -> tuple[list[str], list[str]]:
    """The schema file's statements split into (tables, indexes).

    Indexes are built after the rows are in, which is several times faster
    than keeping them current through a bulk load."""
    text = (SCHEMA_DIR / STORE_KINDS[kind][0]).read_text(encoding="utf-8")
    tables: list[str] = []
    indexes: list[str] = []
    pending = ""
    for line in text.splitlines(keepends=True):
        if not pending and line.lstrip().startswith("--"):
            continue
        pending += line
        if sqlite3.complete_statement(pending):
            statement = pending.strip()
            pending = ""
            head = " ".join(statement.split()[:3]).upper()
            (indexes if "INDEX" in head else tables).append(statement)
    return tables, indexes


def merge_evidence(old_text: str, new_text: str) -> str:
    """SQL function: the stored payload with the evidence of a second sighting added."""
    try:
        old = json.loads(old_text)
        new = json.loads(new_text)
    except (TypeError, ValueError):
        return old_text
    if not isinstance(old, dict) or not isinstance(new, dict):
        return old_text
    for key in _EVIDENCE_LISTS:
        merged = list(old.get(key) or [])
        for item in new.get(key) or []:
            if item not in merged:
                merged.append(item)
        if merged:
            old[key] = merged
    presence_old = old.get("source_presence") if isinstance(old.get("source_presence"), dict) else {}
    presence_new = new.get("source_presence") if isinstance(new.get("source_presence"), dict) else {}
    if presence_old or presence_new:
        present = sorted(
            {*presence_old.get("present_in", []), *presence_new.get("present_in", []), *old.get("evidence_sources", [])}
        )
        missing = sorted({*presence_old.get("missing_from", []), *presence_new.get("missing_from", [])} - set(present))
        old["source_presence"] = {"present_in": present, "missing_from": missing}
    return to_json(old)


def first_source(payload: dict[str, Any]) -> object:
    """The first evidence source a row's payload names, or None."""
    sources = payload.get("evidence_sources")
    return sources[0] if isinstance(sources, list) and sources else None


def source_label(section: str, file: str) -> str:
    """How a row names one place it was read from: the section, then the file
    in parentheses, which is where readers look for the file's name."""
    return f"{section} ({file})"


def new_partial_store(directory: Path, hint: str) -> Path:
    """A new empty file "HINT-TOKEN.sqlite.partial" in `directory` (made if need be)."""
    directory.mkdir(parents=True, exist_ok=True)
    while True:
        path = directory / f"{hint}-{secrets.token_hex(6)}.sqlite{PARTIAL_SUFFIX}"
        try:
            os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o600))
            return path
        except FileExistsError:
            continue


def publish_store(partial: Path) -> Path:
    """Gives a complete store its name without ".partial", which makes it one
    that the program reads; another name when that one is taken."""
    final = partial.with_name(partial.name.removesuffix(PARTIAL_SUFFIX))
    while final.exists():
        final = partial.with_name(f"{final.stem}-{secrets.token_hex(3)}.sqlite")
    os.rename(partial, final)
    return final


def default_store_root() -> Path:
    """`ZARVO_STORE_DIR`, or a private folder in the temporary folder when the
    program runs the back end without a parse-run folder."""
    configured = os.environ.get("ZARVO_STORE_DIR", "").strip()
    if configured:
        return Path(configured)
    return Path(tempfile.mkdtemp(prefix="zarvodesk-stores-"))


def sort_threads() -> int:
    """Helper threads for a store's large sorts (its index builds): one on each
    core the parse's reading has left, where it has left two or more; with
    one, a helper costs a sort of 200,000 to 1,000,000 rows a quarter more
    processor time or more and saves it no wall time."""
    return min(available_cores() - 1, 8) if available_cores() > 2 else 0


# Pages of 8 KiB hold the rows of most stores (a message's is about 1.3 KB)
# with less room left over than 4 KiB ones: the store is smaller, and its rows
# and indexes are written faster.
_PRAGMAS = (
    "PRAGMA page_size=8192",
    "PRAGMA journal_mode=OFF",
    "PRAGMA synchronous=OFF",
    "PRAGMA temp_store=FILE",
    f"PRAGMA threads={sort_threads()}",
)


def connect(path: Path | str) -> sqlite3.Connection:
    conn = sqlite3.connect(str(path), isolation_level=None, check_same_thread=False)
    for pragma in _PRAGMAS:
        conn.execute(pragma)
    return conn
