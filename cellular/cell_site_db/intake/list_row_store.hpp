#pragma once
// The row sink that stores one file of a list being added: the first place
// of each cell id goes into the TEMP table `staging`, the columns the place
// does not use into `cell_details`, and where each stored row came from into
// `row_sources` and `cell_rows`. The transaction, the staging table and the
// statement cache belong to the add; the sink only uses them.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/intake/list_header.hpp"
#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "cellular/cell_site_db/packed_values.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "stores/sqlite/statement_cache.hpp"

namespace zarvo::cell_site_db {

inline constexpr const char* kStagingTable =
    "CREATE TEMP TABLE staging(cell TEXT PRIMARY KEY, tech TEXT, lat REAL, lon REAL, az REAL, bw REAL, site_id TEXT, "
    "site_name TEXT, address TEXT, sector TEXT, h INTEGER, moved INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;";

// How many of the cells listed again at another place a list's result names.
inline constexpr std::size_t kMovedCellsNamed = 5;

// The sink looks at the cancel flag and reports its progress once per this
// many rows.
inline constexpr std::uint64_t kRowsPerCheck = 10'000;

// Whether the header's columns can place a cell: coordinates and some way to
// name the cell.
bool can_place_cells(const ColumnMap& map);
// A header of call or session records, which name cells too but are no list.
bool is_call_record_header(const ListCells& cells);

// The texts as a compact JSON array of strings, the form layouts and values
// are stored and compared in.
std::string json_string_array(const std::vector<std::string_view>& texts);
// FNV-1a 64 over "{layout}|{values}", as the stored signed integer.
std::int64_t detail_hash(std::int64_t layout, std::string_view values);

// How often each text was met.
using TextTally = std::map<std::string, std::uint64_t, std::less<>>;
void add_to_tally(TextTally& tally, std::string_view text, std::uint64_t times = 1);

// What one file gave.
struct ListRowCounts {
  std::uint64_t rows = 0;
  std::uint64_t new_cells = 0;
  std::uint64_t skipped_rows = 0;
  std::uint64_t comma_rows = 0;
  // Cells a later row lists at another latitude or longitude than the first
  // (whose place is kept), and the first few of them.
  std::uint64_t moved_cells = 0;
  std::vector<std::string> moved_named;
  TextTally techs;
  TextTally network_codes;
  TextTally list_dates;
};

// The eight statements of the sink, lent by the add's statement cache for
// one file.
struct ListRowStatements {
  sql::StatementCache::Lease staging;
  sql::StatementCache::Lease detail;
  sql::StatementCache::Lease layout_insert;
  sql::StatementCache::Lease layout_select;
  sql::StatementCache::Lease source_insert;
  sql::StatementCache::Lease source_select;
  sql::StatementCache::Lease cell_row;
  sql::StatementCache::Lease moved;
};
Outcome<ListRowStatements> prepare_list_row_statements(sql::StatementCache& cache);

struct ListRowStoreSetup {
  std::int64_t list_id = 0;
  std::string carrier;
  std::optional<std::int64_t> file_id;  // none: rows keep no source
  CompressionDictionaries* dictionaries = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  StageReporter report;
  StageProgress progress;          // stage "Reading", with the list, file and byte counts filled in
  std::uint64_t cells_before = 0;  // cells the list's earlier files staged
};

class ListRowStore final : public ListRowSink {
 public:
  // Takes a savepoint on `db`, so that a reader that starts the file again
  // finds the database as the file found it.
  static Outcome<ListRowStore> begin(sql::Connection& db, ListRowStoreSetup setup, ListRowStatements statements);
  ListRowStore(ListRowStore&&) = default;

  bool accept_header(const ListCells& cells) override;
  std::expected<void, std::string> accept_row(const ListCells& cells) override;
  void note_position(std::string_view sheet, std::uint64_t row) override;
  void restart_file() override;

  // Keeps what the file stored: ends the savepoint inside the add's
  // transaction. A sink dropped without it leaves the savepoint to the add's
  // rollback.
  Outcome<> finish();
  const ListRowCounts& counts() const { return counts_; }

 private:
  ListRowStore(sql::Connection& db, ListRowStoreSetup setup, ListRowStatements statements)
      : db_(&db), setup_(std::move(setup)), statements_(std::move(statements)) {}
  std::optional<std::int64_t> register_detail_layout(const ListCells& header, const std::vector<std::size_t>& columns);
  std::expected<void, std::string> store_row_source(std::string_view cell, std::int64_t detail);
  std::expected<void, std::string> store_row(const ListCells& cells);

  sql::Connection* db_;
  ListRowStoreSetup setup_;
  ListRowStatements statements_;
  std::optional<ColumnMap> map_;
  std::vector<std::size_t> named_columns_;
  std::vector<std::size_t> other_columns_;
  std::optional<std::int64_t> other_layout_;
  std::optional<std::int64_t> named_layout_;
  std::string sheet_;
  std::uint64_t row_ = 0;
  std::optional<std::int64_t> source_;
  ListRowCounts counts_;
  // A restart whose rollback failed: the file's rows cannot be stored again.
  std::optional<std::string> broken_;
};

}  // namespace zarvo::cell_site_db
