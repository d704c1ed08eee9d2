/*
 * Recognises web pages that hold a list and feeds their table rows to a ListRowSink.
 * Quoted-printable content is decoded first; the rows are then found by scanning for tags, with no
 * document tree built. Rows are offered as headers until the sink accepts one, and those after it
 * go to the sink as data, each preceded by its position.
 */
#include "cellular/cell_site_db/intake/html_list.hpp"

#include <algorithm>
#include <string_view>

#include "cellular/cell_site_db/intake/list_header.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {
namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The head of the content as the sniffing tests read it: lossy UTF-8, lower-cased.
std::string lowered_head(std::string_view content) {
  // The cut may fall inside a multi-byte character, which the lossy conversion tolerates.
  return text::unicode_lower(text::utf8_lossy(content.substr(0, std::min(content.size(), kWebPageSniffBytes))));
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The first place at or after `from`, before `end`, where `tag` (lower-case)
// stands whole, ASCII letters compared without case.
std::size_t find_tag(std::string_view text, std::string_view tag, std::size_t from, std::size_t end) {
  if (end > text.size()) end = text.size();
  for (std::size_t i = from; i + tag.size() <= end; ++i) {
    std::size_t k = 0;
    while (k < tag.size() && fold(text[i + k]) == tag[k]) ++k;
    if (k == tag.size()) return i;
  }
  return std::string_view::npos;
}

// Goes through the text once and does not look at inserted text again, so a replacement cannot set
// off another match of the same pattern.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out.append(to);
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool looks_like_web_page(std::span<const std::uint8_t> bytes) {
  const std::string head = lowered_head(as_text(bytes));
  return head.starts_with("mime-version") || text::trim_unicode_whitespace_start(head).starts_with("<html") ||
         head.find("<table") != std::string::npos;
}

std::string decode_quoted_printable(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c != '=') {
      out += c;
    } else if (i + 1 < content.size() && content[i + 1] == '\n') {
      ++i;
    } else if (i + 2 < content.size() && content[i + 1] == '\r' && content[i + 2] == '\n') {
      i += 2;
    } else if (i + 2 < content.size() && hex_value(content[i + 1]) >= 0 && hex_value(content[i + 2]) >= 0) {
      // "=3D" gives 3 * 16 + 13 = 61, the equals sign itself. The branches above drop a line break
      // that follows "=", and the one below keeps an "=" that starts no valid code.
      out += static_cast<char>(hex_value(content[i + 1]) * 16 + hex_value(content[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string html_cell_text(std::string_view content) {
  std::string bytes;
  bool in_tag = false;
  // Tags vanish without leaving a space: "a<b>b</b>" gives "ab".
  for (const char c : content) {
    if (c == '<')
      in_tag = true;
    else if (c == '>')
      in_tag = false;
    else if (!in_tag)
      bytes += c;
  }
  std::string text = text::utf8_lossy(bytes);
  // "&amp;" last, so that an escaped entity stays as written.
  for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"&nbsp;", " "},
                                 {"&lt;", "<"},
                                 {"&gt;", ">"},
                                 {"&quot;", "\""},
                                 {"&#39;", "'"},
                                 {"&amp;", "&"}})
    replace_all(text, from, to);
  std::string joined;
  // Line breaks and runs of spaces in the markup become one space, and the ends are trimmed.
  for (const auto piece : text::split_unicode_whitespace(text)) {
    if (!joined.empty()) joined += ' ';
    joined.append(piece);
  }
  return joined;
}

std::expected<void, std::string> read_html_list(std::span<const std::uint8_t> bytes, ListRowSink& sink) {
  // Declared out here because `content` may become a view into it for the rest of the function.
  std::string decoded;
  std::string_view content = as_text(bytes);
  if (lowered_head(content).find("quoted-printable") != std::string::npos) {
    decoded = decode_quoted_printable(content);
    content = decoded;
  }
  constexpr std::size_t npos = std::string_view::npos;
  bool header_accepted = false;
  std::uint64_t row_number = 0;
  ListCells row;
  // The sizes are unsigned, so without the first test content shorter than 3 bytes would make the
  // subtraction wrap round to a huge bound.
  for (std::size_t from = 0; content.size() >= 3 && from <= content.size() - 3;) {
    const std::size_t start = find_tag(content, "<tr", from, content.size());
    if (start == npos) break;
    const std::size_t close = find_tag(content, "</tr", start, content.size());
    // A row that is never closed runs to the end of the content and is the last one read.
    const std::size_t end = close == npos ? content.size() : close;
    row.clear();
    for (std::size_t cell_from = start + 3;;) {
      const std::size_t cell = find_tag(content, "<td", cell_from, end);
      if (cell == npos) break;
      // Skips the attributes of the opening tag; the text starts after its ">".
      const std::size_t open_end = content.find('>', cell);
      if (open_end == npos || open_end >= end) break;
      const std::size_t cell_close = find_tag(content, "</td", open_end + 1, end);
      row.push_back(
          html_cell_text(content.substr(open_end + 1, (cell_close == npos ? end : cell_close) - open_end - 1)));
      // An unclosed cell has taken the rest of the row, so no further cell is looked for.
      if (cell_close == npos) break;
      cell_from = cell_close + 4;
    }
    // Counts rows above the header too, so the number is the row's place in the whole page,
    // starting at 1.
    ++row_number;
    if (!header_accepted) {
      // Finding no header in the first rows is no error: the sink simply gets no rows. A header
      // the sink refuses ends the reading in the same way.
      if (row_number > kListHeaderSearchRows) return {};
      if (is_list_header_candidate(row)) {
        if (!sink.accept_header(row)) return {};
        header_accepted = true;
      }
    } else {
      sink.note_position("", row_number);
      if (auto accepted = sink.accept_row(row); !accepted) return std::unexpected(accepted.error());
    }
    if (close == npos) break;
    from = close + 4;
  }
  return {};
}

}  // namespace zarvo::cell_site_db
