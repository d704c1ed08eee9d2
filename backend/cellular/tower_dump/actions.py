"""The tower-dump actions the program hands over: a request {action, store,
paths, returns, sections, ...} answered with one JSON object, or
{"ok": false, "error": ...} when it is refused."""

from __future__ import annotations

import json
import os
import sys
from typing import Any

from zarvo_backend.inputs import error_text

from .describe import describe
from .export import ExportRefused, export
from .files import TOWER, file_entry, identify, looks_readable
from .reading import read_files
from .store import DumpStore, StoreFailure


def _texts(value: Any) -> list[str]:
    return [item for item in value if isinstance(item, str)] if isinstance(value, list) else []


def _walk(path: str) -> list[str]:
    if not os.path.isdir(path):
        return [path]
    found = []
    for folder, folders, names in os.walk(path):
        folders.sort()
        found.extend(os.path.join(folder, name) for name in sorted(names))
    return found


def detect(paths: list[str]) -> dict[str, Any]:
    files = []
    per_path = []
    for path in paths:
        towers = others = 0
        for found in _walk(path):
            carrier = kind = ""
            try:
                entry = file_entry(found)
                if looks_readable(entry):
                    carrier, kind = identify(entry)
            except Exception:  # a file that cannot be opened is simply not a dump
                entry = None
            if kind:
                files.append(
                    {
                        "name": os.path.basename(found),
                        "path": found,
                        "carrier": carrier,
                        "kind": kind,
                        "format": entry.extension,
                    }
                )
            if kind == TOWER:
                towers += 1
            else:
                others += 1
        per_path.append({"path": path, "tower_files": towers, "other_files": others})
    return {"ok": True, "files": files, "paths": per_path}


def _store(request: dict[str, Any], create: bool) -> DumpStore:
    store = request.get("store")
    if not isinstance(store, str) or not store.strip():
        raise StoreFailure("No tower dump store was named.")
    return DumpStore(store, create)


def answer(request: dict[str, Any], out) -> dict[str, Any]:
    action = request.get("action")
    if action == "detect":
        return detect(_texts(request.get("paths")))
    if action not in ("read", "describe", "forget", "clear", "export"):
        return {"ok": False, "error": f"Unknown tower dump action: {action}"}
    store = _store(request, create=action == "read")
    try:
        if action == "read":
            read, skipped = read_files(store, _texts(request.get("paths")), _texts(request.get("returns")), out)
            return {**describe(store), "read": read, "skipped": skipped}
        if action == "describe":
            return describe(store)
        if action == "forget":
            sections = [
                value
                for value in request.get("sections") or []
                if isinstance(value, int) and not isinstance(value, bool)
            ]
            removed = store.forget_sections(sections)
            return {**describe(store), "removed": removed}
        if action == "clear":
            removed = store.clear()
            return {**describe(store), "removed": removed}
        return export(store, request)
    finally:
        store.close()


def run_request(path: str, out=None) -> dict[str, Any]:
    """The answer to the request in the file at `path`; progress lines go to `out` (standard output)."""
    out = out or sys.stdout
    try:
        with open(path, encoding="utf-8") as stream:
            request = json.load(stream)
    except (OSError, ValueError) as error:
        return {"ok": False, "error": f"The tower dump request could not be read: {error_text(error)}"}
    if not isinstance(request, dict):
        return {"ok": False, "error": "The tower dump request could not be read: it is not an object"}
    try:
        return answer(request, out)
    except (StoreFailure, ExportRefused) as error:
        return {"ok": False, "error": str(error)}
    except Exception as error:  # the store itself failed: the action ends with its words
        return {"ok": False, "error": f"The tower dump store could not be used: {error_text(error)}"}
