-- Media store: one row per media file of a return and one per place it was
-- used. `sort_date` is "%Y-%m-%dT%H:%M:%S" in UTC or '!' for an undated item;
-- `from_url` is 1 when the return held only a link; `association_count` is the
-- number of `media_associations` rows of the item. Association `sent_sort`
-- uses the same form as `sort_date`.
CREATE TABLE IF NOT EXISTS media_items (
    row_id INTEGER PRIMARY KEY,
    media_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    source_name TEXT NOT NULL DEFAULT '',
    archive_source TEXT NOT NULL DEFAULT '',
    archive_member TEXT NOT NULL DEFAULT '',
    local_path TEXT NOT NULL DEFAULT '',
    url TEXT NOT NULL DEFAULT '',
    extension TEXT NOT NULL DEFAULT '',
    date_taken TEXT NOT NULL DEFAULT '',
    date_modified TEXT NOT NULL DEFAULT '',
    sort_date TEXT NOT NULL DEFAULT '!',
    from_url INTEGER NOT NULL DEFAULT 0,
    collection TEXT NOT NULL DEFAULT '',
    association_count INTEGER NOT NULL DEFAULT 0,
    payload TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS media_associations (
    row_id INTEGER PRIMARY KEY,
    id TEXT NOT NULL,
    media_id TEXT NOT NULL,
    association_type TEXT NOT NULL,
    confidence TEXT NOT NULL DEFAULT '',
    message_id TEXT NOT NULL DEFAULT '',
    message_index INTEGER,
    thread_id TEXT NOT NULL DEFAULT '',
    thread_name TEXT NOT NULL DEFAULT '',
    sent TEXT NOT NULL DEFAULT '',
    sent_sort TEXT NOT NULL DEFAULT '',
    author TEXT NOT NULL DEFAULT '',
    payload TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS store_meta (
    key TEXT PRIMARY KEY,
    value TEXT
);

CREATE INDEX IF NOT EXISTS media_items_media_id_idx ON media_items(media_id);
CREATE INDEX IF NOT EXISTS media_items_sort_idx ON media_items(sort_date, row_id);
CREATE INDEX IF NOT EXISTS media_associations_media_idx ON media_associations(media_id);
CREATE INDEX IF NOT EXISTS media_associations_id_idx ON media_associations(id);
