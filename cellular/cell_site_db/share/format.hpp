#pragma once
// The list export file: one gzip member of JSON lines, a header naming the
// exported lists, one line per place and an end line that counts the places.
// Lines are written with their keys in a fixed order and numbers in one
// shortest form, so two exports of the same lists compare byte for byte; and
// every line is read strictly: a line that is not exactly its record (a key
// given twice, a value of another type, nesting past kShareDepth) is refused
// whole. Why a line was refused is not kept: the reader's callers tell the
// user which kind of fault the file has, never where.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site.hpp"
#include "platform/json/json.hpp"

namespace zarvo::cell_site_db {

inline constexpr std::string_view kShareFormatName = "zarvo-cell-site-lists";
inline constexpr std::uint32_t kShareFormatVersion = 1;
// Arrays and objects one line may nest, the record itself the first.
inline constexpr std::size_t kShareDepth = 127;
// The longest lines a reader takes: the header holds every list with its
// files, a place line one place. A file with a longer line is refused before
// it can take the reader's memory.
inline constexpr std::size_t kShareHeaderLineCap = std::size_t{64} << 20;
inline constexpr std::size_t kSharePlaceLineCap = std::size_t{1} << 20;
// How many places the export and the import handle between two looks at the
// cancel flag and two progress reports.
inline constexpr std::uint64_t kShareCheckpointRows = 200'000;

struct SharedFile {
  std::string name;
  std::string member;
  std::string sha256;
  std::int64_t size = 0;
  std::int64_t rows = 0;
  std::int64_t cells = 0;
  bool operator==(const SharedFile&) const = default;
};

struct SharedList {
  std::string carrier;
  std::string as_of;
  std::string label;
  std::string list_date;
  bool date_differs = false;
  std::int64_t rows = 0;
  std::int64_t cells = 0;
  std::int64_t skipped = 0;
  json techs = json::object();  // any JSON value, carried unchanged
  std::string note;
  std::string fingerprint;
  std::vector<SharedFile> files;
  bool operator==(const SharedList&) const = default;
};

struct ShareHeader {
  std::string format{kShareFormatName};
  std::uint32_t version = kShareFormatVersion;
  std::string hash;
  std::string exported_at;
  std::vector<SharedList> lists;
  bool operator==(const ShareHeader&) const = default;
};

// One place, written as an array of its columns in the order of the cells
// table (carrier, cell, tech, lat, lon, azimuth, beamwidth, site_id,
// site_name, address, sector, h, lists), its bit set of lists replaced by the
// positions of its exported lists in the header.
struct SharedCell {
  std::string carrier;
  cellular::CellSite site;
  std::int64_t h = 0;
  std::vector<std::uint32_t> lists;
  bool operator==(const SharedCell&) const = default;
};

struct ShareEnd {
  std::uint64_t end = 0;
  bool operator==(const ShareEnd&) const = default;
};

// The shortest text that reads back as the same double: plain with at least
// one decimal for zero and magnitudes from 1e-5 up to below 1e16 ("40.0",
// "-0.0", "0.00001"), otherwise one digit, the further digits after a point
// and a signed exponent ("1e-7", "1.5e+20"); null when it is not finite.
void append_share_number(std::string& out, double value);
// A JSON string: quote, backslash and the control characters escaped,
// everything else as its bytes.
void append_share_text(std::string& out, std::string_view text);
// Any JSON value in the same forms, object keys in ascending byte order.
void append_share_value(std::string& out, const json& value);

// Each appends its record as compact JSON and one line feed.
void write_share_header(std::string& out, const ShareHeader& header);
void write_shared_cell(std::string& out, const SharedCell& cell);
void write_share_end(std::string& out, const ShareEnd& end);

// Each reads one line (without its line feed; white space around the value
// is allowed) into `record`, or answers false. A line that is not valid UTF-8
// is refused before it is parsed. `cell` is reused from line to line.
bool read_share_header_line(std::string_view line, ShareHeader& header);
bool read_shared_cell_line(std::string_view line, SharedCell& cell);
bool read_share_end_line(std::string_view line, ShareEnd& end);

// A list passes when its date reads as a day or a month, its carrier is more
// than white space and it has a fingerprint.
bool is_valid_shared_list(const SharedList& list);

}  // namespace zarvo::cell_site_db
