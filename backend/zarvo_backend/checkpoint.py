"""The resumable checkpoint of a parse.

While a parse runs it keeps a folder "zarvodesk-parse-{digest}" in the
temporary folder with "{name}.json" beside it (the metadata the program
reports: sources, provider, creation time, the folder's path; never the
password). The digest covers each source file's resolved path, size and
modification time and the parse's options, so a checkpoint is only ever
reused by a parse of the same, unchanged source with the same options.

Each finished unit (one parser's work on one return) leaves a folder of its
own holding copies of its stores (other names of the same files where they
can be) and "unit.json", written last, with its
profile entries and what it said of its files. A later parse of the same
source copies a finished unit's stores into its own store folder and takes
its entries instead of parsing its files again; a unit whose stores are
missing or damaged is parsed again. A parse that completes removes the pair.
"""

from __future__ import annotations

import hashlib
import json
import os
import shutil
import sqlite3
import tempfile
import time
from pathlib import Path
from typing import Any

from .events import utf8_line, write_json
from .stores import new_partial_store, publish_store

PREFIX = "zarvodesk-parse-"
_UNIT_FILE = "unit.json"


def source_files(path: str) -> list[str]:
    """The files on disk a parse of `path` reads (a folder's files, links not
    followed; the archive of a path inside one)."""
    if os.path.isdir(path):
        found = []
        for folder, subfolders, files in os.walk(path, followlinks=False):
            subfolders.sort()
            found.extend(os.path.join(folder, name) for name in sorted(files))
        return found
    if not os.path.exists(path) and "!" in path:
        return [path.partition("!")[0]]
    return [path]


def source_digest(path: str, options: list[str]) -> str:
    hasher = hashlib.sha256()
    for item in options:
        hasher.update(item.encode("utf-8", "surrogateescape") + b"\0")
    hasher.update(b"\1")
    for name in source_files(path):
        try:
            info = os.stat(name, follow_symlinks=False)
            resolved = os.path.realpath(name)
        except OSError:
            continue
        hasher.update(f"{resolved}\0{info.st_size}\0{info.st_mtime_ns}\n".encode("utf-8", "surrogateescape"))
    return hasher.hexdigest()[:40]


def _store_descriptors(value: Any):
    """Every store descriptor ({"path": ...} under a key ending in "_store") in a value."""
    if isinstance(value, dict):
        for key, item in value.items():
            if key.endswith("_store") and isinstance(item, dict) and isinstance(item.get("path"), str):
                yield item
            else:
                yield from _store_descriptors(item)
    elif isinstance(value, list):
        for item in value:
            yield from _store_descriptors(item)


def _store_is_sound(path: Path) -> bool:
    try:
        connection = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
        try:
            return connection.execute("PRAGMA quick_check").fetchone()[0] == "ok"
        finally:
            connection.close()
    except sqlite3.Error:
        return False


def _keep_copy(store: Path, kept: Path) -> None:
    """The checkpoint's copy of a completed store: another name of the same
    file where the folders are on one file system, which costs no copying.
    Nothing writes to a completed store while the parse runs, and the
    checkpoint is removed before the parse's result names its stores to the
    program; a resume copies it into the new store folder."""
    try:
        os.link(store, kept)
    except OSError:
        shutil.copyfile(store, kept)


class Checkpoint:
    def __init__(self, source: str, provider: str, digest: str, store_root: Path):
        self.folder = Path(tempfile.gettempdir()) / f"{PREFIX}{digest}"
        self.metadata = self.folder.with_name(self.folder.name + ".json")
        self.source = source
        self.provider = provider
        self.store_root = store_root
        self.enabled = True

    def start(self, *, fresh: bool) -> bool:
        """Makes the pair, or keeps the one an earlier parse left (unless
        `fresh`). False when it cannot be made: the parse then goes on
        without one, and cannot be resumed."""
        if fresh:
            self.remove()
        try:
            (self.folder / "units").mkdir(parents=True, exist_ok=True, mode=0o700)
            if not self.metadata.exists():
                self.write_metadata(self.provider)
        except OSError:
            self.remove()
            self.enabled = False
        return self.enabled

    def write_metadata(self, provider: str) -> None:
        # A folder inside an archive is no path on disk: the archive is the
        # source that must still exist for the parse to be resumed.
        on_disk = self.source.partition("!")[0] if not os.path.exists(self.source) else self.source
        meta = {
            "source_paths": [utf8_line(on_disk)],
            "source_path": utf8_line(self.source),
            "provider": provider,
            "created_at": int(time.time()),
            "checkpoint_path": utf8_line(str(self.folder)),
        }
        partial = self.metadata.with_name(self.metadata.name + ".part")
        partial.write_text(json.dumps(meta, ensure_ascii=False), encoding="utf-8")
        os.replace(partial, self.metadata)

    def _unit_folder(self, unit_key: str) -> Path:
        return self.folder / "units" / unit_key

    def save(self, unit_key: str, record: dict[str, Any]) -> None:
        """Keeps a finished unit: copies of its stores, then its record. A unit
        that cannot be kept (a full disk, say) is parsed again on a resume."""
        if not self.enabled:
            return
        folder = self._unit_folder(unit_key)
        shutil.rmtree(folder, ignore_errors=True)
        try:
            (folder / "stores").mkdir(parents=True)
            for number, descriptor in enumerate(_store_descriptors(record)):
                original = Path(descriptor["path"])
                kept = Path("stores") / f"{number}-{original.parent.name}-{original.name}"
                _keep_copy(original, folder / kept)
                descriptor["checkpoint_copy"] = str(kept)
            partial = folder / (_UNIT_FILE + ".part")
            with open(partial, "w", encoding="utf-8") as out:
                write_json(record, out)
            os.replace(partial, folder / _UNIT_FILE)
        except OSError:
            shutil.rmtree(folder, ignore_errors=True)
        finally:
            for descriptor in _store_descriptors(record):
                descriptor.pop("checkpoint_copy", None)

    def restore(self, unit_key: str) -> dict[str, Any] | None:
        """A finished unit's record with its stores copied into the store
        folder, or None (an unfinished, missing or damaged one is removed)."""
        folder = self._unit_folder(unit_key)
        if not self.enabled:
            return None
        try:
            record = json.loads((folder / _UNIT_FILE).read_text(encoding="utf-8"))
            descriptors = list(_store_descriptors(record))
            copies = [folder / descriptor.pop("checkpoint_copy") for descriptor in descriptors]
        except (OSError, ValueError, KeyError, TypeError, AttributeError):
            shutil.rmtree(folder, ignore_errors=True)
            return None
        if not all(copy.is_file() and _store_is_sound(copy) for copy in copies):
            shutil.rmtree(folder, ignore_errors=True)
            return None
        placed: list[Path] = []
        try:
            for descriptor, copy in zip(descriptors, copies):
                kind_folder = Path(descriptor["path"]).parent.name
                target_folder = self.store_root / kind_folder
                partial = new_partial_store(target_folder, "resumed")
                placed.append(partial)
                shutil.copyfile(copy, partial)
                placed[-1] = publish_store(partial)
                descriptor["path"] = str(placed[-1])
        except OSError:
            for path in placed:
                path.unlink(missing_ok=True)
            raise
        return record

    def remove(self) -> None:
        shutil.rmtree(self.folder, ignore_errors=True)
        self.metadata.unlink(missing_ok=True)
