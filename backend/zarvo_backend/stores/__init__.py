"""Writers of the case's SQLite stores.

Every store is created from its file in the schema folder beside this package,
in the store folder that the program scans ("message-stores", "record-stores",
"ip-log-stores", "media-stores") under `ZARVO_STORE_DIR`. Rows are written in
batched transactions, so a store of millions of rows costs a few hundred
commits and no memory beyond one batch.

A store is written as "NAME.sqlite.partial", without a journal or syncing
(nothing in it is worth keeping until it is whole), and renamed to
"NAME.sqlite" once it is complete: the program reads only files of that name,
so a store cut short by a killed parse is never taken for a finished one.

A record seen twice in one return (a preservation copy beside the final
production, for example) is one row, holding the evidence members of both.
Rows go in without an index on their identity, which would take every row at
a random place, for as long as they come from the place the first row was read
from (its first evidence source). The unique index is built in one sorted pass
when a row from another place comes, which may repeat earlier ones, or before
the store is first read or completed; only when it finds repeats are the later
rows of each identity merged into the first and the rows numbered again,
exactly as if each repeat had been merged on its way in. Rows written after
that are merged as they come.

Message rows built by the parse's worker processes are inserted, while they
come from the first place, by a process of the store's own (`Inserter`),
so that the parse's process only hands them on.
"""

from .common import (
    StoreError,
    default_store_root,
    first_source,
    json_string,
    new_partial_store,
    publish_store,
    schema_statements,
    sort_threads,
    source_label,
    to_json,
)
from .emails import EmailStoreWriter
from .ip_logs import IpLogStoreWriter
from .media import MediaStoreWriter
from .message_rows import MessageRows, message_row, message_row_of
from .messages import MessageStoreWriter
from .records import RecordStoreWriter
from .writer import StoreWriter

__all__ = [
    "EmailStoreWriter",
    "IpLogStoreWriter",
    "MediaStoreWriter",
    "MessageRows",
    "MessageStoreWriter",
    "RecordStoreWriter",
    "StoreError",
    "StoreWriter",
    "default_store_root",
    "first_source",
    "json_string",
    "message_row",
    "message_row_of",
    "new_partial_store",
    "publish_store",
    "schema_statements",
    "sort_threads",
    "source_label",
    "to_json",
]
