/*
 * Stores the rows of one list file through prepared statements, inside a savepoint that begin
 * opens, restart_file rolls back to and finish releases. An accepted header fixes the column map
 * and two stored layouts, without which rows are ignored. Each later row is counted, turned into a
 * place and staged; its remaining columns and its origin follow. Whether the staging insert
 * changed anything decides the rest of the path, because the first row of a cell and a repeated
 * one keep different columns. note_position has to come before the row it describes, since the
 * sheet and row number are read while that row is stored.
 */
#include "cellular/cell_site_db/intake/list_row_store.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "cellular/cell_site_db/cell_ids.hpp"
#include "cellular/cell_site_db/placement.hpp"
#include "platform/json/json.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace {

// OR IGNORE keeps the first place of a cell: a later row with the same id changes nothing, and
// store_row reads that from the change count.
constexpr const char* kStagingInsert =
    "INSERT OR IGNORE INTO staging(cell, tech, lat, lon, az, bw, site_id, site_name, address, sector, h) VALUES (?1, "
    "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
// Equal details of one carrier and cell share a row across lists. A new row starts from an empty
// blob with this list's bit set, and a conflict only adds the bit, leaving the stored values as
// they are.
constexpr const char* kDetailInsert =
    "INSERT INTO cell_details(carrier, cell, h, layout, vals, lists) VALUES (?1, ?2, ?3, ?4, ?5, set_bit(x'', ?6))\n"
    "ON CONFLICT(carrier, cell, h) DO UPDATE SET lists = set_bit(lists, ?6)";
// An ignored insert yields no new row id, so the id is read back with the select that follows.
constexpr const char* kLayoutInsert = "INSERT OR IGNORE INTO detail_layouts(columns) VALUES (?1)";
constexpr const char* kLayoutSelect = "SELECT id FROM detail_layouts WHERE columns = ?1";
constexpr const char* kSourceInsert = "INSERT OR IGNORE INTO row_sources(list_id, file, sheet) VALUES (?1, ?2, ?3)";
constexpr const char* kSourceSelect = "SELECT id FROM row_sources WHERE file = ?1 AND sheet = ?2";
constexpr const char* kCellRowInsert =
    "INSERT OR IGNORE INTO cell_rows(list_id, cell, detail, source, row) VALUES (?1, ?2, ?3, ?4, ?5)";
// Marks a staged cell the first time a row lists it at another place.
constexpr const char* kMovedMark =
    "UPDATE staging SET moved = 1 WHERE cell = ?1 AND moved = 0 AND (lat IS NOT ?2 OR lon IS NOT ?3)";

// One savepoint per file; the add's transaction holds it.
constexpr const char* kFileSavepoint = "SAVEPOINT list_file";
constexpr const char* kFileRollback = "ROLLBACK TO list_file";
constexpr const char* kFileRelease = "RELEASE list_file";

// The columns a place is read from; every other named column is one of the
// row's other columns.
constexpr std::array kPlacementKinds = {ColumnKind::Latitude,  ColumnKind::Longitude,  ColumnKind::Azimuth,
                                        ColumnKind::Beamwidth, ColumnKind::SiteId,     ColumnKind::SiteName,
                                        ColumnKind::Address,   ColumnKind::City,       ColumnKind::State,
                                        ColumnKind::Zip,       ColumnKind::Technology, ColumnKind::Sector};

// Entries must be lower-case, because headings are trimmed and lower-cased before a whole-text
// comparison.
constexpr std::array<std::string_view, 10> kCallRecordColumns = {
    "imsi",         "imei",          "msisdn",        "ip_address",     "start_time",
    "ipv6 address", "called number", "dialed number", "calling number", "start_datetime"};

std::string_view trimmed(std::string_view text) { return text::trim_unicode_whitespace(text); }

// Runs a statement bound with `values`; the statement is reset either way.
sql::Result<> run_with(sql::Statement& statement, std::initializer_list<sql::Value> values) {
  auto done = statement.bind_all(values);
  if (done) done = statement.run();
  // A failed statement has to be reset here, or the next row could not bind to it.
  if (!done) statement.reset();
  return done;
}

// The first column of the first row of a statement bound with `values`.
sql::Result<std::int64_t> single_with(sql::Statement& statement, std::initializer_list<sql::Value> values) {
  auto bound = statement.bind_all(values);
  if (!bound) return std::unexpected(std::move(bound.error()));
  auto found = statement.single_int64();
  // The select may still be standing on its row, and SQLite refuses new bindings until it is
  // reset.
  statement.reset();
  return found;
}

// Gives one text for each listed column, in column order, so that values line up with the layout
// built from the header by this same function. For columns 0 and 3, a row of the two cells " A1 "
// and "x" gives ["A1",""].
std::string values_text(const ListCells& cells, const std::vector<std::size_t>& columns) {
  std::vector<std::string_view> values;
  values.reserve(columns.size());
  for (std::size_t index : columns) values.push_back(index < cells.size() ? trimmed(cells[index]) : std::string_view{});
  return json_string_array(values);
}

}  // namespace

// Both coordinates are required, along with a cell identifier. The switch number identifies a cell
// only together with the site id and the sector.
bool can_place_cells(const ColumnMap& map) {
  const ColumnIndexes& c = map.columns;
  if (!c.contains(ColumnKind::Latitude) || !c.contains(ColumnKind::Longitude)) return false;
  return c.contains(ColumnKind::Cgi) || c.contains(ColumnKind::CellId) || c.contains(ColumnKind::NodeId) ||
         (c.contains(ColumnKind::SwitchNumber) && c.contains(ColumnKind::SiteId) && c.contains(ColumnKind::Sector));
}

// One matching heading is enough to refuse the whole header.
bool is_call_record_header(const ListCells& cells) {
  return std::ranges::any_of(cells, [](const std::string& cell) {
    const std::string lowered = text::unicode_lower(trimmed(cell));
    return std::ranges::find(kCallRecordColumns, std::string_view(lowered)) != kCallRecordColumns.end();
  });
}

// JSON quoting keeps different lists of texts apart: a comma or quote inside one text cannot read
// as a boundary between two.
std::string json_string_array(const std::vector<std::string_view>& texts) {
  json array = json::array();
  for (std::string_view text : texts) array.push_back(text);
  return json_text(array);
}

// The layout id is part of the hashed text, so equal values under different headings are different
// details. Layout 7 with the values ["A1",""] hashes 7|["A1",""].
std::int64_t detail_hash(std::int64_t layout, std::string_view values) {
  return stored_hash(fnv1a_64(fmt::format("{}|{}", layout, values)));
}

// The lookup takes the view directly, and a string is built only when a text is met for the first
// time.
void add_to_tally(TextTally& tally, std::string_view text, std::uint64_t times) {
  auto found = tally.find(text);
  if (found == tally.end())
    tally.emplace(std::string(text), times);
  else
    found->second += times;
}

Outcome<ListRowStatements> prepare_list_row_statements(sql::StatementCache& cache) {
  std::array<std::optional<sql::StatementCache::Lease>, 8> leases;
  // The order must match the members of ListRowStatements, which is filled by position below.
  // Swapping two texts would still compile and run the wrong statement.
  const std::array texts = {kStagingInsert, kDetailInsert, kLayoutInsert,  kLayoutSelect,
                            kSourceInsert,  kSourceSelect, kCellRowInsert, kMovedMark};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto lease = cache.get(texts[i]);
    if (!lease) return sql_failure(lease.error());
    leases[i].emplace(std::move(*lease));
  }
  return ListRowStatements{std::move(*leases[0]), std::move(*leases[1]), std::move(*leases[2]), std::move(*leases[3]),
                           std::move(*leases[4]), std::move(*leases[5]), std::move(*leases[6]), std::move(*leases[7])};
}

// The savepoint is taken before the store exists, so a store that was handed out has one to roll
// back to.
Outcome<ListRowStore> ListRowStore::begin(sql::Connection& db, ListRowStoreSetup setup, ListRowStatements statements) {
  if (auto taken = db.execute(kFileSavepoint); !taken) return sql_failure(taken.error());
  return ListRowStore(db, std::move(setup), std::move(statements));
}

Outcome<> ListRowStore::finish() {
  // Releasing an inner savepoint commits nothing by itself; the rows still depend on the enclosing
  // transaction.
  if (auto released = db_->execute(kFileRelease); !released) return sql_failure(released.error());
  return {};
}

void ListRowStore::restart_file() {
  // The savepoint stays open after ROLLBACK TO, ready for the next try.
  if (auto back = db_->execute(kFileRollback); !back) broken_ = sql_error_text(back.error());
  // Everything learnt from the file goes, ids included: the layout and source rows behind them may
  // just have been rolled back, and a remembered id would then point at nothing.
  map_.reset();
  named_columns_.clear();
  other_columns_.clear();
  other_layout_.reset();
  named_layout_.reset();
  sheet_.clear();
  row_ = 0;
  source_.reset();
  // The next try counts from zero, so rows read before the restart are not counted twice.
  counts_ = {};
}

bool ListRowStore::accept_header(const ListCells& cells) {
  ColumnMap map = recognise_list_header(cells);
  // Refusal comes before any member changes, so an earlier accepted header stays in force.
  if (!can_place_cells(map) || is_call_record_header(cells)) return false;
  named_columns_.clear();
  other_columns_.clear();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // A column with a blank heading joins neither group, so its values are left out of the
    // details.
    if (trimmed(cells[i]).empty()) continue;
    named_columns_.push_back(i);
    // The test goes by column index, not by heading. With columns mapped to Cgi, Latitude and
    // Longitude and a fourth that is unmapped, the named columns are 0 to 3 and the others are 0
    // and 3, as Cgi is not a placement kind.
    const bool placement =
        std::ranges::any_of(kPlacementKinds, [&](ColumnKind kind) { return map.columns.find(kind) == i; });
    if (!placement) other_columns_.push_back(i);
  }
  // The first row of a cell has its place in staging and needs only the other columns. A repeated
  // row's place is not staged, so its detail keeps all named columns under the second layout.
  other_layout_ = register_detail_layout(cells, other_columns_);
  named_layout_ = register_detail_layout(cells, named_columns_);
  map_ = std::move(map);
  return true;
}

// A failure gives no id rather than an error: rows under this header are still staged, but without
// details.
std::optional<std::int64_t> ListRowStore::register_detail_layout(const ListCells& header,
                                                                 const std::vector<std::size_t>& columns) {
  const std::string text = values_text(header, columns);
  if (!run_with(*statements_.layout_insert, {std::string_view(text)})) return std::nullopt;
  auto id = single_with(*statements_.layout_select, {std::string_view(text)});
  if (!id) return std::nullopt;
  return *id;
}

void ListRowStore::note_position(std::string_view sheet, std::uint64_t row) {
  if (sheet != sheet_) {
    sheet_.assign(sheet);
    // The source id belongs to a file and sheet together, so a new sheet name needs a fresh one.
    source_.reset();
  }
  row_ = row;
}

std::expected<void, std::string> ListRowStore::accept_row(const ListCells& cells) {
  if (broken_) return std::unexpected(*broken_);
  // Rows ahead of an accepted header are neither counted nor treated as errors.
  if (!map_) return {};
  ++counts_.rows;
  // The first check falls on row 10,000. A cancel raised at row 10,001 is noticed at row 20,000,
  // and a shorter file is read through without a check here.
  if (counts_.rows % kRowsPerCheck == 0) {
    if (setup_.cancel->load()) return std::unexpected(std::string(kListReadCanceled));
    setup_.progress.rows = counts_.rows;
    // The reported total spans the list: 1,200 cells from earlier files and 300 new ones here show
    // as 1,500.
    setup_.progress.cells = setup_.cells_before + counts_.new_cells;
    setup_.report(setup_.progress);
  }
  // Blank rows are in the row count but not among the skipped rows. A row with no cells at all
  // counts as blank too.
  if (std::ranges::all_of(cells, [](const std::string& cell) { return trimmed(cell).empty(); })) return {};
  return store_row(cells);
}

std::expected<void, std::string> ListRowStore::store_row(const ListCells& given) {
  const ListCells* cells = &given;
  std::optional<RepairedListRow> repaired;
  std::optional<CellRow> place = cell_from_list_row(*map_, given, setup_.carrier);
  if (!place) {
    // A second reading is tried only when the row as given places no cell. If that fails as well,
    // the row is counted as skipped and the file goes on.
    repaired = read_list_row_cells(*map_, given, setup_.carrier);
    if (!repaired) {
      ++counts_.skipped_rows;
      return {};
    }
    ++counts_.comma_rows;
    place = std::move(repaired->cell);
    // The details must come from the repaired cells, whose positions fit the header. The pointer
    // leads into `repaired`, which is why that is declared at function scope.
    cells = &repaired->cells;
  }
  // Network codes and list dates are tallied for repeated rows too, whereas technologies are
  // tallied once per new cell.
  if (!place->plmn.empty()) add_to_tally(counts_.network_codes, place->plmn);
  if (!place->list_date.empty()) add_to_tally(counts_.list_dates, place->list_date);

  const cellular::CellSite& site = place->site;
  const std::string_view cell = site.cell;
  sql::Statement& staging = *statements_.staging;
  auto staged = run_with(
      staging, {cell, std::string_view(site.tech), site.latitude, site.longitude, number_or_null(site.azimuth),
                number_or_null(site.beamwidth), std::string_view(site.site_id), std::string_view(site.site_name),
                std::string_view(site.address), std::string_view(site.sector), stored_hash(placement_hash(site))});
  if (!staged) return std::unexpected(fmt::format("A row could not be stored: {}", sql_error_text(staged.error())));
  // Read this before another statement runs, because the count describes only the latest change.
  // Zero means the cell was already staged.
  const bool new_cell = db_->changes() > 0;
  if (new_cell) {
    ++counts_.new_cells;
    add_to_tally(counts_.techs, site.tech);
    // Detail 0 marks the row that gave the cell its place; repeated rows carry the hash of their
    // detail instead.
    if (auto stored = store_row_source(cell, 0); !stored) return stored;
  } else {
    auto marked = run_with(*statements_.moved, {cell, site.latitude, site.longitude});
    if (!marked) return std::unexpected(fmt::format("A row could not be stored: {}", sql_error_text(marked.error())));
    // The update needs moved = 0, so a cell counts once however many later rows disagree with its
    // first place.
    if (db_->changes() > 0) {
      ++counts_.moved_cells;
      if (counts_.moved_named.size() < kMovedCellsNamed) counts_.moved_named.emplace_back(cell);
    }
  }
  const std::optional<std::int64_t> layout = new_cell ? other_layout_ : named_layout_;
  // Without a layout id the values could not be matched to headings, so no detail is written.
  if (!layout) return {};

  const std::string values = values_text(*cells, new_cell ? other_columns_ : named_columns_);
  // The hash is taken from the plain text, so a detail's identity does not depend on how its
  // values are packed.
  const std::int64_t hash = detail_hash(*layout, values);
  auto packed = pack_row_values(*setup_.dictionaries, *layout, values);
  if (!packed) return std::unexpected(std::move(packed.error()));
  sql::Statement& detail = *statements_.detail;
  // The null holds the place of ?5 until the packed blob is bound there.
  auto stored = detail.bind_all({std::string_view(setup_.carrier), cell, hash, *layout, nullptr, setup_.list_id});
  if (stored) stored = detail.bind_blob(5, *packed);
  if (stored) stored = detail.run();
  if (!stored) {
    detail.reset();
    return std::unexpected(
        fmt::format("A row's other columns could not be stored: {}", sql_error_text(stored.error())));
  }
  // The origin of a repeated row is written only once the detail it refers to is stored.
  if (!new_cell) return store_row_source(cell, hash);
  return {};
}

std::expected<void, std::string> ListRowStore::store_row_source(std::string_view cell, std::int64_t detail) {
  if (!source_) {
    // With no file id there is nothing to refer to, and the row counts as stored.
    if (!setup_.file_id) return {};
    // A source that cannot be written or read back leaves this row without
    // one; the next row tries again.
    if (!run_with(*statements_.source_insert, {setup_.list_id, *setup_.file_id, std::string_view(sheet_)})) return {};
    auto id = single_with(*statements_.source_select, {*setup_.file_id, std::string_view(sheet_)});
    if (!id) return {};
    source_ = *id;
  }
  // A failure here ends the reading, unlike a failure to register the source above.
  auto stored =
      run_with(*statements_.cell_row, {setup_.list_id, cell, detail, *source_, static_cast<std::int64_t>(row_)});
  if (!stored)
    return std::unexpected(
        fmt::format("Where a row came from could not be stored: {}", sql_error_text(stored.error())));
  return {};
}

}  // namespace zarvo::cell_site_db
