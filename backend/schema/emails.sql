-- E-mail store: one row per e-mail record. `date_utc` is "%Y-%m-%dT%H:%M:%S"
-- in UTC or '' when undated; `domains` and `public_ips` are separated by blanks.
CREATE TABLE IF NOT EXISTS emails (
    row_id INTEGER PRIMARY KEY,
    email_id TEXT NOT NULL,
    date_utc TEXT NOT NULL DEFAULT '',
    date_raw TEXT NOT NULL DEFAULT '',
    from_addr TEXT NOT NULL DEFAULT '',
    to_addr TEXT NOT NULL DEFAULT '',
    subject TEXT NOT NULL DEFAULT '',
    domains TEXT NOT NULL DEFAULT '',
    public_ips TEXT NOT NULL DEFAULT '',
    payload TEXT NOT NULL
);

-- The HTML body of an e-mail as UTF-8, zlib-compressed, then standard Base64.
CREATE TABLE IF NOT EXISTS email_bodies (
    email_id TEXT PRIMARY KEY,
    html_z TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS store_meta (
    key TEXT PRIMARY KEY,
    value TEXT
);

CREATE INDEX IF NOT EXISTS emails_date_idx ON emails(date_utc, row_id);
CREATE INDEX IF NOT EXISTS emails_id_idx ON emails(email_id);
