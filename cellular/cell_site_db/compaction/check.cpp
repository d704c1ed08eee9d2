/*
 * Decides whether a compacted copy of the database still says what its source says, before it may
 * be put in place. check_compacted_db compares row counts table by table, then the packed totals
 * with the counters kept while packing, and last calls verify_compacted_db. That one reads sampled
 * cells and sampled provenance rows from the source and looks them up in the copy. The first
 * difference or SQL failure ends the check and is returned as its error text.
 */
#include "cellular/cell_site_db/compaction/check.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/cell_details.hpp"
#include "cellular/cell_site_db/row_blocks.hpp"

namespace zarvo::cell_site_db {
namespace {

// The lists are walked with a step of their number divided by this, rounded down and at least 1.
// With 30 lists each one is sampled; with 200 the step is 5 and 40 are.
constexpr std::size_t kSampledListsAtLeast = 40;
// Lower bounds on the cell, compared as text, so that a list's samples do not all come from its
// first cells. At ten rows a bound, a list gives at most 40.
constexpr std::array<std::string_view, 4> kProvenanceStarts = {"", "2", "5", "8"};

// "00", "07", ... "98": every seventh two-digit number.
std::vector<std::string> detail_sample_starts() {
  std::vector<std::string> starts;
  // The padding matters because the bounds are compared as text: a bare "7" would sort after "63"
  // and not between "00" and "14". The loop gives 15 bounds.
  for (int n = 0; n < 100; n += 7) starts.push_back(fmt::format("{:02}", n));
  return starts;
}

// Gathers the cells before any is decoded, so the statement is free for the next bound. The caller
// prepares it once for each table and passes it in again for each carrier and bound.
Outcome<std::vector<std::string>> collect_sampled_cells(sql::Statement& query, std::string_view carrier,
                                                        std::string_view start) {
  // SQLite refuses new bindings on a statement that is still stepping, so the reset has to come
  // first.
  query.reset();
  if (auto bound = query.bind_all({carrier, start}); !bound) return sql_failure(bound.error());
  std::vector<std::string> cells;
  while (true) {
    auto row = query.step();
    if (!row) return sql_failure(row.error());
    if (!*row) return cells;
    // Copied into a string of its own, since SQLite's column text does not outlive the next step.
    if (!query.column_is_null(0)) cells.emplace_back(query.column_text(0));
  }
}

// Reads the columns by position, so their order must stay that of the SELECT in verify_provenance:
// cell, detail, source, row. An empty optional means the rows have run out, which is different
// from an error.
Outcome<std::optional<RowEntry>> next_cell_row_sample(sql::Statement& query) {
  auto row = query.step();
  if (!row) return sql_failure(row.error());
  if (!*row) return std::nullopt;
  return RowEntry{std::string(query.column_text(0)), query.column_int64(1), query.column_int64(2),
                  query.column_int64(3)};
}

// Tells a missing table from a failure: the first gives an empty optional, the second an error.
Outcome<std::optional<CellDetailReader>> open_detail_reader(sql::Connection& db) {
  auto has = has_cell_details_table(db);
  if (!has) return std::unexpected(std::move(has.error()));
  if (!*has) return std::nullopt;
  auto reader = read_cell_detail_rows(db);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return std::optional<CellDetailReader>(std::move(*reader));
}

// A database without detail rows reads every cell as having none.
Outcome<std::vector<DetailEntry>> read_cell(std::optional<CellDetailReader>& reader, std::string_view carrier,
                                            std::string_view cell) {
  if (!reader) return std::vector<DetailEntry>{};
  return decode_cell_detail_rows(*reader, carrier, cell);
}

// Compares decoded rows and not stored bytes, so a cell may be packed differently in the two
// databases and still pass. Each table, carrier and bound contributes at most 30 source rows.
Outcome<> verify_detail_rows(sql::Connection& source, sql::Connection& copy, std::span<const std::string> carriers) {
  auto source_reader = open_detail_reader(source);
  if (!source_reader) return std::unexpected(std::move(source_reader.error()));
  auto copy_reader = open_detail_reader(copy);
  if (!copy_reader) return std::unexpected(std::move(copy_reader.error()));
  const std::vector<std::string> starts = detail_sample_starts();
  for (const char* table : {"cell_details", "cell_detail_packs"}) {
    auto present = cell_site_db_table_exists(source, table);
    if (!present) return std::unexpected(std::move(present.error()));
    // A source may lack either table; there is then nothing to sample from it.
    if (!*present) continue;
    // The limit applies to rows before duplicates are folded, so a cell with 30 rows can fill a
    // sample alone. The table name is formatted in because SQL cannot bind one.
    auto query = source.prepare(fmt::format(
        "SELECT DISTINCT cell FROM (SELECT cell FROM {} WHERE carrier = ?1 AND cell >= ?2 ORDER BY cell LIMIT 30)",
        table));
    if (!query) return sql_failure(query.error());
    for (const std::string& carrier : carriers) {
      for (const std::string& start : starts) {
        auto cells = collect_sampled_cells(*query, carrier, start);
        if (!cells) return std::unexpected(std::move(cells.error()));
        for (const std::string& cell : *cells) {
          auto before = read_cell(*source_reader, carrier, cell);
          if (!before) return std::unexpected(std::move(before.error()));
          auto after = read_cell(*copy_reader, carrier, cell);
          if (!after) return std::unexpected(std::move(after.error()));
          // Vectors are compared element by element, so the order of a cell's rows counts too.
          if (*before != *after)
            return std::unexpected(fmt::format(
                "Cell {}'s rows read differently in the compacted database: it was not put in place.", cell));
        }
      }
    }
  }
  return {};
}

// Looks up sampled provenance rows of the source among the entries the copy's row blocks give for
// the same list and cell. A source without cell_rows passes at once.
Outcome<> verify_provenance(sql::Connection& source, sql::Connection& copy) {
  auto present = cell_site_db_table_exists(source, "cell_rows");
  if (!present) return std::unexpected(std::move(present.error()));
  if (!*present) return {};
  auto ids = query_integer_column(source, "SELECT id FROM lists ORDER BY id");
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto query = source.prepare(
      "SELECT cell, detail, source, row FROM cell_rows WHERE list_id = ?1 AND cell >= ?2 "
      "LIMIT 10");
  if (!query) return sql_failure(query.error());
  auto blocks = find_row_block(copy);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  // The lower bound of 1 keeps the loop moving when there are fewer than 40 lists, where the
  // division gives 0.
  const std::size_t step = std::max<std::size_t>(ids->size() / kSampledListsAtLeast, 1);
  for (std::size_t at = 0; at < ids->size(); at += step) {
    const std::int64_t list_id = (*ids)[at];
    for (const std::string_view start : kProvenanceStarts) {
      query->reset();
      if (auto bound = query->bind_all({list_id, start}); !bound) return sql_failure(bound.error());
      while (true) {
        auto sample = next_cell_row_sample(*query);
        if (!sample) return std::unexpected(std::move(sample.error()));
        // Ends only this bound's rows; the next bound or list follows.
        if (!*sample) break;
        auto entries = row_block_rows_of_cell(*blocks, list_id, (*sample)->cell);
        if (!entries) return std::unexpected(std::move(entries.error()));
        // A search and not a comparison by position, so the order of the copy's entries does not
        // matter.
        if (std::find(entries->begin(), entries->end(), **sample) == entries->end())
          return std::unexpected(
              fmt::format("Where cell {} came from is missing from the compacted database: it was not put in place.",
                          (*sample)->cell));
      }
    }
  }
  return {};
}

}  // namespace

// Provenance is sampled only once the detail rows agree.
Outcome<> verify_compacted_db(sql::Connection& source, sql::Connection& copy, std::span<const std::string> carriers) {
  if (auto details = verify_detail_rows(source, copy, carriers); !details) return details;
  return verify_provenance(source, copy);
}

// The totals cover whole tables but not their content, and the samples cover content but not every
// row, so both are needed.
Outcome<> check_compacted_db(sql::Connection& source, sql::Connection& copy,
                             std::span<const SchemaDefinition> source_tables, const CompactionCounters& counters,
                             std::span<const std::string> carriers, const std::atomic<bool>& cancel) {
  for (const SchemaDefinition& table : tables_to_count(source_tables)) {
    // Both counts go through the copy's connection, which therefore has to reach the source's
    // tables as well.
    auto original = count_table_rows(copy, CountedSchema::Source, table.name);
    if (!original) return std::unexpected(std::move(original.error()));
    auto copied = count_table_rows(copy, CountedSchema::Copy, table.name);
    if (!copied) return std::unexpected(std::move(copied.error()));
    if (*copied != *original)
      return std::unexpected(
          fmt::format("The compacted database's {} has {} rows, the original {}: it was not put in place.", table.name,
                      *copied, *original));
    // Asked once per table, so a cancellation waits for the count in progress, and a mismatch is
    // reported ahead of it.
    if (auto go_on = check_compaction_cancelled(cancel); !go_on) return go_on;
  }
  auto packs = packed_detail_totals(copy);
  if (!packs) return std::unexpected(std::move(packs.error()));
  // The totals are signed and the counters are not, hence the casts. Packs and rows must both
  // agree.
  if (static_cast<std::uint64_t>(packs->packs) != counters.packs_written ||
      static_cast<std::uint64_t>(packs->rows) != counters.rows_packed)
    return std::unexpected(
        fmt::format("The compacted database holds {} of the {} rows packed: it was not put in place.", packs->rows,
                    counters.rows_packed));
  auto provenance = packed_provenance_total(copy);
  if (!provenance) return std::unexpected(std::move(provenance.error()));
  if (static_cast<std::uint64_t>(*provenance) != counters.provenance_entries)
    return std::unexpected(
        fmt::format("The compacted database holds {} of the {} rows of where cells came from: it was not put in place.",
                    *provenance, counters.provenance_entries));
  if (auto same = verify_compacted_db(source, copy, carriers); !same) return same;
  // Asked once more, so that a cancellation made during the sampling is not answered with success.
  return check_compaction_cancelled(cancel);
}

}  // namespace zarvo::cell_site_db
