#pragma once
// Carrier lists as delimited text: read record by record from any byte stream
// (a file, or a zip member's decompressed content, never held whole), the
// delimiter guessed from the first line that is not empty, the header sought in
// the first 40 lines.
#include <cstddef>
#include <expected>
#include <string>

#include "cellular/cell_site_db/intake/list_sink.hpp"
#include "platform/text/delimited_records.hpp"

namespace zarvo::cell_site_db {

// Where a reader's bytes come from.
using ListByteStream = text::ByteStream;

// The longest record held: a file without line feeds, or with a quote that
// never closes, would otherwise be held whole as one record.
inline constexpr std::size_t kMaxListRecord = std::size_t{64} << 20;

// Records as RFC 4180 reads them (text::DelimitedRecords), the delimiter
// guessed from the first line that is not empty and guessed once more when
// that first line is a title rather than the header. Empty lines are passed
// over. Rows go to the sink with the empty sheet name and the 1-based
// number of the line the row begins on, empty lines counted. A failed read,
// a record longer than 64 MiB or a quote never closed ends the reading with
// "The file could not be read: {}".
std::expected<void, std::string> read_delimited_list(ListByteStream& source, ListRowSink& sink);

}  // namespace zarvo::cell_site_db
