// Adding a carrier list to a cell-site database: the generated list of
// 1,000,000 rows by 21 columns (about 150 MB, 600,000 cells) added whole,
// against Python's csv, sqlite3 and zstandard doing the same work on the same
// file (staging, the other columns packed with zstd, row sources, one
// transaction, the insert into the places, then the row sources packed into
// zstd blocks), and against a plain executemany of the rows as the floor
// nothing that stores them can beat. Then the fingerprint of a 2 GB file
// against sha256sum. Prints each time, the peak resident memory and the
// ratio ours / theirs (below 1: faster).
//
//   bench_list_add [--rows N] [--fingerprint-mb N]     (defaults 1000000 and 2048)
#include <fmt/format.h>

#include <atomic>
#include <filesystem>

#include "bench/bench_common.hpp"
#include "bench/cell_site_db/list_generator.hpp"
#include "bench/sqlite_shell.hpp"
#include "cellular/cell_site_db/intake/add_list.hpp"
#include "cellular/cell_site_db/intake/list_fingerprints.hpp"

namespace {

namespace fs = std::filesystem;
namespace csdb = zarvo::cell_site_db;
using zarvo::bench::must;
using zarvo::bench::ReferenceMeasure;
using zarvo::bench::run_python_reference;
using zarvo::bench::seconds;

// The same work as the add's row sink and its closing statements, row by row
// through the csv module: a place staged per new cell, the other columns of
// a new cell (the named columns of a repeated one) as a JSON array keyed by
// a hash and packed with zstd at the add's level, a row source per stored
// row, all in one transaction; then the row sources packed as the add packs
// them: tab-separated lines in blocks of 512 rows (a cell's rows kept in one
// block), each block zstd-packed at the add's level, the unpacked rows deleted.
constexpr const char* kPythonAdd = R"PY(
import csv, json, resource, sqlite3, sys, time
try:
    import zstandard
except ImportError:
    sys.exit("the reference packs with Python's zstandard module: install python3-zstandard")
start = time.perf_counter()
pack_values = zstandard.ZstdCompressor(level=9).compress
pack_block = zstandard.ZstdCompressor(level=12).compress
db = sqlite3.connect(sys.argv[2], isolation_level=None)
db.executescript("""
PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-262144;
CREATE TABLE cells(id INTEGER PRIMARY KEY, carrier TEXT NOT NULL, cell TEXT NOT NULL, tech TEXT NOT NULL,
  lat REAL NOT NULL, lon REAL NOT NULL, azimuth REAL, beamwidth REAL, site_id TEXT NOT NULL DEFAULT '',
  site_name TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '', sector TEXT NOT NULL DEFAULT '',
  h INTEGER NOT NULL, lists BLOB NOT NULL);
CREATE UNIQUE INDEX cells_key ON cells(carrier, cell, h);
CREATE TABLE cell_details(carrier TEXT NOT NULL, cell TEXT NOT NULL, h INTEGER NOT NULL, layout INTEGER NOT NULL,
  vals BLOB NOT NULL, lists BLOB NOT NULL, PRIMARY KEY(carrier, cell, h)) WITHOUT ROWID;
CREATE TABLE cell_rows(list_id INTEGER NOT NULL, cell TEXT NOT NULL, detail INTEGER NOT NULL, source INTEGER NOT NULL,
  row INTEGER NOT NULL, PRIMARY KEY(list_id, cell, detail)) WITHOUT ROWID;
CREATE TABLE cell_row_blocks(list_id INTEGER NOT NULL, first_cell TEXT NOT NULL, rows INTEGER NOT NULL,
  data BLOB NOT NULL, PRIMARY KEY(list_id, first_cell)) WITHOUT ROWID;
CREATE TEMP TABLE staging(cell TEXT PRIMARY KEY, tech TEXT, lat REAL, lon REAL, az REAL, bw REAL, site_id TEXT,
  site_name TEXT, address TEXT, sector TEXT, h INTEGER) WITHOUT ROWID;
""")
db.execute("BEGIN")
stage = "INSERT OR IGNORE INTO staging VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
detail = ("INSERT INTO cell_details VALUES ('att', ?, ?, ?, ?, x'02') "
          "ON CONFLICT(carrier, cell, h) DO UPDATE SET lists = lists")
source = "INSERT OR IGNORE INTO cell_rows VALUES (1, ?, ?, 1, ?)"
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    rows = csv.reader(f)
    header = next(rows)
    other = [i for i, name in enumerate(header) if name not in
             ("Latitude", "Longitude", "Azimuth", "Beamwidth", "Address", "City", "State", "Zip", "Tech", "Sector")]
    for number, row in enumerate(rows, start=2):
        cell = row[4]
        place = (cell, row[14].lower(), float(row[5]), float(row[6]), float(row[7]), float(row[8]), "", "",
                 ", ".join((row[10], row[11], row[12], row[13])), row[15])
        new = db.execute(stage, place + (hash(place),)).rowcount > 0
        if new:
            db.execute(source, (cell, 0, number))
        values = json.dumps([row[i].strip() for i in (other if new else range(len(row)))], separators=(",", ":"))
        h = hash(values)
        db.execute(detail, (cell, h, 1 if new else 2, pack_values(values.encode())))
        if not new:
            db.execute(source, (cell, h, number))
db.execute("INSERT INTO cells(carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id, site_name, address, sector,"
           " h, lists) SELECT 'att', cell, tech, lat, lon, az, bw, site_id, site_name, address, sector, h, x'02'"
           " FROM staging WHERE true ON CONFLICT(carrier, cell, h) DO NOTHING")
entries = db.execute("SELECT cell, detail, source, row FROM cell_rows WHERE list_id = 1").fetchall()
block = "INSERT INTO cell_row_blocks VALUES (1, ?, ?, ?)"
first = 0
while first < len(entries):
    end = min(first + 512, len(entries))
    while end < len(entries) and entries[end][0] == entries[end - 1][0]:
        end += 1
    text = "".join("%s\t%d\t%d\t%d\n" % entry for entry in entries[first:end]).encode()
    db.execute(block, (entries[first][0], end - first, b"\x01" + len(text).to_bytes(4, "little") + pack_block(text)))
    first = end
db.execute("DELETE FROM cell_rows WHERE list_id = 1")
db.execute("COMMIT")
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
)PY";

// The rows as they stand into one table of 21 columns, in one transaction.
constexpr const char* kPythonFloor = R"PY(
import csv, resource, sqlite3, sys, time
start = time.perf_counter()
db = sqlite3.connect(sys.argv[2], isolation_level=None)
db.executescript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE t(%s);"
                 % ", ".join("c%d" % i for i in range(21)))
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    rows = csv.reader(f)
    next(rows)
    db.execute("BEGIN")
    db.executemany("INSERT INTO t VALUES (%s)" % ", ".join("?" * 21), rows)
    db.execute("COMMIT")
print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
)PY";

void report(std::string_view what, const zarvo::bench::ChildMeasure& ours, std::string_view tool,
            const ReferenceMeasure& theirs) {
  fmt::print("{:<26} ours {:7.2f} s ({:4} MiB)   {:<24} {:7.2f} s ({:4} MiB)   ratio {:.2f}\n", what, ours.seconds,
             ours.peak_mib, tool, theirs.seconds, theirs.peak_mib, ours.seconds / theirs.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t rows = 1'000'000, fingerprint_mb = 2048;
  zarvo::bench::read_options(argc, argv, "bench_list_add [--rows N] [--fingerprint-mb N]",
                             [&](const std::string& arg, auto number) {
                               if (arg == "--rows")
                                 rows = number();
                               else if (arg == "--fingerprint-mb")
                                 fingerprint_mb = number();
                               else
                                 return false;
                               return true;
                             });
  zarvo::bench::note_sanitizers();
  const fs::path work = zarvo::bench::temp_folder("zarvo-list-add-bench");
  const fs::path list = work / "list.csv";
  zarvo::bench::write_list(list, rows);

  const auto ours = zarvo::bench::measure_in_child([&] {
    auto db = must(csdb::open_cell_site_db((work / "ours").string()));
    const csdb::ListSpec spec{.carrier = "att",
                              .as_of = "2024-06",
                              .label = "bench",
                              .source = {},
                              .files = {list.string()},
                              .copy_originals = false};
    const std::atomic<bool> never{false};
    // When each stage began, to show where the time goes.
    std::vector<std::pair<std::string, double>> stages;
    const auto start = zarvo::bench::Clock::now();
    std::expected<csdb::ListAddResult, std::string> added;
    const double took = seconds([&] {
      added = csdb::add_cell_site_list(db, (work / "ours").string(), spec, never, [&](const csdb::StageProgress& p) {
        if (stages.empty() || stages.back().first != p.stage)
          stages.emplace_back(p.stage, zarvo::bench::seconds_since(start));
      });
    });
    const auto result = must(std::move(added));
    fmt::print("list of {} rows by {} columns: {:.0f} MB, {} cells, {} places\n", result.rows,
               zarvo::bench::kListColumns, fs::file_size(list) / 1e6, result.cells, result.new_places);
    for (std::size_t i = 0; i < stages.size(); ++i)
      fmt::print("  {:<36} {:6.2f} s\n", stages[i].first,
                 (i + 1 < stages.size() ? stages[i + 1].second : took) - stages[i].second);
    return result.rows == rows ? took : -1.0;
  });
  const auto python = run_python_reference(work, kPythonAdd, {list.string(), (work / "python.sqlite").string()});
  const auto floor = run_python_reference(work, kPythonFloor, {list.string(), (work / "floor.sqlite").string()});
  report("adding the list", ours, "Python csv + sqlite3", python);
  report("", ours, "executemany (floor)", floor);

  const fs::path big = work / "big.bin";
  zarvo::bench::write_random_file(big, fingerprint_mb << 20, 11);
  const auto hashed = zarvo::bench::measure_in_child([&] {
    const std::atomic<bool> never{false};
    return seconds([&] { must(csdb::fingerprint_list_files(big.string(), never)); });
  });
  const double tool = must(zarvo::bench::time_program({"sha256sum", big.string()}));
  report(fmt::format("fingerprint, {} MiB", fingerprint_mb), hashed, "sha256sum", {tool, 0});
  fs::remove_all(work);
  return 0;
}
