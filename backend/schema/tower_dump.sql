-- Tower-dump store: every record read for one tower-dump operation, the cells
-- each record used, and the files they came from. The back end writes it; the
-- program only reads it, read-only, and relies on the columns below holding
-- the kinds they are declared with.
--
-- `at_utc`, `start_utc` and `end_utc` are UTC times in one form whose text
-- order is time order. `device` ties one handset's records together (a number,
-- or "imsi:..." / "imei:..."); NULL for a record that belongs to no device.
-- An `imsi` of NULL, '' or '-1' means none. `detail` is a JSON object as text.
CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS records (
    id INTEGER PRIMARY KEY,
    section_id INTEGER NOT NULL,
    file_id INTEGER REFERENCES files(id),
    device TEXT,
    device_from TEXT,
    kind TEXT NOT NULL,
    carrier TEXT NOT NULL,
    event TEXT,
    direction TEXT,
    number TEXT,
    imsi TEXT,
    imei TEXT,
    associate TEXT,
    at_utc TEXT,
    start_utc TEXT,
    end_utc TEXT,
    duration_s INTEGER,
    est_lat REAL,
    est_lon REAL,
    est_m REAL,
    est_conf TEXT,
    flags TEXT,
    detail TEXT,
    line INTEGER
);

-- The cells one record used, in `ord` order. `from_site` is 1 when
-- `distance_m` is measured from the cell's site.
CREATE TABLE IF NOT EXISTS uses (
    record_id INTEGER NOT NULL REFERENCES records(id),
    ord INTEGER NOT NULL,
    cell TEXT NOT NULL,
    tech TEXT,
    distance_m REAL,
    ta_step INTEGER,
    from_site INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS records_section_time_idx ON records(section_id, at_utc);
CREATE INDEX IF NOT EXISTS records_device_time_idx ON records(device, at_utc, id);
CREATE INDEX IF NOT EXISTS uses_record_idx ON uses(record_id, ord);
