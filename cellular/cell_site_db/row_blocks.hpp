#pragma once
// Where each cell of a list came from (file and sheet, row), packed per list
// into blocks of about 512 entries: one zstd frame of TAB-separated lines,
// the entries sorted by cell so that a cell's block is the one with the
// greatest first cell not after it. A cell's entries never straddle blocks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/database.hpp"
#include "cellular/cell_site_db/packed_values.hpp"

namespace zarvo::cell_site_db {

inline constexpr std::size_t kRowBlockEntries = 512;

struct RowEntry {
  std::string cell;
  std::int64_t detail = 0;
  std::int64_t source = 0;
  std::int64_t row = 0;

  bool operator==(const RowEntry&) const = default;
};

// `insert` is "INSERT INTO cell_row_blocks(list_id, first_cell, rows, data)
// VALUES (?1, ?2, ?3, ?4)"; the entries are sorted by cell, then detail.
// Answers the number of blocks written.
Outcome<std::size_t> encode_row_block(sql::Statement& insert, std::int64_t list_id, std::span<const RowEntry> entries);
Outcome<std::vector<RowEntry>> decode_row_block(std::span<const std::uint8_t> block);

struct RowBlockReader {
  std::optional<sql::Statement> lookup;  // none while the database has no blocks table
  struct Decoded {
    std::int64_t list_id = 0;
    std::string first_cell;
    std::vector<RowEntry> entries;
  };
  std::optional<Decoded> last_block;
  std::size_t decodes = 0;  // blocks decompressed so far
  DecompressionContext context;
};

Outcome<RowBlockReader> find_row_block(sql::Connection& db);
// The entries of the cell in the list, in block order. A lookup that lands in
// the block decoded last reuses it.
Outcome<std::vector<RowEntry>> row_block_rows_of_cell(RowBlockReader& reader, std::int64_t list_id,
                                                      std::string_view cell);

}  // namespace zarvo::cell_site_db
