/*
 * Packs texts into small blobs for the database and reads them back: a short header with the kind,
 * the text's length and sometimes a dictionary id, then one zstd frame. Writing picks a dictionary
 * by layout or carrier and records its id; reading looks the dictionary up by that id, so a value
 * stays readable after a newer dictionary has taken over its layout, as long as the old row is
 * still in its table. Cell packs add a line format on top. The pack and unpack calls reuse the
 * context of the dictionary set they are given.
 */
#include "cellular/cell_site_db/packed_values.hpp"

#include <charconv>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <zstd.h>

#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace {

// SQLite's own ceiling for one text or blob: no stored text can be longer, so
// a frame declaring more is damage, whatever the header says.
constexpr std::uint64_t kLongestStoredText = 1'000'000'000;

// These numbers are byte 0 of values already in the database, so changing one makes the existing
// rows unreadable.
constexpr std::uint8_t kPlainKind = 1;
constexpr std::uint8_t kDetailDictionaryKind = 2;
constexpr std::uint8_t kCellPackKind = 3;

std::unexpected<std::string> damaged() { return std::unexpected(std::string(kDamagedValueMessage)); }
std::unexpected<std::string> damaged_pack() { return std::unexpected(std::string(kDamagedPackMessage)); }

// ZSTD_createDDict copies the bytes, so the row they came from may be destroyed once this returns.
Outcome<DecompressionDictionary> prepare_decompression(std::span<const std::uint8_t> bytes) {
  DecompressionDictionary dictionary(ZSTD_createDDict(bytes.data(), bytes.size()));
  if (!dictionary) return std::unexpected(std::string("The compression dictionary could not be prepared."));
  return dictionary;
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const std::uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
}

// Takes both cases, though append_hex writes lower case; -1 marks a character that is no hex
// digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pairs of hex digits; a last unpaired character is ignored.
std::optional<Bytes> decode_hex(std::string_view text) {
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    // One bad digit refuses the whole text. An odd length does not: "0a1" gives the single byte
    // 0x0a.
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

// Without an id the header has 5 bytes, with one it has 9. An id of 0 still counts as given and
// takes its four bytes, which is how a cell pack says it has no dictionary. Both numbers are kept
// in 32 bits.
Bytes packed_header(std::uint8_t kind, std::size_t length, std::optional<std::int64_t> dictionary_id) {
  Bytes out;
  out.push_back(kind);
  append_u32(out, static_cast<std::uint32_t>(length));
  if (dictionary_id) append_u32(out, static_cast<std::uint32_t>(*dictionary_id));
  return out;
}

Outcome<Bytes> packed(std::uint8_t kind, std::string_view text, std::optional<std::int64_t> dictionary_id,
                      ZSTD_CCtx* context, const ZSTD_CDict* dictionary, int level) {
  auto frame = compress_value(context, text, dictionary, level);
  if (!frame) return std::unexpected(std::move(frame.error()));
  // The header holds the length of the text before compression, not of the frame;
  // unpack_stored_value refuses the value unless the two sizes agree.
  Bytes out = packed_header(kind, text.size(), dictionary_id);
  out.insert(out.end(), frame->begin(), frame->end());
  return out;
}

}  // namespace

// One overload per zstd handle lets a single deleter type serve all four unique_ptr aliases.
void ZstdDeleter::operator()(ZSTD_CCtx_s* p) const { ZSTD_freeCCtx(p); }
void ZstdDeleter::operator()(ZSTD_DCtx_s* p) const { ZSTD_freeDCtx(p); }
void ZstdDeleter::operator()(ZSTD_CDict_s* p) const { ZSTD_freeCDict(p); }
void ZstdDeleter::operator()(ZSTD_DDict_s* p) const { ZSTD_freeDDict(p); }

// The level becomes part of the prepared dictionary, so bytes needed at two levels have to be
// prepared twice. The input bytes are copied, as for decompression.
Outcome<CompressionDictionary> prepare_compression(std::span<const std::uint8_t> bytes, int level) {
  CompressionDictionary dictionary(ZSTD_createCDict(bytes.data(), bytes.size(), level));
  if (!dictionary) return std::unexpected(std::string("The compression dictionary could not be prepared."));
  return dictionary;
}

CompressionContext make_compression_context() { return CompressionContext(ZSTD_createCCtx()); }
DecompressionContext make_decompression_context() { return DecompressionContext(ZSTD_createDCtx()); }

void append_u32(Bytes& out, std::uint32_t value) {
  // Lowest byte first on any machine: 0x01020304 is appended as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Starts at the highest byte, at + 3, and shifts down to the lowest. Nothing here checks the
  // range, so the caller must already know that four bytes follow `at`.
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

std::optional<std::int64_t> parse_decimal_int64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign leaves nothing to read and a second sign is refused here, so "-" and "+-5" both
  // answer nullopt.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  // Read the magnitude unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  // from_chars stops at the first character that is no digit, so the end is compared too: "12x"
  // parses 12 but leaves the x. A number above 64 bits comes back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative side reaches one further: 9223372036854775808 is accepted after a minus and
    // refused without one. The unsigned subtraction wraps, so for "-5" it gives 2^64 - 5, which
    // the cast turns into -5.
    if (magnitude > kMost + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > kMost) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// The lines are views into `text`, which must outlive them.
std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A CR goes only together with an LF, so "a\r\n\nb\r" gives "a", an empty line and "b\r". The
    // empty line is kept, and the cell pack reader then refuses it as having too few fields.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Only the first three TABs separate, so the last field may hold TABs of its own: "1\t2\t0a\tx\ty"
// ends in "x\ty". When this answers false, the earlier fields may already have been set.
bool split_four_fields(std::string_view line, std::string_view (&fields)[4]) {
  for (int i = 0; i < 3; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[3] = line;
  return true;
}

Outcome<Bytes> compress_value(ZSTD_CCtx* context, std::string_view text, const ZSTD_CDict* dictionary, int level) {
  // The bound is zstd's worst case for this input size, so the output cannot run out of room; the
  // buffer is cut to the real size afterwards.
  Bytes frame(ZSTD_compressBound(text.size()));
  const std::size_t written =
      dictionary ? ZSTD_compress_usingCDict(context, frame.data(), frame.size(), text.data(), text.size(), dictionary)
                 : ZSTD_compressCCtx(context, frame.data(), frame.size(), text.data(), text.size(), level);
  if (ZSTD_isError(written)) return std::unexpected(std::string(ZSTD_getErrorName(written)));
  frame.resize(written);
  return frame;
}

bool decompress_frame(ZSTD_DCtx* context, std::span<const std::uint8_t> frame, const ZSTD_DDict* dictionary,
                      std::uint32_t limit, bool exact, std::string& out) {
  // Exactly one frame, whose header declares its size: that size, not the
  // stored one, decides what is allocated.
  if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) return false;
  // A cut or malformed frame has already been refused above: zstd then answers an error code,
  // which as a size is a huge number and cannot equal the frame's own size.
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR) return false;
  // With `exact` the declared size must equal the limit; otherwise it may be smaller. The fixed
  // ceiling still matters because the limit can come from a damaged header and be as high as
  // 0xFFFFFFFF.
  if (declared > limit || declared > kLongestStoredText || (exact && declared != limit)) return false;
  // From here on `out` is overwritten, so after a false answer its content must not be used.
  out.resize(static_cast<std::size_t>(declared));
  const std::size_t got =
      dictionary ? ZSTD_decompress_usingDDict(context, out.data(), out.size(), frame.data(), frame.size(), dictionary)
                 : ZSTD_decompressDCtx(context, out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(got) || got != declared) return false;
  // Bytes that decompress without error still count as damage when they are not UTF-8.
  return text::is_valid_utf8(out);
}

Outcome<std::vector<DictionaryRow>> read_dictionary_rows(sql::Connection& db, DictionaryTable table) {
  const bool pack = table == DictionaryTable::Pack;
  // Preparing a SELECT on a missing table would fail, so the table is looked for first and its
  // absence answers an empty list.
  auto exists = cell_site_db_table_exists(db, pack ? "pack_dicts" : "detail_dicts");
  if (!exists) return std::unexpected(std::move(exists.error()));
  std::vector<DictionaryRow> rows;
  if (!*exists) return rows;
  // The order by id matters to the writers: they keep the last dictionary they see for a key,
  // which is therefore the one with the highest id. The layout is cast to text so that both tables
  // fill the same `key` field.
  auto statement = db.prepare(pack ? "SELECT id, carrier, dict FROM pack_dicts ORDER BY id"
                                   : "SELECT id, CAST(layout AS TEXT), dict FROM detail_dicts ORDER BY id");
  if (!statement) return std::unexpected(sql_error_text(statement.error()));
  while (true) {
    auto more = statement->step();
    if (!more) return std::unexpected(sql_error_text(more.error()));
    if (!*more) break;
    // Copied into the row, because SQLite's column memory is valid only until the next step.
    const auto blob = statement->column_blob(2);
    rows.push_back({.id = statement->column_int64(0),
                    .key = std::string(statement->column_text(1)),
                    .dictionary = Bytes(blob.begin(), blob.end())});
  }
  return rows;
}

Outcome<DecompressionDictionaries> load_dictionaries(sql::Connection& db) {
  // Detail and pack dictionaries number their rows separately, so id 4 may exist in both; each
  // table gets a map of its own. Every row is kept here, older dictionaries of a layout included.
  DecompressionDictionaries set;
  for (auto [table, into] :
       {std::pair{DictionaryTable::Detail, &set.detail}, std::pair{DictionaryTable::Pack, &set.pack}}) {
    auto rows = read_dictionary_rows(db, table);
    if (!rows) return std::unexpected(std::move(rows.error()));
    for (const auto& row : *rows) {
      auto dictionary = prepare_decompression(row.dictionary);
      if (!dictionary) return std::unexpected(std::move(dictionary.error()));
      (*into)[row.id] = std::move(*dictionary);
    }
  }
  set.context = make_decompression_context();
  return set;
}

Outcome<> build_compression_dictionaries(std::map<std::int64_t, PreparedCompressionDictionary>& by_layout,
                                         std::span<const DetailDictionarySource> rows) {
  for (const auto& row : rows) {
    auto dictionary = prepare_compression(row.dictionary, kRowValuesLevel);
    if (!dictionary) return std::unexpected(std::move(dictionary.error()));
    // Id and dictionary are replaced together, so the id written into a header names the
    // dictionary that was used. If a later row fails, the earlier ones stay in the map.
    by_layout[row.layout] = {.id = row.id, .dictionary = std::move(*dictionary)};
  }
  return {};
}

Outcome<CompressionDictionaries> load_compression_dictionaries(sql::Connection& db) {
  CompressionDictionaries set;
  auto details = read_dictionary_rows(db, DictionaryTable::Detail);
  if (!details) return std::unexpected(std::move(details.error()));
  // The sources only borrow the dictionary bytes held in `details`, which must stay alive and
  // unchanged until the build below is done.
  std::vector<DetailDictionarySource> sources;
  for (const auto& row : *details) {
    // A row whose key is no 64-bit integer is skipped instead of failing the load.
    if (const auto layout = parse_decimal_int64(row.key))
      sources.push_back({.id = row.id, .layout = *layout, .dictionary = row.dictionary});
  }
  if (auto built = build_compression_dictionaries(set.by_layout, sources); !built)
    return std::unexpected(built.error());
  auto packs = read_dictionary_rows(db, DictionaryTable::Pack);
  if (!packs) return std::unexpected(std::move(packs.error()));
  for (const auto& row : *packs) {
    auto dictionary = prepare_compression(row.dictionary, kCellPackLevel);
    if (!dictionary) return std::unexpected(std::move(dictionary.error()));
    set.by_carrier[row.key] = {.id = row.id, .dictionary = std::move(*dictionary)};
  }
  set.context = make_compression_context();
  return set;
}

Outcome<std::string> unpack_stored_value(DecompressionDictionaries& dictionaries, std::span<const std::uint8_t> value) {
  // The shortest header has 5 bytes; this check is what allows read_u32 to read bytes 1 to 4. The
  // check for 9 below does the same for the id.
  if (value.size() < 5) return damaged();
  const std::uint8_t kind = value[0];
  const std::uint32_t length = read_u32(value, 1);
  const ZSTD_DDict* dictionary = nullptr;
  std::span<const std::uint8_t> frame;
  if (kind == kPlainKind) {
    frame = value.subspan(5);
  } else if (kind == kDetailDictionaryKind || kind == kCellPackKind) {
    if (value.size() < 9) return damaged();
    const std::int64_t id = read_u32(value, 5);
    frame = value.subspan(9);
    // Id 0 means no dictionary for a cell pack only. A detail value with id 0 is looked up like
    // any other id.
    if (kind == kDetailDictionaryKind || id != 0) {
      auto& held = kind == kDetailDictionaryKind ? dictionaries.detail : dictionaries.pack;
      const auto found = held.find(id);
      // This gets its own message instead of the damage text, since the value itself may be intact
      // and only its dictionary gone.
      if (found == held.end())
        return std::unexpected(
            fmt::format("A row's values were compressed with dictionary {}, which the database no longer holds.", id));
      dictionary = found->second.get();
    }
  } else {
    return damaged();
  }
  // A set filled by hand may have no context yet; it is made on first use and kept for the next
  // value.
  if (!dictionaries.context) dictionaries.context = make_decompression_context();
  std::string text;
  if (!decompress_frame(dictionaries.context.get(), frame, dictionary, length, true, text)) return damaged();
  return text;
}

Outcome<std::string> read_stored_values(DecompressionDictionaries& dictionaries, const sql::Statement& row,
                                        int column) {
  // NULL and an empty text both read as an empty string. Bad UTF-8 is repaired in plain text but
  // refused in a packed value.
  switch (row.column_type(column)) {
    case SQLITE_NULL: return std::string();
    case SQLITE_TEXT: return text::utf8_lossy(row.column_text(column));
    case SQLITE_BLOB: return unpack_stored_value(dictionaries, row.column_blob(column));
    case SQLITE_INTEGER:
      return std::unexpected(std::string("A row's values are of a kind Zarvo does not keep (Integer)."));
    default: return std::unexpected(std::string("A row's values are of a kind Zarvo does not keep (Real)."));
  }
}

Outcome<std::vector<DetailEntry>> unpack_cell_pack(DecompressionDictionaries& dictionaries,
                                                   std::span<const std::uint8_t> value) {
  // unpack_stored_value would also accept the two row kinds, so the kind is checked here first.
  if (value.empty() || value[0] != kCellPackKind) return damaged_pack();
  auto text = unpack_stored_value(dictionaries, value);
  if (!text) return std::unexpected(std::move(text.error()));
  std::vector<DetailEntry> entries;
  for (const std::string_view line : split_text_lines(*text)) {
    std::string_view fields[4];
    // One bad line refuses the whole pack, so a caller gets either all entries or none.
    if (!split_four_fields(line, fields)) return damaged_pack();
    auto lists = decode_hex(fields[2]);
    const auto h = parse_decimal_int64(fields[0]);
    const auto layout = parse_decimal_int64(fields[1]);
    if (!lists || !h || !layout) return damaged_pack();
    entries.push_back({.h = *h, .layout = *layout, .lists = std::move(*lists), .vals = std::string(fields[3])});
  }
  return entries;
}

// The values are written as they are, so they must hold no LF; TABs are fine in this last field.
// An entry with h 5, layout 2, lists 03 10 and values V becomes "5\t2\t0310\tV\n".
std::string join_detail_values(std::span<const DetailEntry> entries) {
  std::string text;
  for (const auto& entry : entries) {
    text += fmt::format("{}\t{}\t", entry.h, entry.layout);
    append_hex(text, entry.lists);
    text += '\t';
    text += entry.vals;
    text += '\n';
  }
  return text;
}

Outcome<Bytes> pack_detail_values(CompressionDictionaries& dictionaries, std::string_view carrier,
                                  std::span<const DetailEntry> entries) {
  if (!dictionaries.context) dictionaries.context = make_compression_context();
  const std::string text = join_detail_values(entries);
  // A carrier without a dictionary is still packed, with id 0 in the header. No entries at all
  // give an empty text, which is packed as well.
  const auto found = dictionaries.by_carrier.find(carrier);
  if (found == dictionaries.by_carrier.end())
    return packed(kCellPackKind, text, 0, dictionaries.context.get(), nullptr, kCellPackLevel);
  return packed(kCellPackKind, text, found->second.id, dictionaries.context.get(), found->second.dictionary.get(),
                kCellPackLevel);
}

Outcome<Bytes> pack_row_values(CompressionDictionaries& dictionaries, std::int64_t layout, std::string_view values) {
  if (!dictionaries.context) dictionaries.context = make_compression_context();
  // A layout without a dictionary falls back to the plain kind, whose 5-byte header carries no id.
  const auto found = dictionaries.by_layout.find(layout);
  if (found == dictionaries.by_layout.end())
    return packed(kPlainKind, values, std::nullopt, dictionaries.context.get(), nullptr, kRowValuesLevel);
  return packed(kDetailDictionaryKind, values, found->second.id, dictionaries.context.get(),
                found->second.dictionary.get(), kRowValuesLevel);
}

}  // namespace zarvo::cell_site_db
