/*
 * Gathers the detail sets of one cell from its pack and its rows, joins them by key and turns them
 * into lists, column names and values. A reader is prepared first with the dictionaries, the
 * removed list ids and the statements, and can then decode one cell after another. Decoding fills
 * a map from the pack before it reads the rows; that order decides whose values count. The query
 * makes its own reader and looks up the layout of each set. A failed read ends the whole request
 * instead of giving part of an answer.
 */
#include "cellular/cell_site_db/cell_details.hpp"

#include <map>
#include <utility>

#include "cellular/cell_site_db/bitsets.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

namespace {

// Runs a (carrier, cell) statement afresh.
Outcome<> start(sql::Statement& statement, std::string_view carrier, std::string_view cell) {
  // SQLite refuses to bind to a statement that has been stepped and not reset, so this has to come
  // first.
  statement.reset();
  if (auto bound = statement.bind_all({carrier, cell}); !bound) return sql_failure(bound.error());
  return {};
}

// A JSON array of texts; anything else reads as no texts.
std::vector<std::string> text_array(std::string_view text) {
  std::vector<std::string> texts;
  const auto parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return texts;
  for (const auto& element : *parsed) {
    // One element of another kind drops those already gathered: ["a", 1] gives no texts, not just
    // "a".
    if (!element.is_string()) return {};
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

}  // namespace

// Prepares without reading any cell. The removed ids are read once, so a reader made before a
// removal goes on showing that list's bits from packs.
Outcome<CellDetailReader> read_cell_detail_rows(sql::Connection& db) {
  auto dictionaries = load_dictionaries(db);
  if (!dictionaries) return std::unexpected(std::move(dictionaries.error()));
  auto removed = read_removed_lists(db);
  if (!removed) return std::unexpected(std::move(removed.error()));
  auto details = db.prepare("SELECT h, layout, lists, vals FROM cell_details WHERE carrier = ?1 AND cell = ?2");
  if (!details) return sql_failure(details.error());
  CellDetailReader reader{.dictionaries = std::move(*dictionaries),
                          .removed_lists = std::move(*removed),
                          .details = std::move(*details),
                          .packs = std::nullopt};
  auto has_packs = cell_site_db_table_exists(db, "cell_detail_packs");
  if (!has_packs) return std::unexpected(std::move(has_packs.error()));
  // A statement on a missing table cannot be prepared, so `packs` stays empty and decoding uses
  // the rows alone.
  if (*has_packs) {
    auto packs = db.prepare("SELECT data FROM cell_detail_packs WHERE carrier = ?1 AND cell = ?2");
    if (!packs) return sql_failure(packs.error());
    reader.packs = std::move(*packs);
  }
  return reader;
}

Outcome<std::vector<DetailEntry>> decode_cell_detail_rows(CellDetailReader& reader, std::string_view carrier,
                                                          std::string_view cell) {
  // The map orders by signed key, which gives the result its order: -5 comes before 9.
  std::map<std::int64_t, DetailEntry> sets;
  if (reader.packs) {
    auto& packs = *reader.packs;
    if (auto started = start(packs, carrier, cell); !started) return std::unexpected(started.error());
    auto found = packs.step();
    if (!found) return sql_failure(found.error());
    if (*found) {
      auto entries = unpack_cell_pack(reader.dictionaries, packs.column_blob(0));
      if (!entries) return std::unexpected(std::move(entries.error()));
      // Removing a list leaves packs as they were: their bits of removed
      // lists are dropped here.
      for (auto& entry : *entries) {
        entry.lists = clear_removed_list_bits(entry.lists, reader.removed_lists);
        // If a pack held one key twice, the later entry would replace the earlier, lists included.
        sets.insert_or_assign(entry.h, std::move(entry));
      }
    }
    // Ends the read that a statement keeps open after returning a row.
    packs.reset();
  }
  auto& details = reader.details;
  if (auto started = start(details, carrier, cell); !started) return std::unexpected(started.error());
  while (true) {
    auto row = details.step();
    if (!row) return sql_failure(row.error());
    if (!*row) break;
    const std::int64_t h = details.column_int64(0);
    const auto lists = details.column_blob(2);
    // The row's layout and values are not even decoded when the key is already held. Packed lists
    // 08 and row lists 00 10 become 08 10, that is lists 3 and 12.
    if (auto held = sets.find(h); held != sets.end()) {
      set_bit_in_buffer(held->second.lists, lists);
      continue;
    }
    // The list bytes are copied because SQLite's column memory does not outlast the row.
    DetailEntry entry{.h = h, .layout = 0, .lists = Bytes(lists.begin(), lists.end()), .vals = {}};
    auto vals = read_stored_values(reader.dictionaries, details, 3);
    if (!vals) return std::unexpected(std::move(vals.error()));
    entry.vals = std::move(*vals);
    entry.layout = details.column_int64(1);
    sets.emplace(h, std::move(entry));
  }
  details.reset();
  std::vector<DetailEntry> out;
  out.reserve(sets.size());
  // A set whose lists were all removed belongs to no list any more.
  for (auto& [h, entry] : sets)
    if (has_any_bit(entry.lists)) out.push_back(std::move(entry));
  return out;
}

Outcome<std::vector<CellDetails>> cell_details_query(sql::Connection& db, std::string_view carrier,
                                                     std::string_view cell) {
  auto has_details = has_cell_details_table(db);
  if (!has_details) return std::unexpected(std::move(has_details.error()));
  std::vector<CellDetails> out;
  // A database without a details table is an ordinary case and answers with no sets, not an error.
  if (!*has_details) return out;
  auto reader = read_cell_detail_rows(db);
  if (!reader) return std::unexpected(std::move(reader.error()));
  auto layout = db.prepare("SELECT columns FROM detail_layouts WHERE id = ?1");
  if (!layout) return sql_failure(layout.error());
  auto sets = decode_cell_detail_rows(*reader, carrier, cell);
  if (!sets) return std::unexpected(std::move(sets.error()));
  for (const auto& set : *sets) {
    // One statement serves all the sets, so it is reset before the next id is bound.
    layout->reset();
    if (auto bound = layout->bind(1, set.layout); !bound) return sql_failure(bound.error());
    auto found = layout->step();
    if (!found) return sql_failure(found.error());
    // A set whose column names are gone cannot be shown.
    if (!*found || layout->column_is_null(0)) continue;
    // Column names that are not a JSON array of texts come out empty, yet the set is still shown
    // with its lists and values.
    out.push_back({.lists = bitset_list_ids(set.lists),
                   .columns = text_array(layout->column_text(0)),
                   .values = text_array(set.vals)});
  }
  return out;
}

}  // namespace zarvo::cell_site_db
