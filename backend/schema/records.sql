-- Record store: one store per kind of parsed record. `bucket` is the record's
-- group inside the store, (`bucket`, `identity`) its identity across merges,
-- `sort_key` its time as "%Y-%m-%dT%H:%M:%SZ" (UTC) or '' when it has none.
CREATE TABLE IF NOT EXISTS records (
    row_id INTEGER PRIMARY KEY,
    bucket TEXT NOT NULL DEFAULT '',
    identity TEXT NOT NULL DEFAULT '',
    sort_key TEXT NOT NULL DEFAULT '',
    payload TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS store_meta (
    key TEXT PRIMARY KEY,
    value TEXT
);

CREATE INDEX IF NOT EXISTS records_bucket_idx ON records(bucket, row_id);
