#pragma once
// The check of a compacted copy against its source before it may replace
// it: every copied table's rows counted in both, the packs and row blocks
// against what was written, and a fixed sample of cells and provenance rows
// read through the same readers from both files. The copy's connection has
// the source attached as "src".
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "cellular/cell_site_db/compaction/packing.hpp"

namespace zarvo::cell_site_db {

// What the packing steps wrote, as they counted it.
struct CompactionCounters {
  std::uint64_t packs_written = 0;
  std::uint64_t rows_packed = 0;
  std::uint64_t provenance_entries = 0;
};

// Counts, totals, then the sample; the first difference ends it with its
// text, and a set cancel flag with "Canceled.".
Outcome<> check_compacted_db(sql::Connection& source, sql::Connection& copy,
                             std::span<const SchemaDefinition> source_tables, const CompactionCounters& counters,
                             std::span<const std::string> carriers, const std::atomic<bool>& cancel);

// The sampled cells and provenance rows read the same in both databases.
Outcome<> verify_compacted_db(sql::Connection& source, sql::Connection& copy, std::span<const std::string> carriers);

}  // namespace zarvo::cell_site_db
