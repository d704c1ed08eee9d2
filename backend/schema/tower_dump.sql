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

-- What follows is the back end's own: the program reads none of it.
--
-- A file read into the store, known again by its SHA-256 whatever its name,
-- so that the same file handed over twice, or a copy of it, is read once.
CREATE TABLE IF NOT EXISTS file_facts (
    file_id INTEGER PRIMARY KEY REFERENCES files(id),
    size INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    path TEXT NOT NULL,
    carrier TEXT NOT NULL,
    kind TEXT NOT NULL,
    format TEXT NOT NULL,
    read_utc TEXT NOT NULL
);

-- One table of a file (a sheet of a workbook, or the whole of a text file):
-- the unit in which records are added and forgotten.
CREATE TABLE IF NOT EXISTS sections (
    id INTEGER PRIMARY KEY,
    file_id INTEGER NOT NULL REFERENCES files(id),
    carrier TEXT NOT NULL,
    kind TEXT NOT NULL,
    sheet TEXT NOT NULL,
    title TEXT NOT NULL,
    skipped_rows INTEGER NOT NULL DEFAULT 0
);

-- The places a section itself gives its carrier's cells (a dump's cell-site
-- columns), the first row's kept.
CREATE TABLE IF NOT EXISTS cell_places (
    carrier TEXT NOT NULL,
    cell TEXT NOT NULL,
    section_id INTEGER NOT NULL REFERENCES sections(id),
    latitude REAL NOT NULL,
    longitude REAL NOT NULL,
    azimuth REAL,
    beamwidth REAL,
    PRIMARY KEY (carrier, cell, section_id)
);

-- What the carrier wrote, for an export in its own layout: the columns of
-- `SOURCE_COLUMNS` a section's header has (a JSON list), and each record's
-- filled cells of them (a JSON object by column), byte for byte as read.
CREATE TABLE IF NOT EXISTS source_columns (
    section_id INTEGER PRIMARY KEY REFERENCES sections(id),
    columns TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS source_cells (
    record_id INTEGER PRIMARY KEY REFERENCES records(id),
    cells TEXT NOT NULL
);

-- The numbers the records tie each IMSI to: one number resolves the IMSI's
-- records that give none, two or more are a conflict and leave them apart.
CREATE TABLE IF NOT EXISTS identities (
    imsi TEXT PRIMARY KEY,
    number TEXT NOT NULL,
    numbers INTEGER NOT NULL
);

CREATE INDEX IF NOT EXISTS records_imsi_idx ON records(imsi, number);  -- an IMSI's ties read from it alone
CREATE INDEX IF NOT EXISTS sections_file_idx ON sections(file_id);
CREATE INDEX IF NOT EXISTS file_facts_sha256_idx ON file_facts(sha256);
