#pragma once
// The steps inside a compaction that pack the new file: its progress reports
// and cancellation test, the small readers of the source and of the copy,
// the learned dictionaries and the buffering of where each cell came from.
// Everything runs on the compaction's thread, on the source connection and
// the copy's connection.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/packed_values.hpp"
#include "cellular/cell_site_db/records.hpp"
#include "cellular/cell_site_db/row_blocks.hpp"

namespace zarvo::cell_site_db {

inline constexpr const char* kCompactionCanceled = "Canceled.";

// Reports that are not forced go out at most this often.
inline constexpr std::chrono::milliseconds kCompactionReportInterval{500};

struct CompactionReporter {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  Clock now;
  StageReporter progress;
  std::chrono::steady_clock::time_point last;
};

// The last report is set one second back, so the first report goes out even
// when it is not forced.
CompactionReporter make_compaction_reporter(StageReporter progress, CompactionReporter::Clock now = {});

// Sends "{stage}: {percent}%" with the fraction clamped to 0..1 and given in
// thousandths; an unforced report within the interval is dropped.
void report_compaction_stage(CompactionReporter& reporter, std::string_view stage, double fraction, std::uint64_t rows,
                             bool force);

Outcome<> check_compaction_cancelled(const std::atomic<bool>& cancel);

struct SchemaDefinition {
  std::string name;
  std::string sql;

  bool operator==(const SchemaDefinition&) const = default;
};

Outcome<std::vector<SchemaDefinition>> read_table_definitions(sql::Connection& source);
Outcome<std::vector<SchemaDefinition>> read_index_definitions(sql::Connection& source);
// (least id, greatest id) of `cells`; 0 and 0 without places.
Outcome<std::pair<std::int64_t, std::int64_t>> cell_id_bounds(sql::Connection& source);
// Each carrier's lists' cells, at least 1 per list.
Outcome<std::map<std::string, double, std::less<>>> read_carrier_weights(sql::Connection& source);
// (list id, rows at least 1) in ascending id.
Outcome<std::vector<std::pair<std::int64_t, double>>> read_list_weights(sql::Connection& source);
// The first column of every row of a fixed query; nulls are skipped.
Outcome<std::vector<std::string>> query_text_column(sql::Connection& db, std::string_view query);
Outcome<std::vector<std::int64_t>> query_integer_column(sql::Connection& db, std::string_view query);

// The schema of the copy's own tables and of the attached source.
enum class CountedSchema { Source, Copy };
// Rows of a table named in the source's schema, counted on the copy's
// connection; the name goes into the statement quoted, never as it stands.
Outcome<std::int64_t> count_table_rows(sql::Connection& copy, CountedSchema schema, std::string_view table);
struct PackedDetailTotals {
  std::int64_t packs = 0;
  std::int64_t rows = 0;
};
Outcome<PackedDetailTotals> packed_detail_totals(sql::Connection& copy);
Outcome<std::int64_t> packed_provenance_total(sql::Connection& copy);

// The tables that are copied whole: every one but those the compaction
// packs or rebuilds (and `cells`, copied in id ranges).
std::vector<SchemaDefinition> tables_to_copy(std::span<const SchemaDefinition> tables);
// The tables whose rows the check counts: those copied whole and `cells`.
std::vector<SchemaDefinition> tables_to_count(std::span<const SchemaDefinition> tables);

// Weights of the progress estimates.
double total_weight(double sum);
double carrier_weight_before(const std::map<std::string, double, std::less<>>& weights, std::string_view carrier);
// Roughly how far the id lies among sorted ids, 0 to 0.999, from its first
// three bytes.
double cell_id_position(std::string_view cell);

// The texts from which the learning samples cells: "", "00" to "99", "a",
// "g", "n", "z".
const std::vector<std::string>& dictionary_sample_starts();

inline constexpr std::size_t kDetailDictionaryLimit = 32'768;
inline constexpr std::size_t kPackDictionaryLimit = 65'536;
// None with too few samples or bytes to learn from, or when training fails.
std::optional<Bytes> train_dictionary(std::span<const std::string> samples, std::size_t largest);

// One list's entries of where its cells came from, waiting to be written as
// row blocks.
struct RowEntryBuffer {
  std::int64_t list_id = 0;
  std::vector<RowEntry> entries;
  bool used = false;
};

inline constexpr std::size_t kRowEntryFlushSize = 2'048;
// Writes the buffered entries as the list's row blocks once 2,048 are
// waiting, holding back the run of the last cell, whose next entry may still
// come; `final` writes them all. Answers the number of blocks written.
Outcome<std::size_t> flush_row_entries(std::int64_t list_id, RowEntryBuffer& buffer, sql::Statement& insert,
                                       bool final);

}  // namespace zarvo::cell_site_db
