#pragma once
// How many records of a record store fall in a date range. The first count of
// a store file scans it once into a summary that later counts reuse while
// the same file keeps its size and modification time; the counts of the last
// range asked are kept with it, so asking again costs no query.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::stores {

// A sort key of the form 2024-03-01T08:15:00Z, optionally with digits and
// points before the "Z".
bool is_exact_utc_key(std::string_view key);

struct RecordTimeSummary {
  std::uint64_t row_count = 0;
  std::vector<std::string> buckets;             // distinct, in no particular order
  std::vector<std::string> undated_exact_keys;  // exact keys of rows without a time
  std::vector<std::int64_t> dated_instants;     // ms; rows with a time whose key is read by parse_record_time
  std::uint64_t dated_exact_count = 0;          // rows with a time and an exact key
};

struct RecordRangeTally {
  std::int64_t total = 0;
  std::int64_t in_range = 0;
  std::int64_t undated = 0;
};

// Empty or unreadable bounds leave that side of the range open; with both
// open every row is in range, undated ones included.
std::expected<RecordRangeTally, std::string> count_store_records_in_range(const std::string& path,
                                                                          std::string_view from, std::string_view to);

// The compact JSON array text of one {"in_range","path","total","undated"}
// or {"error","path"} per path, in order.
std::string count_record_stores_in_range(const std::vector<std::string>& paths, std::string_view from,
                                         std::string_view to);

}  // namespace zarvo::stores
