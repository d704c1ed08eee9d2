/*
 * Gathers a list's row entries, both those already in blocks and those still in cell_rows, and
 * writes them as one sorted set of blocks. The packed entries are read first, as their keys decide
 * which unpacked rows are repeats. Everything is read and put in order in memory before the first
 * delete, so a block that cannot be decoded stops the work with the tables' rows untouched. The
 * old blocks go before the new ones are written, and the unpacked rows go last. The code here
 * begins no transaction, so a caller who needs these steps to stand or fall together must hold
 * one.
 */
#include "cellular/cell_site_db/intake/pack_row_blocks.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "cellular/cell_site_db/row_blocks.hpp"

namespace zarvo::cell_site_db {

namespace {

// Each text passed here must have ?1, for the list's id, as its only parameter.
Outcome<sql::Statement> prepared_for_list(sql::Connection& db, std::string_view text, std::int64_t list_id) {
  auto statement = db.prepare(text);
  if (!statement) return sql_failure(statement.error());
  if (auto bound = statement->bind_all({list_id}); !bound) return sql_failure(bound.error());
  // `*statement` is an lvalue, so without the move it would be copied.
  return std::move(*statement);
}

Outcome<> run_for_list(sql::Connection& db, std::string_view text, std::int64_t list_id) {
  auto statement = prepared_for_list(db, text, list_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto ran = statement->run(); !ran) return sql_failure(ran.error());
  return {};
}

using EntryKey = std::pair<std::string, std::int64_t>;

Outcome<> read_packed_entries(sql::Connection& db, std::int64_t list_id, std::vector<RowEntry>& entries) {
  auto exists = cell_site_db_table_exists(db, "cell_row_blocks");
  if (!exists) return std::unexpected(std::move(exists.error()));
  // A database without the table has nothing packed, which is no error.
  if (!*exists) return {};
  auto blocks =
      prepared_for_list(db, "SELECT data FROM cell_row_blocks WHERE list_id = ?1 ORDER BY first_cell", list_id);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  while (true) {
    auto row = blocks->step();
    if (!row) return sql_failure(row.error());
    if (!*row) return {};
    // The blob belongs to the current row, so it is decoded before the next step.
    auto decoded = decode_row_block(blocks->column_blob(0));
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    std::ranges::move(*decoded, std::back_inserter(entries));
  }
}

// Adds the rows of cell_rows whose cell and detail are not in `held`. Where both places have the
// same key, the packed entry is the one that stays: with 5100, detail 0 in a block, a loose 5100,
// detail 0 is passed over, but a loose 5100, detail 1 is added.
Outcome<> read_unpacked_entries(sql::Connection& db, std::int64_t list_id, const std::set<EntryKey>& held,
                                std::vector<RowEntry>& entries) {
  auto exists = cell_site_db_table_exists(db, "cell_rows");
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return {};
  auto rows = prepared_for_list(db, "SELECT cell, detail, source, row FROM cell_rows WHERE list_id = ?1", list_id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  while (true) {
    auto row = rows->step();
    if (!row) return sql_failure(row.error());
    if (!*row) return {};
    auto cell = rows->text(0);
    auto detail = rows->integer(1);
    auto source = rows->integer(2);
    auto number = rows->integer(3);
    // All four reads are checked before any is used, since a failed one holds an error and no
    // value.
    for (const auto* read : {&detail, &source, &number})
      if (!*read) return sql_failure(read->error());
    if (!cell) return sql_failure(cell.error());
    // The table's key makes its rows distinct: only the packed entries can
    // repeat one.
    if (held.contains(EntryKey(*cell, *detail))) continue;
    entries.push_back({.cell = std::move(*cell), .detail = *detail, .source = *source, .row = *number});
  }
}

// Deleting a list's rows by its key takes them out of the table one at a
// time; when the table holds no other list's rows, emptying it lets SQLite
// drop its pages whole.
Outcome<> delete_unpacked_entries(sql::Connection& db, std::int64_t list_id) {
  // The two ranges together mean "any other list", and each can be searched by key, which SQLite
  // does not do for an inequality test. For list 7, a row of list 3 or of list 9 gives 1; with
  // neither it gives 0.
  auto others = prepared_for_list(
      db,
      "SELECT EXISTS(SELECT 1 FROM cell_rows WHERE list_id < ?1) OR EXISTS(SELECT 1 FROM cell_rows WHERE list_id > ?1)",
      list_id);
  if (!others) return std::unexpected(std::move(others.error()));
  auto held = others->single_int64();
  if (!held) return sql_failure(held.error());
  if (*held) return run_for_list(db, "DELETE FROM cell_rows WHERE list_id = ?1", list_id);
  if (auto emptied = db.execute("DELETE FROM cell_rows"); !emptied) return sql_failure(emptied.error());
  return {};
}

}  // namespace

Outcome<std::size_t> pack_list_row_blocks(sql::Connection& db, std::int64_t list_id) {
  if (auto made = later_tables_schema(db); !made) return std::unexpected(cell_site_db_setup_error(made.error()));
  std::vector<RowEntry> entries;
  if (auto read = read_packed_entries(db, list_id, entries); !read) return std::unexpected(std::move(read.error()));
  std::set<EntryKey> held;
  // Filled before the unpacked rows join the same vector, so it holds packed keys only.
  for (const auto& entry : entries) held.emplace(entry.cell, entry.detail);
  if (auto read = read_unpacked_entries(db, list_id, held, entries); !read)
    return std::unexpected(std::move(read.error()));
  // std::string compares as unsigned bytes, SQLite's binary collation. The
  // rows come in their key's order, so a list read once is sorted already.
  const auto before = [](const RowEntry& a, const RowEntry& b) {
    // Cells compare as text, so "10" comes before "9"; entries of one cell go by the number of
    // their detail.
    if (const int order = a.cell.compare(b.cell); order != 0) return order < 0;
    return a.detail < b.detail;
  };
  // Packed 5100 and 5300 followed by unpacked 5200 are out of order and need the sort; the check
  // costs one pass when they are not.
  if (!std::ranges::is_sorted(entries, before)) std::ranges::sort(entries, before);

  // The entries of these blocks are in memory by now and are written again below; leaving the old
  // blocks would store them twice.
  if (auto deleted = run_for_list(db, "DELETE FROM cell_row_blocks WHERE list_id = ?1", list_id); !deleted)
    return std::unexpected(std::move(deleted.error()));
  auto insert = db.prepare("INSERT INTO cell_row_blocks(list_id, first_cell, rows, data) VALUES (?1, ?2, ?3, ?4)");
  if (!insert) return sql_failure(insert.error());
  auto written = encode_row_block(*insert, list_id, entries);
  if (!written) return std::unexpected(std::move(written.error()));
  // Comes after the blocks are written, so a failure in writing them returns before this step
  // removes the loose rows.
  if (auto deleted = delete_unpacked_entries(db, list_id); !deleted) return std::unexpected(std::move(deleted.error()));
  return *written;
}

}  // namespace zarvo::cell_site_db
