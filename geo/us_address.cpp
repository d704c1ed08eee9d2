#include "geo/us_address.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/text/regex.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::geo {

namespace {

struct StateRow {
  std::string_view code;
  std::string_view name;
};

// The 50 states and the District of Columbia, by name; no territories.
constexpr std::array<StateRow, 51> kStates{{
    {"AL", "Alabama"},        {"AK", "Alaska"},         {"AZ", "Arizona"},
    {"AR", "Arkansas"},       {"CA", "California"},     {"CO", "Colorado"},
    {"CT", "Connecticut"},    {"DE", "Delaware"},       {"DC", "District of Columbia"},
    {"FL", "Florida"},        {"GA", "Georgia"},        {"HI", "Hawaii"},
    {"ID", "Idaho"},          {"IL", "Illinois"},       {"IN", "Indiana"},
    {"IA", "Iowa"},           {"KS", "Kansas"},         {"KY", "Kentucky"},
    {"LA", "Louisiana"},      {"ME", "Maine"},          {"MD", "Maryland"},
    {"MA", "Massachusetts"},  {"MI", "Michigan"},       {"MN", "Minnesota"},
    {"MS", "Mississippi"},    {"MO", "Missouri"},       {"MT", "Montana"},
    {"NE", "Nebraska"},       {"NV", "Nevada"},         {"NH", "New Hampshire"},
    {"NJ", "New Jersey"},     {"NM", "New Mexico"},     {"NY", "New York"},
    {"NC", "North Carolina"}, {"ND", "North Dakota"},   {"OH", "Ohio"},
    {"OK", "Oklahoma"},       {"OR", "Oregon"},         {"PA", "Pennsylvania"},
    {"RI", "Rhode Island"},   {"SC", "South Carolina"}, {"SD", "South Dakota"},
    {"TN", "Tennessee"},      {"TX", "Texas"},          {"UT", "Utah"},
    {"VT", "Vermont"},        {"VA", "Virginia"},       {"WA", "Washington"},
    {"WV", "West Virginia"},  {"WI", "Wisconsin"},      {"WY", "Wyoming"},
}};

constexpr std::array<std::string_view, 44> kStreetTypes{
    "st",       "street", "ave",       "avenue", "rd",    "road",    "dr",    "drive",   "ln",  "lane",   "ct",
    "court",    "blvd",   "boulevard", "way",    "pkwy",  "parkway", "hwy",   "highway", "cir", "circle", "pl",
    "place",    "ter",    "terrace",   "trl",    "trail", "pike",    "loop",  "run",     "sq",  "square", "xing",
    "crossing", "cv",     "cove",      "pt",     "point", "aly",     "alley", "row",     "bnd", "bend",   "path"};

constexpr std::array<std::string_view, 8> kQuadrants{"ne", "nw", "se", "sw", "n", "s", "e", "w"};

const text::Regex& zip_pattern() {
  static const text::Regex pattern(R"(\b(\d{5})(?:-\d{4})?\s*$)");
  return pattern;
}

const text::Regex& state_code_pattern() {
  static const text::Regex pattern(R"((?i)(?:^|[\s,])([a-z]{2})\.?$)");
  return pattern;
}

bool is_unicode_whitespace_or_comma(char32_t c) { return c == U',' || text::is_unicode_whitespace(c); }

// The text without white space and commas at either end.
std::string_view trim_whitespace_and_commas(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_unicode_whitespace_or_comma(text::next_code_point(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t pos = begin;
    if (!is_unicode_whitespace_or_comma(text::next_code_point(text, pos)) || pos != end) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

// Trimmed of white space, then of white space and commas.
std::string clean_part(std::string_view text) {
  return std::string(trim_whitespace_and_commas(text::trim_unicode_whitespace(text)));
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) text::next_code_point(text, pos);
  return count;
}

// The text without its last `count` characters.
std::string_view drop_last_code_points(std::string_view text, std::size_t count) {
  std::size_t end = text.size();
  while (count > 0 && end > 0) {
    --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    --count;
  }
  return text.substr(0, end);
}

// A word as the tables are written: full stops at its end removed, lower case.
std::string table_form(std::string_view word) {
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  return text::unicode_lower(word);
}

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

// The state whose name ends the rest after a comma or one space, the longest
// when several do; `rest` loses the name.
std::string take_state_by_name(std::string& rest) {
  const std::string lowered = text::unicode_lower(rest);
  const StateRow* best = nullptr;
  for (const auto& row : kStates) {
    const std::string name = text::ascii_lower(row.name);
    if (lowered.size() <= name.size() || !lowered.ends_with(name)) continue;
    const char before = lowered[lowered.size() - name.size() - 1];
    if (before != ',' && before != ' ') continue;
    if (!best || row.name.size() > best->name.size()) best = &row;
  }
  if (!best) return {};
  rest = clean_part(drop_last_code_points(rest, code_points(best->name)));
  return std::string(best->name);
}

std::string take_state_by_code(std::string& rest) {
  auto match = state_code_pattern().search(rest);
  if (!match) return {};
  const std::string_view code = match->group(rest, 1);
  for (const auto& row : kStates) {
    if (text::ascii_equal_ignoring_case(code, row.code)) {
      std::string name(row.name);
      rest = clean_part(std::string_view(rest).substr(0, match->groups[1]->first));
      return name;
    }
  }
  return {};
}

std::string join_words(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace

const text::Regex& unit_pattern() {
  static const text::Regex pattern(
      R"((?i)(?:,\s*|\s+)((?:apt|apartment|unit|suite|ste|room|rm|bldg|building|fl|floor|lot|space|spc)(?![a-z])\.?\s*#?\s*[a-z0-9-]+|#\s*[a-z0-9-]+)\b)");
  return pattern;
}

UsAddressParts split_us_address(std::string_view address) {
  UsAddressParts parts;
  const std::string working = unit_pattern().remove_first(text::trim_unicode_whitespace(address));

  std::string rest = working;
  if (auto zip = zip_pattern().search(working)) {
    parts.zip = std::string(zip->group(working, 1));
    rest = clean_part(std::string_view(working).substr(0, zip->start()));
  }

  parts.state = take_state_by_name(rest);
  if (parts.state.empty()) parts.state = take_state_by_code(rest);

  if (auto comma = rest.find(','); comma != std::string::npos) {
    parts.street = clean_part(std::string_view(rest).substr(0, comma));
    parts.city = clean_part(std::string_view(rest).substr(comma + 1));
    return parts;
  }

  const std::vector<std::string_view> words = text::split_unicode_whitespace(rest);
  std::size_t type_at = words.size();
  for (std::size_t i = words.size(); i-- > 0;) {
    if (in_table(kStreetTypes, table_form(words[i]))) {
      type_at = i;
      break;
    }
  }
  if (type_at == words.size() || type_at == 0 || type_at + 1 == words.size()) {
    parts.street = rest;
    return parts;
  }
  std::size_t split = type_at + 1;
  if (in_table(kQuadrants, table_form(words[type_at + 1])) && type_at + 2 < words.size()) split = type_at + 2;
  parts.street = join_words(words, 0, split);
  parts.city = join_words(words, split, words.size());
  return parts;
}

std::string tidy_address_text(std::string_view text) {
  static const text::Regex white_space(R"(\s+)");
  static const text::Regex commas(R"(\s*,\s*(,\s*)*)");
  std::string out = white_space.replace_all(text::trim_unicode_whitespace(text), " ");
  out = commas.replace_all(out, ", ");
  const auto first = out.find_first_not_of(", ");
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(", ");
  return out.substr(first, last - first + 1);
}

}  // namespace zarvo::geo
