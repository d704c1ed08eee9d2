/*
 * Reads the cells of an Excel 97 or later workbook out of its compound file container.
 * CompoundFile::open loads the sector tables and stream() gathers the "Workbook" stream into one
 * buffer; read_globals then takes the sheet offsets, date system and date styles from it, and
 * read_sheet walks each sheet with them. A damaged container fails the whole read, while a sheet
 * cut short keeps the cells found so far. Lengths and offsets come from the file, so each is
 * checked before the unchecked byte readers use it.
 */
#include "platform/spreadsheet/biff_records.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "platform/spreadsheet/number_formats.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::spreadsheet::biff {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The only value that ends a chain properly; other special markers are too large to be sector
// numbers and so fail the range checks.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::size_t kHeaderEntries = 109;  // FAT sector numbers in the header
constexpr std::size_t kDirectoryEntry = 128;

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kFilePass = 0x002F, kDateMode = 0x0022;
constexpr std::uint16_t kBoundSheet = 0x0085, kFormat = 0x041E, kXf = 0x00E0, kContinue = 0x003C;
constexpr std::uint16_t kNumber = 0x0203, kRk = 0x027E, kMulRk = 0x00BD, kFormula = 0x0006, kString = 0x0207;
constexpr std::uint16_t kBiff8 = 0x0600;

// Little-endian whatever the host: the bytes D0 CF give 0xCFD0. Nothing is checked, so the caller
// must know that both bytes are there.
std::uint16_t u16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t u32(Bytes b, std::size_t at) { return std::uint32_t{u16(b, at)} | std::uint32_t{u16(b, at + 2)} << 16; }
// memcpy because the offset need not be aligned for a double. The bytes are taken in the host's
// order, so this relies on a little-endian machine.
double f64(Bytes b, std::size_t at) {
  double value;
  std::memcpy(&value, b.data() + at, sizeof value);
  return value;
}

std::unexpected<std::string> damaged(std::string_view what) { return std::unexpected(std::string(what)); }

// The sectors and chains of a compound file.
class CompoundFile {
 public:
  // The order matters: the header locates the FAT, chain() works only once the FAT is loaded, and
  // the mini stream is found through the root entry of the directory.
  static std::expected<CompoundFile, std::string> open(Bytes file) {
    static constexpr std::uint8_t kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // 512 bytes cover every header field read below; the last FAT number ends at 0x4C + 4 * 109 =
    // 512.
    if (file.size() < 512 || !std::equal(std::begin(kSignature), std::end(kSignature), file.begin()))
      return std::unexpected("the file is not a compound file");
    CompoundFile cf;
    cf.file_ = file;
    const std::uint16_t shift = u16(file, 0x1E);
    // Sectors of 512 bytes (shift 9) or 4096 (shift 12).
    if (shift != 9 && shift != 12) return damaged("the compound file header is damaged");
    cf.sector_size_ = std::size_t{1} << shift;
    // A shift of 6 means mini sectors of 64 bytes, the size that mini_chain has built in.
    if (u16(file, 0x20) != 6) return damaged("the compound file header is damaged");
    // The header fills the place of one sector: a file of 2560 bytes with 512-byte sectors has 4.
    cf.sectors_ = file.size() / cf.sector_size_ - 1;  // whole sectors after the header's
    cf.mini_cutoff_ = u32(file, 0x38);

    // The FAT's own sectors: those the header names, then the DIFAT chain's.
    std::vector<std::uint32_t> fat_sectors;
    const std::uint32_t fat_count = u32(file, 0x2C);
    // Checked before the loops below, so a huge count cannot make them collect more numbers than
    // the file has sectors.
    if (fat_count > cf.sectors_) return damaged("the compound file header is damaged");
    for (std::size_t i = 0; i < kHeaderEntries && fat_sectors.size() < fat_count; ++i)
      fat_sectors.push_back(u32(file, 0x4C + 4 * i));
    std::uint32_t difat = u32(file, 0x44);
    for (std::uint64_t hops = 0; fat_sectors.size() < fat_count; ++hops) {
      const auto sector = cf.sector(difat);
      if (!sector || hops > cf.sectors_) return damaged("the compound file's sector table is damaged");
      // The last number of a DIFAT sector links to the next one, so 512 bytes hold 127 entries and
      // the link.
      const std::size_t entries = cf.sector_size_ / 4 - 1;
      for (std::size_t i = 0; i < entries && fat_sectors.size() < fat_count; ++i)
        fat_sectors.push_back(u32(*sector, 4 * i));
      difat = u32(*sector, 4 * entries);
    }
    // Joined in this order, entry n of the table names the sector that follows sector n.
    for (const std::uint32_t number : fat_sectors) {
      const auto sector = cf.sector(number);
      if (!sector) return damaged("the compound file's sector table is damaged");
      for (std::size_t at = 0; at < cf.sector_size_; at += 4) cf.fat_.push_back(u32(*sector, at));
    }

    // No size to go by here, so the chain is read up to its end marker.
    auto directory = cf.chain(u32(file, 0x30), UINT64_MAX);
    if (!directory || directory->size() < kDirectoryEntry) return damaged("the compound file's directory is damaged");
    cf.directory_ = std::move(*directory);
    // A view into directory_, so it has to be taken after the move above.
    const Bytes root(cf.directory_.data(), kDirectoryEntry);
    // With a count of 0 the limit is 0, and chain() returns nothing without looking at the start
    // sector.
    auto mini_fat = cf.chain(u32(file, 0x3C), std::uint64_t{u32(file, 0x40)} * cf.sector_size_);
    if (!mini_fat) return std::unexpected(mini_fat.error());
    for (std::size_t at = 0; at + 4 <= mini_fat->size(); at += 4) cf.mini_fat_.push_back(u32(*mini_fat, at));
    // The root entry's start and size describe the mini stream, which holds the contents of all
    // small streams.
    auto mini_stream = cf.chain(u32(root, 0x74), cf.entry_size(root));
    if (!mini_stream) return std::unexpected(mini_stream.error());
    cf.mini_stream_ = std::move(*mini_stream);
    return cf;
  }

  // The bytes of the first stream named `name` (ASCII, compared without case).
  std::expected<std::vector<std::uint8_t>, std::string> stream(std::string_view name) const {
    for (std::size_t at = 0; at + kDirectoryEntry <= directory_.size(); at += kDirectoryEntry) {
      const Bytes entry(directory_.data() + at, kDirectoryEntry);
      // Type 2 is a stream. The length field counts bytes and includes the closing zero character:
      // for "Workbook" it is 2 * 9 = 18.
      if (entry[0x42] != 2 || u16(entry, 0x40) != 2 * (name.size() + 1)) continue;
      const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
      bool same = true;
      for (std::size_t i = 0; i < name.size() && same; ++i)
        same = lower(u16(entry, 2 * i)) == lower(static_cast<unsigned char>(name[i]));
      if (!same) continue;
      const std::uint64_t size = entry_size(entry);
      const std::uint32_t start = u32(entry, 0x74);
      // Streams below the cutoff lie in the mini stream and are chained through the mini FAT, so
      // their start is a number of a 64-byte piece, not of a sector.
      auto bytes = size < mini_cutoff_ ? mini_chain(start, size) : chain(start, size);
      if (!bytes) return std::unexpected(bytes.error());
      // A chain that reaches its end marker early is no error to chain(), so a short stream is
      // caught here.
      if (bytes->size() < size) return damaged("the workbook stream ends before its size");
      return bytes;
    }
    return std::unexpected("the compound file holds no workbook stream");
  }

 private:
  std::optional<Bytes> sector(std::uint32_t number) const {
    if (number >= sectors_) return std::nullopt;
    // Sector 0 follows the header: with 512-byte sectors, sector 3 begins at 2048.
    const std::size_t at = (std::size_t{number} + 1) * sector_size_;
    if (at + sector_size_ > file_.size()) return std::nullopt;
    return file_.subspan(at, sector_size_);
  }

  std::uint64_t entry_size(Bytes entry) const {
    // Files of 512-byte sectors keep only the low half of the size.
    return sector_size_ == 512 ? u32(entry, 0x78) : (std::uint64_t{u32(entry, 0x7C)} << 32 | u32(entry, 0x78));
  }

  // Up to `limit` bytes of the chain from `start`; a chain that loops,
  // leaves the file or breaks off is damage.
  std::expected<std::vector<std::uint8_t>, std::string> chain(std::uint32_t start, std::uint64_t limit) const {
    std::vector<std::uint8_t> out;
    std::uint64_t hops = 0;
    // The step reads fat_[at] only after the body has checked `at` against the table's size. A
    // limit of 0 skips the loop, whatever the start.
    for (std::uint32_t at = start; at != kEndOfChain && out.size() < limit; at = fat_[at]) {
      const auto bytes = sector(at);
      // A sound chain visits no sector twice, so more hops than the table has entries means a
      // loop.
      if (!bytes || at >= fat_.size() || ++hops > fat_.size())
        return damaged("the compound file's sector chains are damaged");
      out.insert(out.end(), bytes->begin(), bytes->end());
    }
    // Whole sectors are appended: a limit of 1000 collects 1024 bytes and cuts off 24.
    if (out.size() > limit) out.resize(limit);
    return out;
  }

  std::expected<std::vector<std::uint8_t>, std::string> mini_chain(std::uint32_t start, std::uint64_t limit) const {
    constexpr std::size_t kMini = 64;
    std::vector<std::uint8_t> out;
    std::uint64_t hops = 0;
    // Works as chain() does, but on 64-byte pieces of mini_stream_ and links from mini_fat_. A
    // piece that is not wholly inside the mini stream counts as damage.
    for (std::uint32_t at = start; at != kEndOfChain && out.size() < limit; at = mini_fat_[at]) {
      if (at >= mini_fat_.size() || (std::size_t{at} + 1) * kMini > mini_stream_.size() || ++hops > mini_fat_.size())
        return damaged("the compound file's sector chains are damaged");
      out.insert(out.end(), mini_stream_.begin() + static_cast<std::ptrdiff_t>(at * kMini),
                 mini_stream_.begin() + static_cast<std::ptrdiff_t>((at + 1) * kMini));
    }
    if (out.size() > limit) out.resize(limit);
    return out;
  }

  // Not owned: the caller's bytes must outlive this object. The vectors below, and what stream()
  // returns, are copies.
  Bytes file_;
  std::size_t sector_size_ = 512;
  std::uint64_t sectors_ = 0;
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_, mini_fat_;
  std::vector<std::uint8_t> directory_, mini_stream_;
};

// The records of a workbook stream, one at a time; a record cut short by the
// end of the stream ends it.
class Records {
 public:
  explicit Records(Bytes stream, std::size_t at = 0) : stream_(stream), at_(at) {}
  // A record is a two-byte id, a two-byte size and that many bytes. At offset 100 with size 10,
  // the data is 104 to 113 and the next record begins at 114. When this returns false, id and data
  // remain those of the last record.
  bool next() {
    if (at_ + 4 > stream_.size()) return false;
    const std::size_t size = u16(stream_, at_ + 2);
    if (at_ + 4 + size > stream_.size()) return false;
    id_ = u16(stream_, at_);
    data_ = stream_.subspan(at_ + 4, size);
    at_ += 4 + size;
    return true;
  }
  // The id of the record after this one, or 0 at the end.
  std::uint16_t next_id() const { return at_ + 4 <= stream_.size() ? u16(stream_, at_) : 0; }
  std::uint16_t id() const { return id_; }
  // A view into the stream: a copy taken before next() stays valid and still shows the old record.
  Bytes data() const { return data_; }

 private:
  Bytes stream_;
  std::size_t at_;
  std::uint16_t id_ = 0;
  Bytes data_;
};

// A BIFF8 string of `chars` characters from `at` of the record, its
// characters continued in the CONTINUE records after it (each opening with
// the flags of the characters it holds), as UTF-8.
std::string unicode_string(Records& records, std::size_t at, std::size_t chars) {
  // Moves `records` on over the continuations it uses, so the caller's next record is the one
  // after the string. If the data ends early, the characters decoded so far are returned.
  std::string out;
  Bytes data = records.data();
  bool wide = false;
  bool flags_next = true;  // the flags byte comes first in the record and in each continuation
  char32_t high = 0;       // a high surrogate waiting for its pair
  while (chars > 0) {
    if (at >= data.size()) {
      // Peeks first, so that a record of another kind is left for the caller to read.
      if (records.next_id() != kContinue || !records.next()) break;
      data = records.data();
      at = 0;
      flags_next = true;
      continue;
    }
    if (flags_next) {
      // Only the lowest bit matters here. It is read anew for each record, so a string may change
      // between one and two bytes per character halfway.
      wide = (data[at++] & 1) != 0;
      flags_next = false;
      continue;
    }
    if (!wide) {
      text::append_utf8(out, data[at++]);
    } else {
      if (at + 2 > data.size()) break;
      const char32_t unit = u16(data, at);
      at += 2;
      // The count is in UTF-16 units, so a pair uses up two. The first half waits in `high`, which
      // also carries it over into a continuation.
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
        --chars;
        continue;
      }
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low half without a high one
      // before it becomes U+FFFD.
      if (unit >= 0xDC00 && unit <= 0xDFFF && high != 0)
        text::append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
      else
        text::append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
      high = 0;
    }
    --chars;
  }
  return out;
}

// Bit 1 marks a signed integer in the upper 30 bits; otherwise those bits are the top of a double
// whose remaining bits are zero. Bit 0 asks for a division by 100. 0xC0E7 has both set: 49383 >> 2
// is 12345, giving 123.45, while 0x3FF00000 is plain 1.0.
double rk_number(std::uint32_t rk) {
  double value;
  if ((rk & 2) != 0) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 1) != 0 ? value / 100 : value;
}

std::string error_text(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#VALUE!";
  }
}

struct Globals {
  bool date1904 = false;
  // The offsets count from the start of the workbook stream, and read_sheet uses them unchanged.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> sheets;  // where each sheet's records begin, its kind
  std::vector<bool> date_styles;                               // by XF index
};

std::expected<Globals, std::string> read_globals(Bytes stream) {
  Records records(stream);
  if (!records.next() || records.id() != kBof || records.data().size() < 2)
    return std::unexpected("the workbook stream does not begin as a workbook does");
  if (u16(records.data(), 0) != kBiff8) return std::unexpected("the workbook is older than Excel 97 (BIFF8)");
  Globals globals;
  // Formats and styles are gathered first and matched after the loop, so the order of their
  // records does not matter.
  std::map<std::uint16_t, bool> custom_is_date;
  std::vector<std::uint16_t> xf_formats;
  while (records.next() && records.id() != kEof) {
    const Bytes data = records.data();
    switch (records.id()) {
      case kFilePass: return std::unexpected("the workbook is encrypted");
      case kDateMode:
        if (data.size() >= 2) globals.date1904 = u16(data, 0) == 1;
        break;
      case kBoundSheet:
        // The first four bytes are the sheet's offset, and the kind is the sixth byte.
        if (data.size() >= 6) globals.sheets.emplace_back(u32(data, 0), data[5]);
        break;
      case kFormat:
        // Two bytes of id, two of character count, and at least the flags byte with which the
        // string begins at offset 4.
        if (data.size() >= 5)
          custom_is_date[u16(data, 0)] = is_date_format_code(unicode_string(records, 4, u16(data, 2)));
        break;
      case kXf:
        if (data.size() >= 4) xf_formats.push_back(u16(data, 2));
        break;
      default: break;
    }
  }
  // A format code defined in the file wins over the built-in meaning of the same number. One entry
  // is pushed per style, which keeps the index equal to the XF index.
  for (const std::uint16_t format : xf_formats) {
    const auto custom = custom_is_date.find(format);
    globals.date_styles.push_back(custom != custom_is_date.end() ? custom->second : is_date_format_id(format));
  }
  return globals;
}

// `budget` is what is left of the stream's bytes to walk for all the sheets:
// sheets that a crafted workbook makes overlap cannot multiply the work.
SheetRecords read_sheet(Bytes stream, std::uint32_t start, std::uint8_t type, const Globals& globals,
                        std::size_t& budget) {
  SheetRecords sheet;
  sheet.type = type;
  Records records(stream, start);
  // An offset that leads to no BOF, or past the end, gives a sheet with its type and no cells.
  if (!records.next() || records.id() != kBof) return sheet;
  // A style index beyond the table counts as not a date.
  const auto is_date = [&](std::uint16_t xf) { return xf < globals.date_styles.size() && globals.date_styles[xf]; };
  // A formula whose text result follows in a STRING record.
  std::optional<Cell> text_formula;
  // Charts embedded in the sheet nest their own BOF and EOF.
  for (int depth = 1; depth > 0 && records.next();) {
    const Bytes data = records.data();
    // Each record costs its header and data. When the budget, shared by all sheets, runs out, this
    // sheet keeps what it has.
    if (budget < 4 + data.size()) break;
    budget -= 4 + data.size();
    const std::uint16_t id = records.id();
    if (id == kBof) ++depth;
    if (id == kEof) --depth;
    if (depth != 1) continue;
    if (id == kNumber && data.size() >= 14) {
      // The row goes in the upper 16 bits and the column in the lower, so sorting by key sorts by
      // row, then column. number_at builds the same key.
      sheet.numbers.emplace_back(std::uint32_t{u16(data, 0)} << 16 | u16(data, 2), f64(data, 6));
    } else if (id == kRk && data.size() >= 10) {
      sheet.numbers.emplace_back(std::uint32_t{u16(data, 0)} << 16 | u16(data, 2), rk_number(u32(data, 6)));
    } else if (id == kMulRk && data.size() >= 6) {
      const std::uint32_t row = u16(data, 0);
      // Six bytes per cell, a style and an RK value, between the first column and a closing
      // two-byte last column. With 18 bytes, 10 and 16 fit within 18 - 2 but 22 does not, so two
      // numbers are read.
      for (std::size_t i = 0, column = u16(data, 2); 4 + 6 * i + 6 <= data.size() - 2; ++i, ++column)
        if (column < kMaxColumns) sheet.numbers.emplace_back(row << 16 | column, rk_number(u32(data, 4 + 6 * i + 2)));
    } else if (id == kFormula && data.size() >= 20) {
      Cell cell{u16(data, 0), u16(data, 2), {}};
      // The result takes bytes 6 to 13. 0xFFFF in its last two marks something other than a
      // number, and byte 6 then tells which kind; as a double, such bits would be a NaN.
      if (u16(data, 12) != 0xFFFF) {
        const double number = f64(data, 6);
        // Formula results become dates here; plain numbers are stored as they are. In a 1904
        // workbook the serial is shifted by kDays1904.
        if (is_date(u16(data, 4)))
          cell.value = DateSerial{number + (globals.date1904 ? kDays1904 : 0)};
        else
          cell.value = number;
      } else if (data[6] == 0) {
        // Held back until its STRING record comes; other records may stand between the two.
        text_formula = std::move(cell);
        continue;
      } else if (data[6] == 1) {
        // A truth value is stored as the integer 0 or 1.
        cell.value = std::int64_t{data[8] != 0};
      } else if (data[6] == 2) {
        cell.value = CellError{error_text(data[8])};
      } else {
        cell.value = std::string();
      }
      sheet.formulas.push_back(std::move(cell));
    } else if (id == kString && text_formula && data.size() >= 3) {
      // Two bytes of character count, then the flags byte at offset 2. The string's CONTINUE
      // records are consumed in the call and do not reach this loop.
      text_formula->value = unicode_string(records, 2, u16(data, 0));
      sheet.formulas.push_back(std::move(*text_formula));
      // A moved-from optional still counts as filled, so without this a second STRING would add
      // another cell.
      text_formula.reset();
    }
  }
  // Must be stable: numbers with the same key keep their order in the file, and number_at relies
  // on that to pick the last.
  std::stable_sort(sheet.numbers.begin(), sheet.numbers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return sheet;
}

}  // namespace

std::optional<double> SheetRecords::number_at(std::uint32_t row, std::uint32_t column) const {
  // Row 2, column 3 gives 0x20003. Both must be below 65536, or the key would name another cell.
  const std::uint32_t key = row << 16 | column;
  // The last of a place's numbers stands, as it would in the sheet.
  const auto after = std::upper_bound(numbers.begin(), numbers.end(), key,
                                      [](std::uint32_t k, const auto& entry) { return k < entry.first; });
  // upper_bound stops at the first larger key, so the entry before it is the last with this key,
  // if there is one. At the beginning there is none before it, which also covers an empty list.
  if (after == numbers.begin() || std::prev(after)->first != key) return std::nullopt;
  return std::prev(after)->second;
}

std::expected<WorkbookRecords, std::string> read_workbook_records(Bytes file) {
  auto compound = CompoundFile::open(file);
  if (!compound) return std::unexpected(compound.error());
  const auto stream = compound->stream("Workbook");
  if (!stream) return std::unexpected(stream.error());
  const auto globals = read_globals(*stream);
  if (!globals) return std::unexpected(globals.error());
  WorkbookRecords workbook;
  workbook.date1904 = globals->date1904;
  // One allowance for all sheets together, the length of the stream: enough to walk each byte once
  // when the sheets do not overlap.
  std::size_t budget = stream->size();
  for (const auto& [start, type] : globals->sheets)
    workbook.sheets.push_back(read_sheet(*stream, start, type, *globals, budget));
  return workbook;
}

}  // namespace zarvo::spreadsheet::biff
