/*
 * Turns the text of Apple's CSV list into download entries. read_csv_rows splits it into rows and
 * drops the blank ones; the first row left is the header, in which find_header_column looks up
 * each field's column. read_apple_file_list then makes one entry for each later row that has a
 * link, cleaning the file name and making it unique among those before it. A malformed CSV fails
 * the whole list, while a single row without a link is just passed over.
 */
#include "providers/apple_warrant_download/file_list.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/text/delimited_records.hpp"
#include "platform/text/utf8.hpp"
#include "providers/apple_warrant_download/helpers.hpp"

namespace zarvo::providers {

namespace {

using Row = std::vector<std::string>;

// The list's rows (text::DelimitedRecords), those with nothing but white
// space left out, or why the list cannot be read.
std::expected<std::vector<Row>, std::string> read_csv_rows(std::string_view text) {
  text::MemoryByteStream stream(text);
  text::DelimitedRecords records(stream, ',', text.size());
  std::vector<Row> rows;
  Row row;
  for (;;) {
    // `next` has three outcomes: an error, false at the end of the text, or true with `row`
    // filled.
    const auto more = records.next(row);
    if (!more) return std::unexpected(fmt::format("Apple's list of files cannot be read: {}", more.error()));
    if (!*more) return rows;
    // A row with no cells counts as blank too. Because blank rows go here, a list may start with
    // empty lines or " , ," and still have its header found as the first row.
    const bool blank = std::all_of(row.begin(), row.end(),
                                   [](const std::string& c) { return text::trim_unicode_whitespace(c).empty(); });
    if (!blank) rows.push_back(row);
  }
}

// "SHA-256 Hash" becomes "sha256hash". Bytes outside ASCII are dropped, so "Filé Name" becomes
// "filname" and matches no alias.
std::string normalised_header(std::string_view cell) {
  std::string out;
  for (const char c : cell) {
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out += c;
  }
  return out;
}

// A column that was not found and a row too short to reach it both read as empty. The view points
// into `row` and must not outlive it.
std::string_view cell_at(const Row& row, std::optional<std::size_t> column) {
  if (!column || *column >= row.size()) return {};
  return text::trim_unicode_whitespace(row[*column]);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The file's name when the list gives none: the last segment of the link's
// address, without its query.
std::string name_from_link(std::string_view link) {
  // `segment` is a view into this string, so it has to stay a named local until the name is built.
  const std::string address = split_link_key(link).address;
  std::string_view segment = address;
  if (const auto slash = segment.rfind('/'); slash != std::string_view::npos) segment.remove_prefix(slash + 1);
  return windows_safe_name(segment.substr(0, segment.find('?')));
}

}  // namespace

std::optional<std::size_t> find_header_column(std::span<const std::string> headers,
                                              std::initializer_list<std::string_view> aliases) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    // Cells are the outer loop, so the leftmost matching cell wins whatever the order of the
    // aliases.
    const std::string name = normalised_header(headers[i]);
    for (const auto alias : aliases)
      if (name == alias) return i;
  }
  return std::nullopt;
}

std::expected<std::vector<AppleListEntry>, std::string> read_apple_file_list(std::string_view text) {
  const auto read = read_csv_rows(text);
  if (!read) return std::unexpected(read.error());
  const std::vector<Row>& rows = *read;
  std::vector<AppleListEntry> entries;
  if (rows.empty()) return entries;
  // Taken as the header even when no cell matches an alias, so this row never becomes an entry.
  const Row& header = rows.front();
  const auto column = [&](std::initializer_list<std::string_view> aliases, std::optional<std::size_t> fallback) {
    const auto found = find_header_column(header, aliases);
    return found ? found : fallback;
  };
  // The first four fields fall back to their usual position when no header names them. The last
  // three have no fallback and stay empty.
  const auto data_type = column({"datatype", "category"}, 0);
  const auto file_name = column({"filename"}, 1);
  const auto link = column({"filelink", "link", "url"}, 2);
  const auto encryption = column({"filetype", "encryptiontype"}, 3);
  const auto size = column({"gpgsize", "filesize", "size"}, std::nullopt);
  const auto sha256 = column({"gpgsha256", "sha256", "sha256hash"}, std::nullopt);
  const auto expires = column({"linkexpirydate", "expirydate", "expires"}, std::nullopt);

  UniqueNames names;
  entries.reserve(rows.size() - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const std::string_view row_link = cell_at(row, link);
    // Skipped before a name is claimed, so a row without a link does not use up a name and push a
    // later file to "(2)".
    if (row_link.empty()) continue;
    std::string safe = windows_safe_name(cell_at(row, file_name));
    // "_" is what windows_safe_name makes of an empty name. A listed name of "_" is treated as
    // missing in the same way.
    if (safe == "_") safe = name_from_link(row_link);
    // Claimed after cleaning, since two different listed names can become the same one. Case does
    // not tell names apart: "report.zip.gpg" after "Report.zip.gpg" becomes "report.zip.gpg (2)".
    std::string name = names.claim(safe);
    entries.push_back({.data_type = std::string(cell_at(row, data_type)),
                       .file_name = std::move(name),
                       .link = std::string(row_link),
                       .encryption_type = ascii_upper(cell_at(row, encryption)),
                       .apple_size = std::string(cell_at(row, size)),
                       .apple_sha256 = text::ascii_lower(cell_at(row, sha256)),
                       .link_expires = std::string(cell_at(row, expires))});
  }
  // A header alone is an empty list, not an error; the error needs at least one data row.
  if (entries.empty() && rows.size() > 1) return std::unexpected("Apple's list of files has no links in it.");
  return entries;
}

}  // namespace zarvo::providers
