-- Message store: one row per message, call, comment or like of a return, with
-- its thread lists. The readers sort and filter by the columns; `payload` keeps
-- the whole message as a JSON object. `sent_sort` orders the readers' lists:
-- the message writer keys it (and builds the rest that the readers need) as
-- it writes, a store from the schema alone has it empty, and the program keys
-- such a store on first read.
CREATE TABLE IF NOT EXISTS messages (
    row_id INTEGER PRIMARY KEY,
    message_id TEXT NOT NULL DEFAULT '',
    thread_id TEXT NOT NULL DEFAULT '',
    platform TEXT NOT NULL DEFAULT '',
    app TEXT NOT NULL DEFAULT '',
    author TEXT NOT NULL DEFAULT '',
    sent TEXT NOT NULL DEFAULT '',
    sent_date TEXT NOT NULL DEFAULT '',
    sent_sort TEXT NOT NULL DEFAULT '',
    artifact_type TEXT NOT NULL DEFAULT '',
    source_section TEXT NOT NULL DEFAULT '',
    direction TEXT NOT NULL DEFAULT '',
    content_missing INTEGER NOT NULL DEFAULT 0,
    payload TEXT NOT NULL
);

-- Member lists of the chats; `members` is a JSON array of {label, identifier}.
CREATE TABLE IF NOT EXISTS threads (
    thread_id TEXT PRIMARY KEY,
    label TEXT,
    member_count INTEGER,
    members TEXT
);

CREATE TABLE IF NOT EXISTS store_meta (
    key TEXT PRIMARY KEY,
    value TEXT
);

CREATE INDEX IF NOT EXISTS messages_thread_idx ON messages(thread_id, row_id);
