/*
 * Packs the origin entries of a list's cells into compressed table rows and reads one cell's
 * entries back. Writing cuts the sorted entries into runs, turns each run into text lines,
 * compresses them behind a five-byte head and inserts one row per run, keyed by the run's first
 * cell. Reading goes the other way: row_block_rows_of_cell picks one row by that key, decodes it
 * and filters it by cell. The reader from find_row_block carries the lookup, the decompression
 * context and the last decoded block from call to call.
 */
#include "cellular/cell_site_db/row_blocks.hpp"

#include <utility>

#include <fmt/format.h>
#include <zstd.h>

namespace zarvo::cell_site_db {

namespace {

// First byte of a block; decode_with refuses a block that starts with another value.
constexpr std::uint8_t kRowBlockKind = 1;
constexpr int kRowBlockLevel = 12;
// Reserved per entry before a block's text is built.
constexpr std::size_t kTextPerEntry = 32;

std::unexpected<std::string> damaged_block() {
  return std::unexpected(
      std::string("A block of where cells came from could not be read: the database may be damaged."));
}

std::unexpected<std::string> not_stored(std::string_view why) {
  return std::unexpected(fmt::format("Where the cells came from could not be stored: {}", why));
}

// A cell id holding a TAB or a line break would split its line and leave the
// whole block unreadable.
bool fits_a_line(std::string_view cell) { return cell.find_first_of("\t\r\n") == std::string_view::npos; }

}  // namespace

Outcome<std::size_t> encode_row_block(sql::Statement& insert, std::int64_t list_id, std::span<const RowEntry> entries) {
  // All ids are checked before the first insert, so a refused id leaves no block of this call
  // behind.
  for (const auto& entry : entries)
    if (!fits_a_line(entry.cell))
      return not_stored(fmt::format("the cell id \"{}\" holds a tab or a line break", entry.cell));
  const CompressionContext context = make_compression_context();
  std::size_t blocks = 0;
  std::string text;
  for (std::size_t start = 0; start < entries.size();) {
    // The run grows past 512 while the next entry has the same cell, because a lookup reads one
    // row per cell.
    std::size_t end = std::min(start + kRowBlockEntries, entries.size());
    while (end < entries.size() && entries[end].cell == entries[end - 1].cell) ++end;
    text.clear();
    text.reserve((end - start) * kTextPerEntry);
    for (std::size_t i = start; i < end; ++i) {
      const auto& entry = entries[i];
      fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\t{}\n", entry.cell, entry.detail, entry.source, entry.row);
    }
    auto frame = compress_value(context.get(), text, nullptr, kRowBlockLevel);
    if (!frame) return std::unexpected(std::move(frame.error()));
    // Kind byte, then the text's length in four bytes, then the frame: decode_with reads the
    // length at offset 1 and the frame from offset 5.
    Bytes block{kRowBlockKind};
    append_u32(block, static_cast<std::uint32_t>(text.size()));
    block.insert(block.end(), frame->begin(), frame->end());

    const auto first_cell = std::string_view(entries[start].cell);
    // Each step runs only if the one before it succeeded, so `bound` ends up holding the first
    // failure.
    auto bound = insert.bind(1, list_id);
    if (bound) bound = insert.bind(2, first_cell);
    if (bound) bound = insert.bind(3, static_cast<std::int64_t>(end - start));
    if (bound) bound = insert.bind_blob(4, block);
    if (bound) bound = insert.run();
    if (!bound) {
      insert.reset();
      return not_stored(sql_error_text(bound.error()));
    }
    ++blocks;
    start = end;
  }
  return blocks;
}

namespace {

Outcome<std::vector<RowEntry>> decode_with(ZSTD_DCtx* context, std::span<const std::uint8_t> block) {
  // The size test has to come first, as block[0] and read_u32 touch the five bytes of the head.
  if (block.size() < 5 || block[0] != kRowBlockKind) return damaged_block();
  std::string text;
  // A text shorter than the stored length is accepted; a longer one is not.
  if (!decompress_frame(context, block.subspan(5), nullptr, read_u32(block, 1), false, text)) return damaged_block();
  std::vector<RowEntry> entries;
  for (const std::string_view line : split_text_lines(text)) {
    std::string_view fields[4];
    // One bad line refuses the whole block, so a caller gets all entries or an error.
    if (!split_four_fields(line, fields)) return damaged_block();
    const auto detail = parse_decimal_int64(fields[1]);
    const auto source = parse_decimal_int64(fields[2]);
    const auto row = parse_decimal_int64(fields[3]);
    if (!detail || !source || !row) return damaged_block();
    entries.push_back({.cell = std::string(fields[0]), .detail = *detail, .source = *source, .row = *row});
  }
  return entries;
}

}  // namespace

Outcome<std::vector<RowEntry>> decode_row_block(std::span<const std::uint8_t> block) {
  const DecompressionContext context = make_decompression_context();
  return decode_with(context.get(), block);
}

Outcome<RowBlockReader> find_row_block(sql::Connection& db) {
  RowBlockReader reader;
  auto exists = cell_site_db_table_exists(db, "cell_row_blocks");
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (*exists) {
    // With blocks starting at c0000 and c0512, c0550 picks the second and c0004 the first.
    auto lookup = db.prepare(
        "SELECT first_cell, data FROM cell_row_blocks WHERE list_id = ?1 AND first_cell <= ?2 ORDER BY first_cell "
        "DESC LIMIT 1");
    if (!lookup) return std::unexpected(sql_error_text(lookup.error()));
    reader.lookup = std::move(*lookup);
  }
  reader.context = make_decompression_context();
  return reader;
}

Outcome<std::vector<RowEntry>> row_block_rows_of_cell(RowBlockReader& reader, std::int64_t list_id,
                                                      std::string_view cell) {
  std::vector<RowEntry> rows;
  if (!reader.lookup) return rows;
  auto& lookup = *reader.lookup;
  // An early return may have left the statement on a row, and SQLite refuses to bind a statement
  // in that state.
  lookup.reset();
  if (auto bound = lookup.bind_all({list_id, cell}); !bound) return std::unexpected(sql_error_text(bound.error()));
  auto found = lookup.step();
  if (!found) return std::unexpected(sql_error_text(found.error()));
  if (!*found) return rows;
  // The text and the blob belong to the current row, so both are used before the reset below, and
  // the first cell is kept as a copy.
  const std::string_view first_cell = lookup.column_text(0);
  const bool same =
      reader.last_block && reader.last_block->list_id == list_id && reader.last_block->first_cell == first_cell;
  // Two lists can have blocks with the same first cell, hence the list id in the test. A failed
  // decode leaves last_block and the count as they were.
  if (!same) {
    auto entries = decode_with(reader.context.get(), lookup.column_blob(1));
    if (!entries) return std::unexpected(std::move(entries.error()));
    ++reader.decodes;
    reader.last_block = RowBlockReader::Decoded{
        .list_id = list_id, .first_cell = std::string(lookup.column_text(0)), .entries = std::move(*entries)};
  }
  lookup.reset();
  // The block may hold no entry of the cell: c0003x lands in the block of c0003 and gives an empty
  // result.
  for (const auto& entry : reader.last_block->entries)
    if (entry.cell == cell) rows.push_back(entry);
  return rows;
}

}  // namespace zarvo::cell_site_db
