#pragma once
// Carrier lists that are HTML: a web page saved under a workbook's name, or a
// mail holding the list as a table, quoted-printable or not. Rows and cells
// are found by searching for their tags; no document tree is built, and no
// markup makes the reading fail.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "cellular/cell_site_db/intake/list_sink.hpp"

namespace zarvo::cell_site_db {

// How much of a file is looked at to tell a web page or a mail.
inline constexpr std::size_t kWebPageSniffBytes = 4096;

// Whether the first 4,096 bytes, lower-cased, begin as a mail
// ("mime-version"), begin with "<html" after white space, or hold "<table".
bool looks_like_web_page(std::span<const std::uint8_t> bytes);

// Every "<tr" of the content is a row, numbered from 1 in document order
// whatever its table; its "<td" cells are the row's texts. The header is
// sought in rows 1 to 40; rows go to the sink with the empty sheet name.
std::expected<void, std::string> read_html_list(std::span<const std::uint8_t> content, ListRowSink& sink);

// The content with its quoted-printable escapes and soft line breaks undone.
std::string decode_quoted_printable(std::string_view content);

// A cell's text: tags dropped, six entities decoded, white space collapsed.
std::string html_cell_text(std::string_view content);

}  // namespace zarvo::cell_site_db
