#include "stores/record_range.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "platform/json/json.hpp"
#include "stores/file_version.hpp"
#include "stores/record_time.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::stores {

namespace {

constexpr const char* kExactKeyCondition =
    "sort_key GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]*Z' "
    "AND rtrim(substr(sort_key, 20, length(sort_key) - 20), '0123456789.') = ''";

// Only rows whose key begins with a date have their payload looked into.
constexpr const char* kScanQuery =
    "SELECT bucket, sort_key, CASE WHEN sort_key GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' "
    "THEN COALESCE(CAST(json_extract(payload, '$.time') AS TEXT), '') <> '' ELSE 0 END FROM records";

// The summary of one file version, and the counts of the last range asked of
// it, which a view asking again gets without a query.
struct CacheEntry {
  FileVersion version;
  std::shared_ptr<const RecordTimeSummary> summary;
  std::string last_from;
  std::string last_to;
  std::optional<RecordRangeTally> last_tally;
};

std::mutex cache_mutex;
std::map<std::string, CacheEntry, std::less<>>& record_time_cache() {
  static std::map<std::string, CacheEntry, std::less<>> cache;
  return cache;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Looks bucket texts up without copying each row's text.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The range of exact keys a range takes in: "~" sorts after every digit and
// letter, so the upper bound takes in every key that begins with it (a whole
// day for a date, a whole second otherwise). Keys compare as bytes, as
// SQLite's BINARY collation compares them.
struct KeyRange {
  std::string lower, upper;
  bool contains(std::string_view key) const { return lower <= key && key <= upper; }
};

struct RangeAsked {
  std::optional<RangeBound> from, to;
  bool open() const { return !from && !to; }
  KeyRange keys() const { return {from ? from->text : "", to ? to->text + "~" : "~"}; }
};

RangeAsked range_asked(std::string_view from, std::string_view to) {
  return {parse_range_bound(from), parse_range_bound(to)};
}

// A store's summary, and the rows with an exact key in the range asked while
// it was made (none asked when the range is open).
struct Scanned {
  std::shared_ptr<const RecordTimeSummary> summary;
  std::int64_t exact_in_range = 0;
};

std::expected<Scanned, std::string> scan(sqlite::Connection& db, const RangeAsked& asked) {
  const std::optional<KeyRange> range = asked.open() ? std::nullopt : std::optional(asked.keys());
  std::int64_t exact_in_range = 0;
  auto statement = db.prepare(kScanQuery);
  if (!statement) return std::unexpected("Failed to read record store times: " + statement.error().message);
  auto summary = std::make_shared<RecordTimeSummary>();
  std::unordered_set<std::string, TextHash, std::equal_to<>> seen_buckets;
  const auto failed = [](const sqlite::Error& e) {
    return std::unexpected("Failed to read record store time: " + e.message);
  };
  for (;;) {
    auto row = statement->step();
    if (!row) return failed(row.error());
    if (!*row) break;
    auto bucket = statement->text_view(0);
    if (!bucket) return failed(bucket.error());
    auto key = statement->text_view(1);
    if (!key) return failed(key.error());
    auto has_time = statement->integer(2);
    if (!has_time) return failed(has_time.error());

    ++summary->row_count;
    if (!seen_buckets.contains(*bucket)) {
      seen_buckets.emplace(*bucket);
      summary->buckets.emplace_back(*bucket);
    }
    const bool exact = is_exact_utc_key(*key);
    if (exact && range && range->contains(*key)) ++exact_in_range;
    if (exact && *has_time) {
      ++summary->dated_exact_count;
    } else if (exact) {
      summary->undated_exact_keys.emplace_back(*key);
    } else if (*has_time) {
      if (auto instant = parse_record_time(*key)) summary->dated_instants.push_back(*instant);
    }
  }
  return Scanned{std::move(summary), exact_in_range};
}

}  // namespace

bool is_exact_utc_key(std::string_view key) {
  if (key.size() < 20) return false;
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? !digit(key[i]) : key[i] != kShape[i]) return false;
  }
  for (std::size_t i = kShape.size(); i + 1 < key.size(); ++i) {
    if (!digit(key[i]) && key[i] != '.') return false;
  }
  return key.back() == 'Z';
}

namespace {

// The rows with an exact key in the range, counted through the store's
// (bucket, row_id) index one bucket at a time.
std::expected<std::int64_t, std::string> count_exact_in_range(sqlite::Connection& db, const RecordTimeSummary& summary,
                                                              const KeyRange& range) {
  std::int64_t in_exact_range = 0;
  const std::string count_sql = std::string("SELECT COUNT(*) FROM records WHERE bucket = ?1 AND sort_key >= ?2 ") +
                                "AND sort_key <= ?3 AND " + kExactKeyCondition;
  for (const auto& bucket : summary.buckets) {
    auto statement = db.prepare(count_sql);
    if (!statement) return std::unexpected("Failed to count records in range: " + statement.error().message);
    if (auto bound = statement->bind_all({bucket, range.lower, range.upper}); !bound)
      return std::unexpected("Failed to count records in range: " + bound.error().message);
    auto count = statement->single_int64();
    if (!count) return std::unexpected("Failed to count records in range: " + count.error().message);
    in_exact_range += *count;
  }
  return in_exact_range;
}

// `exact_in_range` is given when the scan that made the summary counted them
// for this range; otherwise they are counted in the store.
std::expected<RecordRangeTally, std::string> count_in_range(sqlite::Connection& db, const RecordTimeSummary& summary,
                                                            const RangeAsked& asked,
                                                            std::optional<std::int64_t> exact_in_range) {
  const auto rows = static_cast<std::int64_t>(summary.row_count);
  const auto undated = rows - static_cast<std::int64_t>(summary.dated_exact_count) -
                       static_cast<std::int64_t>(summary.dated_instants.size());
  if (asked.open()) return RecordRangeTally{rows, rows, undated};
  const KeyRange range = asked.keys();
  const std::optional<RangeBound>& from = asked.from;
  const std::optional<RangeBound>& to = asked.to;
  if (!exact_in_range) {
    auto counted = count_exact_in_range(db, summary, range);
    if (!counted) return std::unexpected(std::move(counted.error()));
    exact_in_range = *counted;
  }
  const std::int64_t in_exact_range = *exact_in_range;
  const auto undated_in_range = std::count_if(summary.undated_exact_keys.begin(), summary.undated_exact_keys.end(),
                                              [&](const std::string& key) { return range.contains(key); });
  const auto instants_in_range =
      std::count_if(summary.dated_instants.begin(), summary.dated_instants.end(),
                    [&](std::int64_t t) { return (!from || t >= from->first_ms) && (!to || t <= to->last_ms); });
  return RecordRangeTally{rows, in_exact_range - undated_in_range + instants_in_range, undated};
}

}  // namespace

std::expected<RecordRangeTally, std::string> count_store_records_in_range(const std::string& path,
                                                                          std::string_view from_text,
                                                                          std::string_view to_text) {
  const std::optional<FileVersion> version = file_version(path);
  std::shared_ptr<const RecordTimeSummary> summary;
  if (version) {
    std::lock_guard lock(cache_mutex);
    auto& cache = record_time_cache();
    if (auto it = cache.find(path); it != cache.end() && it->second.version == *version) {
      const CacheEntry& entry = it->second;
      if (entry.last_tally && entry.last_from == from_text && entry.last_to == to_text) return *entry.last_tally;
      summary = entry.summary;
    }
  }

  auto db = sqlite::Connection::open(path, sqlite::kReadOnly);
  if (!db) return std::unexpected("Failed to open SQLite record store: " + db.error().message);
  const RangeAsked asked = range_asked(from_text, to_text);
  // A store's first count counts its range in the same pass as its summary.
  std::optional<std::int64_t> exact_in_range;
  if (!summary) {
    auto scanned = scan(*db, asked);
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    summary = std::move(scanned->summary);
    exact_in_range = scanned->exact_in_range;
  }
  auto tally = count_in_range(*db, *summary, asked, exact_in_range);
  if (tally && version) {
    std::lock_guard lock(cache_mutex);
    record_time_cache()[path] = CacheEntry{*version, summary, std::string(from_text), std::string(to_text), *tally};
  }
  return tally;
}

std::string count_record_stores_in_range(const std::vector<std::string>& paths, std::string_view from,
                                         std::string_view to) {
  json items = json::array();
  for (const auto& path : paths) {
    auto tally = count_store_records_in_range(path, from, to);
    if (tally)
      items.push_back(
          json{{"in_range", tally->in_range}, {"path", path}, {"total", tally->total}, {"undated", tally->undated}});
    else
      items.push_back(json{{"error", tally.error()}, {"path", path}});
  }
  return json_text(items);
}

}  // namespace zarvo::stores
