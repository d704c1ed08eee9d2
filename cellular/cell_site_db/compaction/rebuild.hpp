#pragma once
// The rebuild of the cell-site database into a new, packed file: the
// source's tables made again, the tables it does not pack copied whole, the
// places copied by id range, dictionaries learned, each cell's rows packed,
// each list's provenance written as row blocks, the indexes made last, the
// copy checked against the source and, once it passed, marked as checked.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "cellular/cell_site_db/compaction/packing.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

// What a compaction answers. The five counts are the rebuild's; they stay 0
// when a checked copy was reused or the compaction was cancelled.
struct CompactResult {
  bool cancelled = false;
  std::uint64_t before_bytes = 0;
  std::uint64_t after_bytes = 0;
  std::string old_copy;
  std::uint64_t details = 0;
  std::uint64_t packs = 0;
  std::uint64_t rows = 0;
  std::uint64_t blocks = 0;
  std::uint64_t dictionaries = 0;
  std::uint64_t seconds = 0;
};
json to_json(const CompactResult& result);

// The places are copied this many ids per statement, so that a cancel and
// the progress get a turn between ranges.
inline constexpr std::int64_t kCellIdsPerCopy = 1'000'000;

// `copy` is the new file's connection with the source attached as "src";
// `source` reads the source itself. Fills the result's five counts. The
// first failure ends it with its text; nothing is undone here, the caller
// drops the new file.
Outcome<> rebuild_compacted_db(sql::Connection& source, sql::Connection& copy, std::string_view source_stamp,
                               const std::atomic<bool>& cancel, const StageReporter& progress, CompactResult& result);

// Whether a definition read from a database's schema is one statement of the
// kind the rebuild runs: CREATE TABLE, or CREATE [UNIQUE] INDEX for indexes,
// in any letter case. Anything else in a schema (or put there by hand) is
// never run on the new file.
bool is_table_definition(std::string_view sql);
bool is_index_definition(std::string_view sql);

}  // namespace zarvo::cell_site_db
