#pragma once
// Packed values: the other columns of a list row (a JSON array of texts) and
// a cell's packs of such rows, kept as one zstd frame behind a small header.
//
//   byte 0      kind: 1 plain, 2 with a detail dictionary, 3 a cell pack
//   bytes 1-4   length of the text, little-endian
//   bytes 5-8   dictionary id (kinds 2 and 3; for kind 3, 0 means none)
//   rest        the zstd frame
//
// A dictionary set prepares its dictionaries once and reuses one context,
// so it belongs to one reader or writer on one thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/bitsets.hpp"
#include "cellular/cell_site_db/database.hpp"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;
struct ZSTD_CDict_s;
struct ZSTD_DDict_s;

namespace zarvo::cell_site_db {

inline constexpr const char* kDamagedValueMessage =
    "A row's stored values could not be read: the database may be damaged.";
inline constexpr const char* kDamagedPackMessage =
    "A cell's packed rows could not be read: the database may be damaged.";

inline constexpr int kRowValuesLevel = 9;
inline constexpr int kCellPackLevel = 12;

struct ZstdDeleter {
  void operator()(ZSTD_CCtx_s* p) const;
  void operator()(ZSTD_DCtx_s* p) const;
  void operator()(ZSTD_CDict_s* p) const;
  void operator()(ZSTD_DDict_s* p) const;
};
using CompressionContext = std::unique_ptr<ZSTD_CCtx_s, ZstdDeleter>;
using DecompressionContext = std::unique_ptr<ZSTD_DCtx_s, ZstdDeleter>;
using CompressionDictionary = std::unique_ptr<ZSTD_CDict_s, ZstdDeleter>;
using DecompressionDictionary = std::unique_ptr<ZSTD_DDict_s, ZstdDeleter>;

CompressionContext make_compression_context();
// The dictionary prepared once for compressing at `level`.
Outcome<CompressionDictionary> prepare_compression(std::span<const std::uint8_t> bytes, int level);
DecompressionContext make_decompression_context();

// One distinct set of a cell's other-column values.
struct DetailEntry {
  std::int64_t h = 0;
  std::int64_t layout = 0;
  Bytes lists;
  std::string vals;

  bool operator==(const DetailEntry&) const = default;
};

struct DecompressionDictionaries {
  std::map<std::int64_t, DecompressionDictionary> detail;
  std::map<std::int64_t, DecompressionDictionary> pack;
  DecompressionContext context;
};

struct PreparedCompressionDictionary {
  std::int64_t id = 0;
  CompressionDictionary dictionary;
};

struct CompressionDictionaries {
  std::map<std::int64_t, PreparedCompressionDictionary> by_layout;
  std::map<std::string, PreparedCompressionDictionary, std::less<>> by_carrier;
  CompressionContext context;
};

// The two tables of dictionaries; the enumeration keeps any caller's text
// out of the statement.
enum class DictionaryTable { Detail, Pack };

struct DictionaryRow {
  std::int64_t id = 0;
  std::string key;  // the layout id as text, or the carrier
  Bytes dictionary;
};

// The table's rows by id; none when the table does not exist.
Outcome<std::vector<DictionaryRow>> read_dictionary_rows(sql::Connection& db, DictionaryTable table);
Outcome<DecompressionDictionaries> load_dictionaries(sql::Connection& db);
Outcome<CompressionDictionaries> load_compression_dictionaries(sql::Connection& db);

struct DetailDictionarySource {
  std::int64_t id = 0;
  std::int64_t layout = 0;
  std::span<const std::uint8_t> dictionary;
};
// Prepares each dictionary at the row-values level; a later row of a layout
// replaces an earlier one.
Outcome<> build_compression_dictionaries(std::map<std::int64_t, PreparedCompressionDictionary>& by_layout,
                                         std::span<const DetailDictionarySource> rows);

Outcome<std::string> unpack_stored_value(DecompressionDictionaries& dictionaries, std::span<const std::uint8_t> value);
// One value of a `vals` column: NULL, text (bad bytes become U+FFFD) or a
// packed value; numbers are refused.
Outcome<std::string> read_stored_values(DecompressionDictionaries& dictionaries, const sql::Statement& row, int column);
Outcome<std::vector<DetailEntry>> unpack_cell_pack(DecompressionDictionaries& dictionaries,
                                                   std::span<const std::uint8_t> value);

// One line per entry: h TAB layout TAB lists in hex TAB values LF.
std::string join_detail_values(std::span<const DetailEntry> entries);
Outcome<Bytes> pack_detail_values(CompressionDictionaries& dictionaries, std::string_view carrier,
                                  std::span<const DetailEntry> entries);
Outcome<Bytes> pack_row_values(CompressionDictionaries& dictionaries, std::int64_t layout, std::string_view values);

// The frame of `text`, with the prepared dictionary (at its own level) or
// plain at `level`; a failure answers the compressor's error name.
Outcome<Bytes> compress_value(ZSTD_CCtx_s* context, std::string_view text, const ZSTD_CDict_s* dictionary, int level);
// Decompresses one whole frame into at most `limit` bytes. Nothing is
// allocated before the frame's own declared size is known to fit, so a
// damaged length cannot demand a huge buffer; false on any damage.
bool decompress_frame(ZSTD_DCtx_s* context, std::span<const std::uint8_t> frame, const ZSTD_DDict_s* dictionary,
                      std::uint32_t limit, bool exact, std::string& out);

// Little-endian header helpers shared by the packed forms.
void append_u32(Bytes& out, std::uint32_t value);
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at);
// A decimal 64-bit signed integer with an optional sign and nothing else.
std::optional<std::int64_t> parse_decimal_int64(std::string_view text);
// Lines split at LF, a CR before it dropped, no line after a final LF.
std::vector<std::string_view> split_text_lines(std::string_view text);
// The first three TAB-separated fields and the rest; false with fewer.
bool split_four_fields(std::string_view line, std::string_view (&fields)[4]);

}  // namespace zarvo::cell_site_db
