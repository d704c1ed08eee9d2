-- IP-log store: one row per recorded use of an address. `time` is the time as
-- the return states it, `time_sort` the same moment as "%Y-%m-%dT%H:%M:%S" in
-- UTC, or '!' when the row has no readable time.
CREATE TABLE IF NOT EXISTS ip_logs (
    row_id INTEGER PRIMARY KEY,
    ip TEXT NOT NULL,
    port TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT '',
    source_detail TEXT NOT NULL DEFAULT '',
    time TEXT NOT NULL DEFAULT '',
    time_sort TEXT NOT NULL DEFAULT '',
    payload TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS store_meta (
    key TEXT PRIMARY KEY,
    value TEXT
);

CREATE INDEX IF NOT EXISTS ip_logs_time_sort_idx ON ip_logs(time_sort, row_id);
