#pragma once
// What every reader of list files hands its rows to, and the record that
// names one list file. The readers own no state of the feature that reads
// the list: the sink keeps its column map, counters, cancel flag and place.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::cell_site_db {

// One list file: a plain file, or a member reached through zip archives.
struct ListFileRef {
  std::string path;                  // the file on disk, or the outermost zip
  std::vector<std::string> members;  // member names from `path` to the list, outermost first; empty for a plain file
  std::uint64_t size = 0;            // bytes of the file, or the member's uncompressed size
};

// The extension of a path or member name: the text after the last "." of
// the whole text, lower-cased; empty when there is no ".". A dot in a
// folder counts too, so "v1.2/sites" has "2/sites", which is no list kind.
std::string list_path_extension(std::string_view path);

// The two answers of accept_row that stop a reading without a fault: the
// sink saw its job's cancel flag, or has seen all it needs. A reader returns
// them unchanged like any error; the feature that receives them compares
// them exactly.
inline constexpr std::string_view kListReadCanceled = "Canceled.";
inline constexpr std::string_view kListReadEnough = "enough";
inline bool is_list_read_canceled(std::string_view error) { return error == kListReadCanceled; }
inline bool is_list_read_enough(std::string_view error) { return error == kListReadEnough; }

// How many rows at the top of a file or sheet are searched for its header.
inline constexpr std::size_t kListHeaderSearchRows = 40;

// One row of a list as a reader found it. A sink gets it lent for one call
// (the reader reuses it for the next row), so it copies what it keeps.
using ListCells = std::vector<std::string>;

// Fed by every list reader on the calling thread, in this order: each row
// near the top whose header map has a latitude column goes to accept_header
// until one is accepted; then every later row is given as note_position and
// accept_row. An error of accept_row ends the reading and is its answer.
class ListRowSink {
 public:
  virtual ~ListRowSink() = default;
  virtual bool accept_header(const ListCells& cells) = 0;
  virtual std::expected<void, std::string> accept_row(const ListCells& cells) = 0;
  // Where the next row stands: the sheet's name (empty outside workbooks)
  // and the reader's 1-based row number.
  virtual void note_position(std::string_view sheet, std::uint64_t row) = 0;
  // Back to the state from before the file's first call. A reader that reads
  // a file again another way, after a first way failed part of the way in,
  // calls it first, so that no row reaches the sink twice.
  virtual void restart_file() = 0;
};

}  // namespace zarvo::cell_site_db
