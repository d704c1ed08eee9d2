/*
 * Supplies the steps from which a compaction is put together: throttled progress, reads of the
 * source's schema and weights, counts for the check, trained dictionaries and the writing of row
 * entries in blocks. The queries run through two small loops that turn an SQLite failure into a
 * failed Outcome, so callers get a full result or an error, not a part. Row entries must arrive
 * with each cell's entries next to each other, and a final flush is needed to write the last cell
 * held back.
 */
#include "cellular/cell_site_db/compaction/packing.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <zdict.h>

namespace zarvo::cell_site_db {
namespace {

// The tables the compaction does not copy whole, in the order it names them.
constexpr std::array<std::string_view, 9> kSkippedTables = {"cell_details", "cell_rows",     "cell_row_blocks",
                                                            "detail_dicts", "pack_dicts",    "cell_detail_packs",
                                                            "pack_layouts", "removed_lists", "cells"};

// An exact match. A table that is not in the list counts as one to copy whole, so a table unknown
// to this code is carried over rather than lost.
bool is_skipped(std::string_view name) {
  return std::find(kSkippedTables.begin(), kSkippedTables.end(), name) != kSkippedTables.end();
}

// Both minimums must be met. At 8,192 bytes of samples the dictionary gets room for 2,048 bytes, a
// quarter.
constexpr std::size_t kLeastDictionarySamples = 64;
constexpr std::size_t kLeastDictionaryBytes = 8'192;

Outcome<std::vector<SchemaDefinition>> read_definitions(sql::Connection& source, std::string_view query) {
  auto statement = source.prepare(query);
  if (!statement) return sql_failure(statement.error());
  std::vector<SchemaDefinition> definitions;
  while (true) {
    auto row = statement->step();
    if (!row) return sql_failure(row.error());
    if (!*row) return definitions;
    // Copied into strings because SQLite's column text is good only until the next step.
    definitions.push_back({std::string(statement->column_text(0)), std::string(statement->column_text(1))});
  }
}

// Runs a fixed query and hands each row to `take`.
template <class Take>
Outcome<> each_row(sql::Connection& db, std::string_view query, Take take) {
  auto statement = db.prepare(query);
  if (!statement) return sql_failure(statement.error());
  while (true) {
    auto row = statement->step();
    if (!row) return sql_failure(row.error());
    if (!*row) return {};
    // The callback sees the statement on its current row and must copy what it keeps. After a
    // failure further on it has already had the earlier rows, which is why the callers drop what
    // they gathered.
    take(*statement);
  }
}

}  // namespace

CompactionReporter make_compaction_reporter(StageReporter progress, CompactionReporter::Clock now) {
  if (!now) now = [] { return std::chrono::steady_clock::now(); };
  // Read before the clock is moved into the reporter. One second back is more than the 500 ms
  // interval, so the first report is due.
  const auto start = now();
  return {std::move(now), std::move(progress), start - std::chrono::seconds(1)};
}

void report_compaction_stage(CompactionReporter& reporter, std::string_view stage, double fraction, std::uint64_t rows,
                             bool force) {
  const auto now = reporter.now();
  if (!force && now - reporter.last < kCompactionReportInterval) return;
  // Forced reports move this time too, so an unforced one right after a forced one is dropped.
  reporter.last = now;
  // NaN counts as nothing done.
  const double clamped = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
  StageProgress progress;
  // Rounded down, so 100% appears only for a complete fraction: 0.999 gives 99% and 999
  // thousandths.
  progress.stage = fmt::format("{}: {}%", stage, static_cast<int>(std::floor(100 * clamped)));
  progress.rows = rows;
  progress.bytes_done = static_cast<std::uint64_t>(std::floor(1000 * clamped));
  progress.bytes_total = 1000;
  if (reporter.progress) reporter.progress(progress);
}

Outcome<> check_compaction_cancelled(const std::atomic<bool>& cancel) {
  if (cancel.load()) return std::unexpected(std::string(kCompactionCanceled));
  return {};
}

Outcome<std::vector<SchemaDefinition>> read_table_definitions(sql::Connection& source) {
  // SQLite makes its own "sqlite_" tables itself and refuses a CREATE TABLE with such a name.
  return read_definitions(source,
                          "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "AND sql IS NOT NULL");
}

Outcome<std::vector<SchemaDefinition>> read_index_definitions(sql::Connection& source) {
  // The indexes that SQLite makes for UNIQUE and PRIMARY KEY have no SQL text; they come with
  // their table.
  return read_definitions(source, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
}

Outcome<std::pair<std::int64_t, std::int64_t>> cell_id_bounds(sql::Connection& source) {
  std::pair<std::int64_t, std::int64_t> bounds{0, 0};
  // An aggregate without GROUP BY gives one row even for an empty table, with nulls that coalesce
  // turns into 0.
  auto done = each_row(source, "SELECT coalesce(min(id), 0), coalesce(max(id), 0) FROM cells",
                       [&](const sql::Statement& row) { bounds = {row.column_int64(0), row.column_int64(1)}; });
  if (!done) return std::unexpected(done.error());
  return bounds;
}

Outcome<std::map<std::string, double, std::less<>>> read_carrier_weights(sql::Connection& source) {
  std::map<std::string, double, std::less<>> weights;
  auto done =
      each_row(source, "SELECT carrier, sum(max(cells, 1)) FROM lists GROUP BY carrier",
               [&](const sql::Statement& row) { weights[std::string(row.column_text(0))] = row.column_double(1); });
  if (!done) return std::unexpected(done.error());
  return weights;
}

Outcome<std::vector<std::pair<std::int64_t, double>>> read_list_weights(sql::Connection& source) {
  std::vector<std::pair<std::int64_t, double>> weights;
  auto done = each_row(source, "SELECT id, max(rows, 1) FROM lists ORDER BY id", [&](const sql::Statement& row) {
    weights.emplace_back(row.column_int64(0), row.column_double(1));
  });
  if (!done) return std::unexpected(done.error());
  return weights;
}

Outcome<std::vector<std::string>> query_text_column(sql::Connection& db, std::string_view query) {
  std::vector<std::string> values;
  auto done = each_row(db, query, [&](const sql::Statement& row) {
    // Skipped nulls leave no gap, so positions in the result need not match row numbers.
    if (!row.column_is_null(0)) values.emplace_back(row.column_text(0));
  });
  if (!done) return std::unexpected(done.error());
  return values;
}

Outcome<std::vector<std::int64_t>> query_integer_column(sql::Connection& db, std::string_view query) {
  std::vector<std::int64_t> values;
  auto done = each_row(db, query, [&](const sql::Statement& row) { values.push_back(row.column_int64(0)); });
  if (!done) return std::unexpected(done.error());
  return values;
}

Outcome<std::int64_t> count_table_rows(sql::Connection& copy, CountedSchema schema, std::string_view table) {
  // The source must already be attached to the copy's connection under the name "src".
  const char* schema_name = schema == CountedSchema::Source ? "src" : "main";
  auto count = copy.query_int64(fmt::format("SELECT count(*) FROM {}.{}", schema_name, sql::quote_identifier(table)));
  if (!count) return sql_failure(count.error());
  return *count;
}

Outcome<PackedDetailTotals> packed_detail_totals(sql::Connection& copy) {
  PackedDetailTotals totals;
  auto done = each_row(copy, "SELECT count(*), coalesce(sum(rows), 0) FROM main.cell_detail_packs",
                       [&](const sql::Statement& row) { totals = {row.column_int64(0), row.column_int64(1)}; });
  if (!done) return std::unexpected(done.error());
  return totals;
}

Outcome<std::int64_t> packed_provenance_total(sql::Connection& copy) {
  auto total = copy.query_int64("SELECT coalesce(sum(rows), 0) FROM main.cell_row_blocks");
  if (!total) return sql_failure(total.error());
  return *total;
}

std::vector<SchemaDefinition> tables_to_copy(std::span<const SchemaDefinition> tables) {
  std::vector<SchemaDefinition> kept;
  for (const SchemaDefinition& table : tables)
    if (!is_skipped(table.name)) kept.push_back(table);
  return kept;
}

std::vector<SchemaDefinition> tables_to_count(std::span<const SchemaDefinition> tables) {
  std::vector<SchemaDefinition> kept;
  for (const SchemaDefinition& table : tables)
    if (!is_skipped(table.name) || table.name == "cells") kept.push_back(table);
  return kept;
}

// Never below 1, so it can serve as a divisor; a sum of 0 or NaN also gives 1.
double total_weight(double sum) { return sum > 1 ? sum : 1; }

// Adds up the carriers that sort strictly before this one. With att at 120 and tmo at 40, "att"
// gives 0, "tmo" 120 and a later name 160; the carrier itself need not be in the map.
double carrier_weight_before(const std::map<std::string, double, std::less<>>& weights, std::string_view carrier) {
  double before = 0;
  for (auto it = weights.begin(); it != weights.end() && std::string_view(it->first) < carrier; ++it)
    before += it->second;
  return before;
}

double cell_id_position(std::string_view cell) {
  double position = 0;
  double scale = 0.1;
  for (std::size_t k = 0; k < std::min<std::size_t>(cell.size(), 3); ++k, scale /= 10) {
    const char c = cell[k];
    // Each byte is one decimal place, and anything but a digit counts as 9: "5119" gives 0.511,
    // "a" gives 0.9 and an empty id 0.
    position += (c >= '0' && c <= '9' ? c - '0' : 9) * scale;
  }
  // Keeps rounding in the additions from lifting three nines above the stated limit.
  return std::min(position, 0.999);
}

const std::vector<std::string>& dictionary_sample_starts() {
  // Built once, on the first call, in ascending byte order: 1 + 100 + 4 = 105 texts.
  static const std::vector<std::string> starts = [] {
    std::vector<std::string> all{""};
    for (int n = 0; n < 100; ++n) all.push_back(fmt::format("{:02}", n));
    for (const char* letter : {"a", "g", "n", "z"}) all.emplace_back(letter);
    return all;
  }();
  return starts;
}

std::optional<Bytes> train_dictionary(std::span<const std::string> samples, std::size_t largest) {
  std::size_t total = 0;
  for (const std::string& sample : samples) total += sample.size();
  if (samples.size() < kLeastDictionarySamples || total < kLeastDictionaryBytes) return std::nullopt;
  // The trainer takes all samples back to back in one buffer, with their lengths in a list of the
  // same order.
  std::string joined;
  joined.reserve(total);
  std::vector<std::size_t> sizes;
  sizes.reserve(samples.size());
  for (const std::string& sample : samples) {
    joined += sample;
    sizes.push_back(sample.size());
  }
  // Room for a quarter of the samples, up to the limit: with a limit of 32,768, 100,000 bytes give
  // 25,000 and 200,000 give 32,768.
  Bytes dictionary(std::min(total / 4, largest));
  const std::size_t size = ZDICT_trainFromBuffer(dictionary.data(), dictionary.size(), joined.data(), sizes.data(),
                                                 static_cast<unsigned>(sizes.size()));
  if (ZDICT_isError(size)) return std::nullopt;
  // Training may fill less than the room it was given, so the unused tail is cut off.
  dictionary.resize(size);
  return dictionary;
}

Outcome<std::size_t> flush_row_entries(std::int64_t list_id, RowEntryBuffer& buffer, sql::Statement& insert,
                                       bool final) {
  std::vector<RowEntry>& entries = buffer.entries;
  std::size_t take = entries.size();
  if (!final) {
    if (entries.size() < kRowEntryFlushSize) return 0;
    // Refers into the buffer, so nothing may be erased until the loop below is done.
    const std::string& last_cell = entries.back().cell;
    while (take > 0 && entries[take - 1].cell == last_cell) --take;
    // All waiting entries belong to one cell, so the buffer grows past 2,048 until another cell
    // follows or the final flush comes.
    if (take == 0) return 0;
  }
  auto written = encode_row_block(insert, list_id, std::span<const RowEntry>(entries.data(), take));
  // Comes after the write, which reads these entries in place. If the last 3 of 2,048 share a
  // cell, 2,045 are taken and those 3 move to the front.
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(take));
  return written;
}

}  // namespace zarvo::cell_site_db
