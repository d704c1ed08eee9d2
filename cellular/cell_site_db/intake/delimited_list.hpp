#pragma once
// Carrier lists as delimited text: read line by line from any byte stream
// (a file, or a zip member's decompressed content, never held whole), the
// delimiter guessed from the first line that is read, the header sought in
// the first 40 lines.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cellular/cell_site_db/intake/list_sink.hpp"

namespace zarvo::cell_site_db {

// Where a reader's bytes come from: up to out.size() next bytes, 0 at the
// end, or the I/O error text.
class ListByteStream {
 public:
  virtual ~ListByteStream() = default;
  virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

// The longest line held; a file without line feeds would otherwise be held
// whole as one line.
inline constexpr std::size_t kMaxListLine = std::size_t{64} << 20;

// Rows go to the sink with the empty sheet name and the 1-based line number,
// empty lines counted. A failed read ends the reading with "The file could
// not be read: {}".
std::expected<void, std::string> read_delimited_list(ListByteStream& source, ListRowSink& sink);

// The character among comma, "|", tab and ";" that the line holds most
// often, quotes not looked at; a tie goes to the earlier of that order, and
// a line with none of them gives the comma.
char detect_delimiter(std::string_view line);

// Splits one line into `fields` (cleared first). A double quote opens a
// quoted field only at the start of a field; inside, two quotes stand for
// one. Nothing is trimmed, and an unclosed quote runs to the line's end.
void split_delimited_line(std::string_view line, char delimiter, std::vector<std::string>& fields);

}  // namespace zarvo::cell_site_db
