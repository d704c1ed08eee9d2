"""The media store's writer."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from .common import to_json
from .writer import StoreWriter


class MediaStoreWriter(StoreWriter):
    kind = "media"
    main_table = "media_items"
    identity_index = "media_items_build_identity"
    identity = ("media_id",)
    _INSERT = (
        "INSERT INTO media_items(media_id, kind, source_name, archive_source, archive_member, local_path, url,"
        " extension, date_taken, date_modified, sort_date, from_url, collection, payload)"
        " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"
    )
    _ASSOCIATION = (
        "INSERT INTO media_associations(id, media_id, association_type, confidence, message_id, message_index,"
        " thread_id, thread_name, sent, sent_sort, author, payload) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"
    )

    def __init__(self, root: Path, name_hint: str, owner_key: str):
        super().__init__(root, name_hint, owner_key)
        self._conn.execute("CREATE UNIQUE INDEX media_associations_build_identity ON media_associations(id)")
        self._association_sql = self._ASSOCIATION + " ON CONFLICT(id) DO NOTHING"

    @staticmethod
    def item_row(payload: dict[str, Any], *, sort_date: str) -> tuple:
        """The row of a media item, built wherever it is (see `add_rows`)."""
        return (
            payload["media_id"],
            payload.get("kind") or "file",
            payload.get("source_name") or "",
            payload.get("archive_source") or "",
            payload.get("archive_member") or "",
            payload.get("local_path") or "",
            payload.get("url") or "",
            payload.get("extension") or "",
            payload.get("date_taken") or "",
            payload.get("date_modified") or "",
            sort_date,
            1 if payload.get("from_url") else 0,
            payload.get("collection") or "",
            to_json(payload),
        )

    @staticmethod
    def association_row(payload: dict[str, Any], *, sent_sort: str) -> tuple:
        """The row of an item's link to a message, built wherever it is (see `add_rows`)."""
        return (
            payload["id"],
            payload["media_id"],
            payload.get("association_type") or "message",
            payload.get("confidence") or "",
            payload.get("message_id") or "",
            payload.get("message_index"),
            payload.get("thread_id") or "",
            payload.get("thread_name") or "",
            payload.get("sent") or "",
            sent_sort,
            payload.get("author") or "",
            to_json(payload),
        )

    def add_item(self, payload: dict[str, Any], *, sort_date: str) -> None:
        self._row(self.item_row(payload, sort_date=sort_date), payload)

    def add_association(self, payload: dict[str, Any], *, sent_sort: str) -> None:
        self._add(self._association_sql, self.association_row(payload, sent_sort=sent_sort))

    def add_rows(self, items: list[tuple], associations: list[tuple]) -> None:
        """`item_row`s of items whose payloads name no evidence source, and `association_row`s."""
        self._source_rows(items, None)
        self._add_rows(self._association_sql, associations)

    def _before_finish(self) -> None:
        self._conn.execute("DROP INDEX IF EXISTS media_associations_build_identity")
        self._conn.execute("CREATE INDEX IF NOT EXISTS media_associations_media_idx ON media_associations(media_id)")
        self._conn.execute(
            "UPDATE media_items SET association_count ="
            " (SELECT COUNT(*) FROM media_associations a WHERE a.media_id = media_items.media_id)"
        )
