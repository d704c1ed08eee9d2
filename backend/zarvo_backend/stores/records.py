"""The record store's writer."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from .common import to_json
from .writer import StoreWriter


class RecordStoreWriter(StoreWriter):
    kind = "records"
    main_table = "records"
    identity_index = "records_build_identity"
    identity = ("bucket", "identity")
    _INSERT = "INSERT INTO records(bucket, identity, sort_key, payload) VALUES (?,?,?,?)"

    def __init__(self, root: Path, name_hint: str, owner_key: str, field: str):
        super().__init__(root, name_hint, owner_key)
        self.field = field

    def add_record(self, bucket: str, identity: str, sort_key: str, payload: dict[str, Any]) -> None:
        self._row((bucket, identity, sort_key, to_json(payload)), payload)

    def add_record_text(self, bucket: str, identity: str, sort_key: str, payload: str) -> None:
        """A record whose payload is already JSON text."""
        self._row((bucket, identity, sort_key, payload))

    def add_record_texts(self, rows: list[tuple[str, str, str, str]]) -> None:
        """`add_record_text` of many records, each (bucket, identity, sort key, payload)."""
        self._source_rows(rows, None)

    def descriptor_extras(self) -> dict[str, Any]:
        return {"field": self.field}
