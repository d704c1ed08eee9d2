/*
 * Rebuilds the per-cell rows of a cell site database as compressed packs and blocks in a copy,
 * reading the source in key order. Dictionaries are learned from sampled cells and stored first;
 * those learned per carrier then become the compressor that pack_carriers_rows needs. That
 * function merges loose rows with existing packs cell by cell, while pack_provenance regroups the
 * origin of each row into blocks per list. Both begin their own transaction on the copy and commit
 * at intervals, so a failure or a cancellation can leave the copy partly filled.
 */
#include "cellular/cell_site_db/compaction/streams.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "cellular/cell_site_db/bitsets.hpp"
#include "cellular/cell_site_db/cell_details.hpp"

namespace zarvo::cell_site_db {
namespace {

// A sampling query reads at most 40 rows from its start point, and of the distinct cells found at
// most 12 are kept. The 4,000 limits the samples of each layout and of each carrier separately.
constexpr std::size_t kSampledCellRows = 40;
constexpr std::size_t kSampledCells = 12;
constexpr std::size_t kSamplesKept = 4'000;
// The commit intervals bound how much one transaction holds, and the estimate intervals how often
// progress is reported. Each commit interval is ten times its estimate interval.
constexpr std::uint64_t kPacksPerCommit = 100'000;
constexpr std::uint64_t kPacksPerEstimate = 10'000;
constexpr std::uint64_t kEntriesPerCommit = 200'000;
constexpr std::uint64_t kEntriesPerEstimate = 20'000;

constexpr const char* kInsertPack = "INSERT INTO cell_detail_packs(carrier, cell, rows, data) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kInsertRowBlock =
    "INSERT INTO cell_row_blocks(list_id, first_cell, rows, data) VALUES (?1, ?2, ?3, ?4)";

// Ends the copy's running transaction and starts the next, the insert
// finished before and prepared again after, so no statement spans a commit.
Outcome<> commit_and_continue(sql::Connection& copy, sql::Statement& insert, const char* insert_sql,
                              const std::atomic<bool>& cancel) {
  insert = sql::Statement();
  if (auto done = copy.execute("COMMIT; BEGIN"); !done) return sql_failure(done.error());
  auto prepared = copy.prepare(insert_sql);
  if (!prepared) return sql_failure(prepared.error());
  insert = std::move(*prepared);
  // Looked at last, when the finished batch is committed and the new transaction is still empty.
  return check_compaction_cancelled(cancel);
}

// Generic over the sample map, so that layouts keyed by number and carriers keyed by name share
// one path. The key is bound to the table in its own type but kept as text in the learned
// dictionary, so layout 3 becomes "3".
Outcome<> store_dictionaries(sql::Connection& copy, const char* insert_sql, std::vector<LearnedDictionary>& stored,
                             const auto& samples_by_key, std::size_t largest) {
  auto insert = copy.prepare(insert_sql);
  if (!insert) return sql_failure(insert.error());
  for (const auto& [key, samples] : samples_by_key) {
    auto dictionary = train_dictionary(samples, largest);
    // A key whose samples yield no dictionary is passed over and uses up no id.
    if (!dictionary) continue;
    // Ids follow the number already stored, starting at 1: with two dictionaries stored, the next
    // gets 3.
    LearnedDictionary learned{static_cast<std::int64_t>(stored.size()) + 1, fmt::format("{}", key),
                              std::move(*dictionary)};
    auto bound = insert->bind(1, learned.id);
    if (bound) bound = insert->bind(2, key);
    if (bound) bound = insert->bind_blob(3, learned.dictionary);
    if (bound) bound = insert->run();
    if (!bound) return sql_failure(bound.error());
    // Moved only after the insert has run, because the bindings above read from it.
    stored.push_back(std::move(learned));
  }
  return {};
}

// The ids of sampled cells of one carrier from `start` on, in byte order,
// each once.
Outcome<std::vector<std::string>> sampled_cells(std::span<sql::Statement> queries, std::string_view carrier,
                                                std::string_view start) {
  std::vector<std::string> cells;
  for (sql::Statement& query : queries) {
    // The statements are reused for each carrier and start point, and SQLite refuses new bindings
    // on a statement that is still being stepped.
    query.reset();
    if (auto bound = query.bind_all({carrier, start}); !bound) return sql_failure(bound.error());
    while (true) {
      auto row = query.step();
      if (!row) return sql_failure(row.error());
      if (!*row) break;
      if (!query.column_is_null(0)) cells.emplace_back(query.column_text(0));
    }
  }
  // The same cell may come from both tables. Sorting first brings its copies together, since
  // unique drops only neighbours, and the cut comes after that: 8 and 9 cells with 3 in common
  // leave 14, of which the lowest 12 stay.
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  if (cells.size() > kSampledCells) cells.resize(kSampledCells);
  return cells;
}

// The dictionaries are borrowed and must outlive the stream, as each row read through it is
// decoded with them.
struct DetailStream {
  std::optional<sql::Statement> rows;  // none when the source has no cell_details
  DecompressionDictionaries* dictionaries = nullptr;
};
// Owns copies of its columns, because SQLite's column memory is valid only until the next step and
// the merge holds an item while other reads go on.
struct DetailItem {
  CellKey key;
  DetailEntry row;
};
struct PackItem {
  CellKey key;
  Bytes data;
};

// Gives an empty optional both at the end of the rows and when the table is absent; a failed read
// is an error instead. The values come back decoded, unlike those of next_detail_pack.
Outcome<std::optional<DetailItem>> next_detail_row(DetailStream& stream) {
  if (!stream.rows) return std::nullopt;
  sql::Statement& rows = *stream.rows;
  auto more = rows.step();
  if (!more) return sql_failure(more.error());
  if (!*more) return std::nullopt;
  // Column 4 is vals and column 5 is lists in the query that pack_carriers_rows opens. Its SELECT
  // and these numbers must change together.
  auto vals = read_stored_values(*stream.dictionaries, rows, 4);
  if (!vals) return std::unexpected(std::move(vals.error()));
  const auto lists = rows.column_blob(5);
  return DetailItem{{std::string(rows.column_text(0)), std::string(rows.column_text(1))},
                    {.h = rows.column_int64(2),
                     .layout = rows.column_int64(3),
                     .lists = Bytes(lists.begin(), lists.end()),
                     .vals = std::move(*vals)}};
}

// Leaves the data packed; the merge unpacks it once the cell's turn comes.
Outcome<std::optional<PackItem>> next_detail_pack(std::optional<sql::Statement>& stream) {
  if (!stream) return std::nullopt;
  auto more = stream->step();
  if (!more) return sql_failure(more.error());
  if (!*more) return std::nullopt;
  const auto data = stream->column_blob(2);
  return PackItem{{std::string(stream->column_text(0)), std::string(stream->column_text(1))},
                  Bytes(data.begin(), data.end())};
}

// A stream that has ended matches no key, which lets the merge test both streams without asking
// first whether they still hold an item.
template <class Item>
bool same_cell_key(const std::optional<Item>& item, const CellKey& key) {
  return item && item->key == key;
}

// An absent table becomes an empty stream, because preparing a query on a table that does not
// exist would fail.
Outcome<std::optional<sql::Statement>> open_stream(sql::Connection& source, bool present, const char* query) {
  if (!present) return std::nullopt;
  auto statement = source.prepare(query);
  if (!statement) return sql_failure(statement.error());
  return std::optional<sql::Statement>(std::move(*statement));
}

// Writes all rows of one cell as a single pack, with their number beside it. The packed data must
// stay alive until the insert has run, and a failed binding skips the steps after it.
Outcome<> write_pack(sql::Statement& insert, CompressionDictionaries& compressor, const CellKey& key,
                     std::span<const DetailEntry> rows) {
  auto data = pack_detail_values(compressor, key.carrier, rows);
  if (!data) return std::unexpected(std::move(data.error()));
  auto done = insert.bind(1, std::string_view(key.carrier));
  if (done) done = insert.bind(2, std::string_view(key.cell));
  if (done) done = insert.bind(3, static_cast<std::int64_t>(rows.size()));
  if (done) done = insert.bind_blob(4, *data);
  if (done) done = insert.run();
  if (!done) return std::unexpected(fmt::format("A cell's rows could not be copied: {}", sql_error_text(done.error())));
  return {};
}

}  // namespace

// Returns a reference to one of its arguments, so both must outlive its use; equal keys give the
// first. The merge relies on this order agreeing with the ORDER BY carrier, cell of its queries.
const CellKey& lesser_cell_key(const CellKey& a, const CellKey& b) { return b < a ? b : a; }

// Takes cells at several start points for each carrier, so that the samples are spread over its
// cell ids. Every row's values serve as a sample for its layout, while the joined values of the
// whole cell serve as one sample for the carrier, matching the two kinds of dictionary.
Outcome<DictionarySamples> collect_dictionary_samples(sql::Connection& source, std::span<const std::string> carriers,
                                                      SourceDetailTables tables, const std::atomic<bool>& cancel) {
  std::optional<CellDetailReader> reader;
  if (tables.details) {
    auto opened = read_cell_detail_rows(source);
    if (!opened) return std::unexpected(std::move(opened.error()));
    reader = std::move(*opened);
  }
  std::vector<sql::Statement> queries;
  for (const auto& [table, present] :
       {std::pair{"cell_details", tables.details}, std::pair{"cell_detail_packs", tables.packs}}) {
    if (!present) continue;
    // The limit sits in the inner query and so counts rows, not cells: 40 rows of a single cell
    // give one id. This bounds the reading however many rows a cell has. A table name cannot be
    // bound, so it is formatted in from the two literals above.
    auto query = source.prepare(fmt::format(
        "SELECT DISTINCT cell FROM (SELECT cell FROM {} WHERE carrier = ?1 AND cell >= ?2 ORDER BY cell LIMIT {})",
        table, kSampledCellRows));
    if (!query) return sql_failure(query.error());
    queries.push_back(std::move(*query));
  }

  DictionarySamples samples;
  for (const std::string& carrier : carriers) {
    for (const std::string& start : dictionary_sample_starts()) {
      auto cells = sampled_cells(queries, carrier, start);
      if (!cells) return std::unexpected(std::move(cells.error()));
      for (const std::string& cell : *cells) {
        if (!reader) break;
        auto rows = decode_cell_detail_rows(*reader, carrier, cell);
        if (!rows) return std::unexpected(std::move(rows.error()));
        // Skipped so that a cell without rows does not add an empty sample to its carrier.
        if (rows->empty()) continue;
        for (const DetailEntry& row : *rows) {
          auto& kept = samples.by_layout[row.layout];
          // A full layout drops further rows while the others go on filling, so a common layout
          // cannot crowd out a rare one.
          if (kept.size() < kSamplesKept) kept.push_back(row.vals);
        }
        auto& kept = samples.by_carrier[carrier];
        if (kept.size() < kSamplesKept) kept.push_back(join_detail_values(*rows));
      }
      // Asked once per start point, so a cancellation waits for at most 12 cells to be decoded.
      if (auto go_on = check_compaction_cancelled(cancel); !go_on) return std::unexpected(go_on.error());
    }
  }
  return samples;
}

Outcome<LearnedDictionaries> store_learned_dictionaries(sql::Connection& copy, const DictionarySamples& samples) {
  LearnedDictionaries learned;
  if (auto stored = store_dictionaries(copy, "INSERT INTO detail_dicts(id, layout, dict) VALUES (?1, ?2, ?3)",
                                       learned.detail, samples.by_layout, kDetailDictionaryLimit);
      !stored)
    return std::unexpected(stored.error());
  // Ids begin at 1 again here, because they count the pack dictionaries alone.
  if (auto stored = store_dictionaries(copy, "INSERT INTO pack_dicts(id, carrier, dict) VALUES (?1, ?2, ?3)",
                                       learned.pack, samples.by_carrier, kPackDictionaryLimit);
      !stored)
    return std::unexpected(stored.error());
  return learned;
}

Outcome<LearnedDictionaries> learn_dictionaries(sql::Connection& source, sql::Connection& copy,
                                                std::span<const std::string> carriers, SourceDetailTables tables,
                                                const std::atomic<bool>& cancel) {
  // Sampling is complete before the first write, so a cancellation during it leaves no
  // dictionaries in the copy.
  auto samples = collect_dictionary_samples(source, carriers, tables, cancel);
  if (!samples) return std::unexpected(std::move(samples.error()));
  return store_learned_dictionaries(copy, *samples);
}

Outcome<CompressionDictionaries> prepare_pack_compressor(std::span<const LearnedDictionary> pack_dictionaries) {
  CompressionDictionaries compressor;
  for (const LearnedDictionary& learned : pack_dictionaries) {
    auto prepared = prepare_compression(learned.dictionary, kCellPackLevel);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    // The key is the carrier's name unchanged, since formatting a string with "{}" gives it back.
    // A carrier for which no dictionary was trained gets no entry.
    compressor.by_carrier[learned.key] = {.id = learned.id, .dictionary = std::move(*prepared)};
  }
  compressor.context = make_compression_context();
  return compressor;
}

// Merges two streams sorted by carrier and cell: it takes the lesser key, gathers that cell's rows
// from whichever stream has them and writes one pack. With packs for A and B and loose rows for B
// and C, A comes from its pack, B from both and C from its rows. Only one cell's rows need to be
// held at a time.
Outcome<CarrierPackTotals> pack_carriers_rows(sql::Connection& source, sql::Connection& copy,
                                              CompressionDictionaries& compressor, const CarrierPackInputs& inputs) {
  auto removed = read_removed_lists(source);
  if (!removed) return std::unexpected(std::move(removed.error()));
  auto dictionaries = load_dictionaries(source);
  if (!dictionaries) return std::unexpected(std::move(dictionaries.error()));
  auto detail_rows = open_stream(source, inputs.tables.details,
                                 "SELECT carrier, cell, h, layout, vals, lists FROM cell_details "
                                 "ORDER BY carrier, cell, h");
  if (!detail_rows) return std::unexpected(std::move(detail_rows.error()));
  DetailStream details{std::move(*detail_rows), &*dictionaries};
  auto packs = open_stream(source, inputs.tables.packs,
                           "SELECT carrier, cell, data FROM cell_detail_packs ORDER BY carrier, cell");
  if (!packs) return std::unexpected(std::move(packs.error()));

  if (auto begun = copy.execute("BEGIN"); !begun) return sql_failure(begun.error());
  auto prepared = copy.prepare(kInsertPack);
  if (!prepared) return sql_failure(prepared.error());
  sql::Statement insert = std::move(*prepared);

  double weight_sum = 0;
  for (const auto& [carrier, weight] : *inputs.carrier_weights) weight_sum += weight;
  const double total = total_weight(weight_sum);

  CarrierPackTotals totals;
  auto detail = next_detail_row(details);
  if (!detail) return std::unexpected(std::move(detail.error()));
  auto pack = next_detail_pack(*packs);
  if (!pack) return std::unexpected(std::move(pack.error()));
  while (*detail || *pack) {
    // A copy, not a reference, because both streams replace their current item below while the key
    // is still needed.
    const CellKey key = *detail && *pack ? lesser_cell_key((*detail)->key, (*pack)->key)
                        : *detail        ? (*detail)->key
                                         : (*pack)->key;
    // Keyed by h, which brings together a row present in both sources and puts the pack's rows in
    // rising h.
    std::map<std::int64_t, DetailEntry> by_h;
    // One pack holds a whole cell, hence a single test here and a loop for the loose rows below.
    if (same_cell_key(*pack, key)) {
      auto rows = unpack_cell_pack(*dictionaries, (*pack)->data);
      if (!rows) return std::unexpected(std::move(rows.error()));
      for (DetailEntry& row : *rows) {
        // Done before merging, so a packed row that only removed lists held ends up with no bits.
        // It is then left out below, unless a loose row with the same h brings a list back.
        row.lists = clear_removed_list_bits(row.lists, *removed);
        by_h.insert_or_assign(row.h, std::move(row));
      }
      pack = next_detail_pack(*packs);
      if (!pack) return std::unexpected(std::move(pack.error()));
    }
    while (same_cell_key(*detail, key)) {
      DetailEntry& row = (*detail)->row;
      // The pack's values stand; the row only adds its lists.
      if (auto held = by_h.find(row.h); held != by_h.end())
        set_bit_in_buffer(held->second.lists, row.lists);
      else
        by_h.emplace(row.h, std::move(row));
      // Replaces the item that row refers to, so row must not be used after this.
      detail = next_detail_row(details);
      if (!detail) return std::unexpected(std::move(detail.error()));
    }

    std::vector<DetailEntry> rows;
    for (auto& [h, row] : by_h)
      if (has_any_bit(row.lists)) rows.push_back(std::move(row));
    if (!rows.empty()) {
      // Gathered from the rows that are written, so a layout found only in dropped rows is not
      // recorded in the copy.
      for (const DetailEntry& row : rows) totals.layouts.insert(row.layout);
      if (auto written = write_pack(insert, compressor, key, rows); !written) return std::unexpected(written.error());
      totals.rows += rows.size();
      totals.packs += 1;
      // Tested only right after a pack is written; otherwise cells that write nothing would commit
      // again while the count stands at a multiple.
      if (totals.packs % kPacksPerCommit == 0) {
        if (auto next = commit_and_continue(copy, insert, kInsertPack, *inputs.cancel); !next)
          return std::unexpected(next.error());
      }
    }
    if (totals.packs % kPacksPerEstimate == 0) {
      const auto weight = inputs.carrier_weights->find(key.carrier);
      const double own = weight == inputs.carrier_weights->end() ? 0 : weight->second;
      // Progress is the weight of the carriers already passed plus this carrier's share by the
      // position of its cell. With 2 passed of a total of 4 and a carrier of weight 1 half done,
      // that is 2.5 / 4 = 0.625, reported as 0.1 + 0.6 * 0.625 = 0.475.
      const double done =
          carrier_weight_before(*inputs.carrier_weights, key.carrier) + own * cell_id_position(key.cell);
      report_compaction_stage(*inputs.reporter, "Packing the carriers' rows", 0.1 + 0.6 * done / total, totals.rows,
                              false);
    }
  }
  // These are resets of the optionals, so they destroy the statements and end the reads on the
  // source instead of rewinding them. The insert is finished too before the commit.
  details.rows.reset();
  packs->reset();
  insert = sql::Statement();
  if (auto committed = copy.execute("COMMIT"); !committed) return sql_failure(committed.error());

  // Runs after the commit, outside the long transaction. A layout that the table already holds is
  // ignored and not treated as a failure.
  auto layout_insert = copy.prepare("INSERT OR IGNORE INTO pack_layouts(layout) VALUES (?1)");
  if (!layout_insert) return sql_failure(layout_insert.error());
  for (const std::int64_t layout : totals.layouts) {
    auto done = layout_insert->bind(1, layout);
    if (done) done = layout_insert->run();
    if (!done) return sql_failure(done.error());
  }
  return totals;
}

// Streams the loose rows by list and cell and packs them as they pass. A list that already has
// blocks cannot be written that way, since its old entries must be merged in first. Its loose rows
// wait in memory until the stream has ended, and then each such list is encoded as a whole.
Outcome<ProvenanceTotals> pack_provenance(sql::Connection& source, sql::Connection& copy,
                                          const ProvenanceInputs& inputs) {
  auto has_rows = cell_site_db_table_exists(source, "cell_rows");
  if (!has_rows) return std::unexpected(std::move(has_rows.error()));
  auto has_blocks = cell_site_db_table_exists(source, "cell_row_blocks");
  if (!has_blocks) return std::unexpected(std::move(has_blocks.error()));
  // The lists that already have blocks in the source.
  std::set<std::int64_t> blocked;
  if (*has_blocks) {
    auto ids = query_integer_column(source, "SELECT DISTINCT list_id FROM cell_row_blocks");
    if (!ids) return std::unexpected(std::move(ids.error()));
    blocked.insert(ids->begin(), ids->end());
  }

  if (auto begun = copy.execute("BEGIN"); !begun) return sql_failure(begun.error());
  auto prepared = copy.prepare(kInsertRowBlock);
  if (!prepared) return sql_failure(prepared.error());
  sql::Statement insert = std::move(*prepared);

  double weight_sum = 0;
  for (const auto& [list, weight] : inputs.list_weights) weight_sum += weight;
  const double total = total_weight(weight_sum);

  ProvenanceTotals totals;
  std::map<std::int64_t, std::vector<RowEntry>> set_aside;
  // Holds entries of one list at a time; used tells whether its list_id means anything yet.
  RowEntryBuffer buffer;
  auto add_blocks = [&](Outcome<std::size_t> written) -> Outcome<> {
    if (!written) return std::unexpected(std::move(written.error()));
    totals.blocks += *written;
    return {};
  };
  // The order by list_id matters: a change of id is taken as the end of the list before.
  auto stream = open_stream(source, *has_rows,
                            "SELECT list_id, cell, detail, source, row FROM cell_rows ORDER BY list_id, cell, detail");
  if (!stream) return std::unexpected(std::move(stream.error()));
  while (*stream) {
    auto more = (*stream)->step();
    if (!more) return sql_failure(more.error());
    if (!*more) break;
    sql::Statement& row = **stream;
    const std::int64_t list_id = row.column_int64(0);
    RowEntry entry{std::string(row.column_text(1)), row.column_int64(2), row.column_int64(3), row.column_int64(4)};
    // Counts set-aside rows as well; those that turn out to be duplicates are taken off again in
    // the merge.
    totals.entries += 1;
    if (blocked.contains(list_id)) {
      set_aside[list_id].push_back(std::move(entry));
      continue;
    }
    // Another list begins, so what is left of the previous one is written out first and no block
    // mixes two lists.
    if (buffer.used && buffer.list_id != list_id) {
      if (auto added = add_blocks(flush_row_entries(buffer.list_id, buffer, insert, true)); !added)
        return std::unexpected(added.error());
    }
    // Copied because the entry is moved into the buffer and the progress estimate still needs its
    // cell.
    const std::string cell = entry.cell;
    buffer.entries.push_back(std::move(entry));
    buffer.list_id = list_id;
    buffer.used = true;
    if (auto added = add_blocks(flush_row_entries(list_id, buffer, insert, false)); !added)
      return std::unexpected(added.error());
    if (totals.entries % kEntriesPerCommit == 0) {
      if (auto next = commit_and_continue(copy, insert, kInsertRowBlock, *inputs.cancel); !next)
        return std::unexpected(next.error());
    }
    if (totals.entries % kEntriesPerEstimate == 0) {
      // The loop looks at all weights, so their order does not matter. With weights 3, 5 and 2 for
      // lists 1, 2 and 4, a total of 10 and list 2 half done, the share is (3 + 2.5) / 10 = 0.55,
      // reported as 0.7 + 0.14 * 0.55 = 0.777.
      double before = 0;
      double own = 0;
      for (const auto& [id, weight] : inputs.list_weights) {
        if (id < list_id) before += weight;
        if (id == list_id) own = weight;
      }
      report_compaction_stage(*inputs.reporter, "Packing where each cell came from",
                              0.7 + 0.14 * (before + own * cell_id_position(cell)) / total, totals.entries, false);
    }
  }
  stream->reset();
  // No change of id follows the last list, so its remaining entries are written here.
  if (buffer.used) {
    if (auto added = add_blocks(flush_row_entries(buffer.list_id, buffer, insert, true)); !added)
      return std::unexpected(added.error());
  }

  if (!blocked.empty()) {
    auto blocks = source.prepare("SELECT data FROM cell_row_blocks WHERE list_id = ?1 ORDER BY first_cell");
    if (!blocks) return sql_failure(blocks.error());
    // Stored blocks are taken before the set-aside rows, and that order decides which of two equal
    // entries stays. A list without loose rows simply finds an empty vector in set_aside and has
    // its blocks encoded anew.
    for (const std::int64_t list_id : blocked) {
      std::set<std::pair<std::string, std::int64_t>> taken_pairs;
      std::vector<RowEntry> taken;
      // An entry already packed wins over a later row of the same cell and
      // detail; the one dropped is not counted.
      auto take = [&](RowEntry& entry) {
        // The pair copies the cell, so the entry can still be moved afterwards. With blocks
        // holding (A,1) and (B,2) and loose rows (B,2) and (C,1), four entries are counted and one
        // is taken off, leaving three.
        if (taken_pairs.emplace(entry.cell, entry.detail).second)
          taken.push_back(std::move(entry));
        else
          totals.entries -= 1;
      };
      blocks->reset();
      if (auto bound = blocks->bind(1, list_id); !bound) return sql_failure(bound.error());
      while (true) {
        auto more = blocks->step();
        if (!more) return sql_failure(more.error());
        if (!*more) break;
        auto entries = decode_row_block(blocks->column_blob(0));
        if (!entries) return std::unexpected(std::move(entries.error()));
        totals.entries += entries->size();
        for (RowEntry& entry : *entries) take(entry);
      }
      // The entries set aside were counted as they streamed by.
      for (RowEntry& entry : set_aside[list_id]) take(entry);
      // The loose rows were appended behind the stored ones, so the whole is sorted again into the
      // cell and detail order that streamed lists have.
      std::sort(taken.begin(), taken.end(), [](const RowEntry& a, const RowEntry& b) {
        return std::tie(a.cell, a.detail) < std::tie(b.cell, b.detail);
      });
      if (auto added = add_blocks(encode_row_block(insert, list_id, taken)); !added)
        return std::unexpected(added.error());
      // This loop makes no commits of its own, so cancellation is looked for after each list.
      if (auto go_on = check_compaction_cancelled(*inputs.cancel); !go_on) return std::unexpected(go_on.error());
    }
  }
  // Finishes the insert before the commit, as commit_and_continue does between batches.
  insert = sql::Statement();
  if (auto committed = copy.execute("COMMIT"); !committed) return sql_failure(committed.error());
  return totals;
}

}  // namespace zarvo::cell_site_db
