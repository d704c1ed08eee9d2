/*
 * Turns rows of cell lists, and cell ids given as text, into one stored form, so that the same
 * cell compares equal however it was written. A row is read through a column map: its position is
 * checked, then its id is sought from the most specific columns down to the bare node. Building an
 * id and normalising one share the helpers that strip zeros and compact names, so a change to
 * those affects ids already stored. Rows with too many fields are rejoined and put through the
 * same row reader. No state is kept between calls, but several functions return views into their
 * arguments, which must outlive the result.
 */
#include "cellular/cell_site_db/cell_ids.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::cell_site_db {

namespace {

using std::string_view_literals::operator""sv;

// Plain ranges do not depend on the locale and, unlike the C library's tests, accept a negative
// char.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii(std::string_view text) {
  // Without the cast a signed char above 0x7f would be negative and pass as ASCII.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
// True for an empty text as well, so the callers make sure of the length themselves.
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }
bool has_letter(std::string_view text) { return std::any_of(text.begin(), text.end(), is_letter); }

std::string_view trim(std::string_view text) { return text::trim_unicode_whitespace(text); }

// Lists are nearly always ASCII; the character database is asked only for the
// rest.
std::string lower(std::string_view text) {
  if (!is_ascii(text)) return text::unicode_lower(text);
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view text) {
  if (!is_ascii(text)) return text::unicode_upper(text);
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// from_chars takes no "+", which the numbers of lists may carry.
std::string_view without_plus(std::string_view text) {
  // "+-5" keeps its plus so that the number readers refuse it; without the plus it would read as
  // -5.
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) return text.substr(1);
  return text;
}

std::optional<std::uint64_t> read_u64(std::string_view text) {
  text = without_plus(text);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12a" is refused instead of read as 12. A minus sign or a
  // value past 64 bits gives nothing either.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> read_hex_u64(std::string_view text) {
  std::uint64_t value = 0;
  // Base 16 takes no prefix: "0x1F" stops at the x and is refused.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> read_f64(std::string_view text) {
  text = without_plus(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan", which the last test turns away.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Only `text` is folded, so `lower_word` must already be in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  return text.size() == lower_word.size() &&
         std::equal(text.begin(), text.end(), lower_word.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whether one of the maximal runs of ASCII letters and digits is `word`.
bool has_word(std::string_view text, std::string_view word) {
  // Whole runs are compared, case included: "5G-NR" has the word "NR", "NR2" does not.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_letter(text[i]) && !is_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && (is_letter(text[end]) || is_digit(text[end]))) ++end;
    if (text.substr(i, end - i) == word) return true;
    i = end;
  }
  return false;
}

// An unknown, empty technology does not count as legacy, so such rows may still use the newer id
// forms.
bool is_legacy_tech(std::string_view tech) { return tech == "gsm" || tech == "umts" || tech == "cdma"; }

std::string zero_padded3(std::string_view text) {
  return text.size() >= 3 ? std::string(text) : std::string(3 - text.size(), '0') + std::string(text);
}

// The key of a CDMA switch: the number after "MTX" where the name gives one,
// else the name's letters and digits.
std::string switch_key(std::string_view name, std::string_view number) {
  // A name written in the number column is used when the name column is empty: "MTX07" there gives
  // the key "7".
  const std::string lowered = lower(name.empty() && has_letter(number) ? number : name);
  const std::size_t mtx = lowered.find("mtx");
  if (mtx != std::string::npos) {
    std::size_t end = mtx + 3;
    while (end < lowered.size() && is_digit(lowered[end])) ++end;
    // "mtx" without digits behind it falls through, and the whole name becomes the key.
    if (end > mtx + 3)
      return std::string(strip_leading_zeros(std::string_view(lowered).substr(mtx + 3, end - mtx - 3)));
  }
  std::string key = compact_alnum(lowered);
  // With no name, a number such as "007" gives "7". If both are empty the key is empty, which the
  // caller takes as no switch.
  if (key.empty()) key = strip_leading_zeros(number);
  return key;
}

std::string join(std::initializer_list<std::string_view> parts, std::string_view separator) {
  std::string out;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The seventh decimal of a degree is about a centimetre: 32.77665012 becomes 32.7766501.
double rounded_to_7_places(double degrees) { return std::round(degrees * 10'000'000.0) / 10'000'000.0; }

// A whole node number as an unsigned 64-bit integer, saturating at its ends.
std::uint64_t saturating_u64(double value) {
  // The constant is 2^64. Converting a double that large to the integer type is undefined, so it
  // is caught before the cast; the caller has already refused values below 1.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

std::string_view column_text(const ColumnMap& map, const std::vector<std::string>& row, ColumnKind kind) {
  const auto index = map.columns.find(kind);
  // A column the list lacks, a row too short for it and the placeholders below all read as empty
  // text, so callers have one case to handle. The view points into `row`.
  if (!index || *index >= row.size()) return {};
  const std::string_view text = trim(row[*index]);
  if (text == "-" || text == "#N/A" || equals_ignoring_case(text, "n/a") || equals_ignoring_case(text, "null") ||
      equals_ignoring_case(text, "none"))
    return {};
  return text;
}

std::optional<double> list_number(std::string_view text) {
  // Trimmed before and after the leading apostrophes go, so " ' 32.5 " still reads as 32.5.
  text = trim(text);
  while (text.starts_with('\'')) text.remove_prefix(1);
  return read_f64(trim(text));
}

std::string_view blank_if_scientific(std::string_view text) {
  // A long id written as "3.1E+14" has lost its last digits and cannot name a cell. An exponent, a
  // sign and a readable number are all required: "1E5" has no sign and is kept, and so is a name
  // such as "SITE-E".
  const bool exponent = text.find_first_of("eE") != std::string_view::npos;
  const bool sign = text.find_first_of("+-") != std::string_view::npos;
  if (exponent && sign && read_f64(trim(text))) return {};
  return text;
}

std::string_view strip_leading_zeros(std::string_view text) {
  // "007" becomes "7" and "000" becomes "0", while an empty text stays empty, so a missing value
  // is not mistaken for zero.
  const std::size_t first = text.find_first_not_of('0');
  if (first != std::string_view::npos) return text.substr(first);
  return text.empty() ? text : "0"sv;
}

std::string compact_alnum(std::string_view text) {
  std::string out;
  std::string run;  // digits so far; only a letter or the end closes it
  for (char c : text) {
    if (is_letter(c)) {
      out += strip_leading_zeros(run);
      run.clear();
      out += c;
    } else if (is_digit(c)) {
      // Other characters are dropped without closing the run, so "a0-07" collects "007" and gives
      // "a7".
      run += c;
    }
  }
  out += strip_leading_zeros(run);
  return out;
}

std::string normalise_compound_id(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = text.find('-', start);
    const std::string_view part = text.substr(start, dash == std::string_view::npos ? text.npos : dash - start);
    // Each part is treated alone: "0012-MTX 03-1" becomes "12-mtx3-1". Empty parts are kept, so
    // the number of dashes does not change.
    if (has_letter(part))
      out += compact_alnum(lower(part));
    else
      out += strip_leading_zeros(part);
    if (dash == std::string_view::npos) break;
    out += '-';
    start = dash + 1;
  }
  return out;
}

std::string cdma_cell_id(std::string_view market, std::string_view switch_key, std::string_view site,
                         std::string_view sector) {
  std::string id;
  // Market 12, key "7", site "0034" and sector "2" give "12:7-34-2"; without a market the colon
  // goes too. The market and the key are taken as they come, already normalised by the row reader.
  if (!market.empty()) {
    id += market;
    id += ':';
  }
  id += switch_key;
  id += '-';
  id += strip_leading_zeros(site);
  id += '-';
  id += strip_leading_zeros(sector);
  return id;
}

std::optional<std::string_view> carrier_of_plmn(std::string_view plmn) {
  // The carrier names here must be spelled as node_multiplier compares them. The returned view
  // points at these constants and so outlives `plmn`.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kPlmns{{
      {"310410", "att"},
      {"313100", "att"},
      {"310260", "tmobile"},
      {"311480", "verizon"},
      {"310004", "verizon"},
      {"311270", "verizon"},
      {"310120", "sprint"},
      {"312530", "sprint"},
      {"313340", "dish"},
  }};
  if (plmn.size() != 6) return std::nullopt;
  for (const auto& [code, carrier] : kPlmns)
    if (code == plmn) return carrier;
  return std::nullopt;
}

std::string_view tech_from_text(std::string_view text) {
  // The first match wins, so the order matters: "LTE/5G" is nr, and WCDMA has to be tested before
  // CDMA, which it contains. Short names such as NR are matched as whole words because those
  // letters also occur inside others.
  const std::string t = upper(text);
  if (contains(t, "5G") || has_word(t, "NR")) return "nr";
  if (contains(t, "LTE") || contains(t, "4G") || contains(t, "IOT") || has_word(t, "CATM")) return "lte";
  if (contains(t, "UMTS") || contains(t, "3G") || contains(t, "WCDMA") || contains(t, "HSPA")) return "umts";
  if (contains(t, "GSM") || contains(t, "2G") || has_word(t, "EDGE") || has_word(t, "GPRS")) return "gsm";
  if (contains(t, "CDMA") || has_word(t, "1X") || contains(t, "1XRTT") || contains(t, "EVDO") || contains(t, "EV-DO"))
    return "cdma";
  return {};
}

std::string_view canonical_tech(std::string_view text) {
  // Exact names are required, in lower case. The view returned is the constant, not the argument.
  for (std::string_view name : {"lte"sv, "nr"sv, "umts"sv, "gsm"sv, "cdma"sv})
    if (text == name) return name;
  return {};
}

bool is_valid_as_of(std::string_view text) {
  std::string day(text);
  // A month alone is checked as its first day, so "2024-02" passes as 2024-02-01.
  if (text.size() == 7)
    day += "-01";
  else if (text.size() != 10)
    return false;
  // Ten characters are certain by now, so the positions exist. The digits must be proven before
  // stoi, which throws on a text without a number.
  if (!all_digits(std::string_view(day).substr(0, 4)) || day[4] != '-' ||
      !all_digits(std::string_view(day).substr(5, 2)) || day[7] != '-' ||
      !all_digits(std::string_view(day).substr(8, 2)))
    return false;
  const auto number = [&](std::size_t at, std::size_t length) { return std::stoi(day.substr(at, length)); };
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  // Rejects what has the right shape but is no date, such as month 13 or 2023-02-29.
  return date.ok();
}

// A full cell id is node * multiplier + cell number. Node 1000 with cell 3 is 256003 for LTE,
// 1024003 for att's nr and 16384003 for verizon's. An empty technology takes the LTE value.
std::uint64_t node_multiplier(std::string_view tech, std::string_view carrier) {
  if (tech != "nr") return 256;
  if (carrier == "dish" || carrier == "tmobile") return 4096;
  if (carrier == "verizon") return 16384;
  return 1024;
}

// Gives nothing for a row without a usable position or id. The sources of an id are tried in turn
// and the first to yield one wins, so moving a step changes which id a row gets.
std::optional<CellRow> cell_from_list_row(const ColumnMap& map, const std::vector<std::string>& row,
                                          std::string_view carrier) {
  const auto text_of = [&](ColumnKind kind) { return column_text(map, row, kind); };

  const auto lat = list_number(text_of(ColumnKind::Latitude));
  const auto lon = list_number(text_of(ColumnKind::Longitude));
  if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180) return std::nullopt;
  // A position of 0, 0 is taken as not filled in.
  if (std::abs(*lat) < 1e-9 && std::abs(*lon) < 1e-9) return std::nullopt;

  std::string_view tech = tech_from_text(text_of(ColumnKind::Technology));

  // The CGI: a PLMN and the cell in hexadecimal behind a "-", or a PLMN of the
  // table in front of a decimal cell, or a bare cell.
  const std::string_view cgi = trim(blank_if_scientific(text_of(ColumnKind::Cgi)));
  std::string_view cgi_plmn;
  // Owns the decimal text that `cgi_cell` views in the hexadecimal case, so it must live as long
  // as that view.
  std::string cgi_hex_cell;
  std::string_view cgi_cell;
  // "310410-1A2B3C" gives PLMN 310410 and cell 1715004. The length test makes sure something
  // follows the dash.
  const auto hex_cell =
      cgi.size() > 7 && all_digits(cgi.substr(0, 6)) && cgi[6] == '-' ? read_hex_u64(cgi.substr(7)) : std::nullopt;
  if (hex_cell) {
    cgi_plmn = cgi.substr(0, 6);
    cgi_hex_cell = std::to_string(*hex_cell);
    cgi_cell = cgi_hex_cell;
  } else if (cgi.size() >= 14 && carrier_of_plmn(cgi.substr(0, 6))) {
    // Fourteen characters or more are needed before six are cut off, so a shorter bare cell that
    // happens to begin like a known PLMN stays whole: "310410012345678" gives cell "12345678".
    cgi_plmn = cgi.substr(0, 6);
    cgi_cell = strip_leading_zeros(cgi.substr(6));
  } else {
    cgi_cell = strip_leading_zeros(cgi);
  }

  std::string plmn(cgi_plmn);
  // A PLMN from the CGI takes precedence over the two columns. MCC "310" with MNC "4" gives
  // "310004"; one without the other gives none.
  if (plmn.empty()) {
    const std::string_view mcc = text_of(ColumnKind::Mcc);
    const std::string_view mnc = text_of(ColumnKind::Mnc);
    if (!mcc.empty() && !mnc.empty()) plmn = zero_padded3(mcc) + zero_padded3(mnc);
  }

  const std::string_view lac = text_of(ColumnKind::LacTac);

  // An LTE cell written as node and cell number ("1234-5").
  const std::string_view cell_text = trim(blank_if_scientific(text_of(ColumnKind::CellId)));
  // Declared outside the block because `cell` may view it from there on.
  std::string node_cell;
  std::string_view cell = cell_text;
  if (!is_legacy_tech(tech)) {
    const std::size_t dash = cell_text.find('-');
    // At least four digits before the dash and at most three after: "1234-5" becomes 1234 * 256 +
    // 5 = 315909. Other texts with a dash are left as they are.
    if (dash != std::string_view::npos && dash >= 4 && all_digits(cell_text.substr(0, dash))) {
      const std::string_view number = cell_text.substr(dash + 1);
      if (!number.empty() && number.size() <= 3 && all_digits(number)) {
        const std::uint64_t node = read_u64(cell_text.substr(0, dash)).value_or(0);
        node_cell = std::to_string(node * 256 + read_u64(number).value_or(0));
        cell = node_cell;
      }
    }
  }

  const std::string_view site = text_of(ColumnKind::SiteId);
  const std::string_view sector_text = text_of(ColumnKind::Sector);
  const std::string_view market = strip_leading_zeros(text_of(ColumnKind::MarketSid));
  // Called in two places below, for rows marked cdma and for rows with no technology. Switch, site
  // and sector are required; the market may be missing.
  const auto cdma_id = [&]() -> std::string {
    const std::string key = switch_key(text_of(ColumnKind::SwitchName), text_of(ColumnKind::SwitchNumber));
    if (key.empty() || site.empty() || sector_text.empty()) return {};
    return cdma_cell_id(market, key, site, sector_text);
  };

  std::string id;
  bool node_only = false;
  // Area "00123" and cell "0456" give "123-456", the form normalise_cell_id also produces.
  if ((tech == "gsm" || tech == "umts") && !lac.empty() && !cell.empty())
    id = std::string(strip_leading_zeros(lac)) + "-" + std::string(strip_leading_zeros(cell));
  else if (tech == "cdma")
    id = cdma_id();
  // A 2G, 3G or CDMA cell needs its area or its switch; a bare number could
  // be any cell.
  if (id.empty() && is_legacy_tech(tech)) return std::nullopt;
  // The CGI takes precedence over the cell id column.
  if (id.empty() && !cgi_cell.empty()) {
    id = cgi_cell;
  } else if (id.empty()) {
    // A number below 4096 may be just the cell's number within its node, so it is not taken as a
    // full id and the node columns are tried next.
    if (const auto number = read_u64(cell); number && *number >= 4096) id = strip_leading_zeros(cell);
    if (id.empty()) {
      const auto node = read_u64(blank_if_scientific(text_of(ColumnKind::NodeId)));
      const auto number = read_u64(blank_if_scientific(text_of(ColumnKind::CellNumber)));
      // Node 50000 with cell 2 gives 12800002 for LTE.
      if (node && number) id = std::to_string(*node * node_multiplier(tech, carrier) + *number);
    }
    // With no technology given, a complete set of switch, site and sector makes the row CDMA.
    if (id.empty() && tech.empty()) {
      id = cdma_id();
      if (!id.empty()) tech = "cdma";
    }
    if (id.empty()) {
      // Only the node is known: the row stands for the whole eNodeB or gNodeB.
      const auto node = list_number(blank_if_scientific(text_of(ColumnKind::NodeId)));
      // Read as a decimal number, so "50123.0" counts as a node, while 50123.5 and anything below
      // 1 are refused.
      if (!node || *node < 1 || std::floor(*node) != *node) return std::nullopt;
      // The list's own `five_g` mark decides only where the row names no technology.
      const bool gnb = tech == "nr" || (tech.empty() && map.five_g);
      tech = gnb ? "nr" : "lte";
      id = std::string(gnb ? "gnb:" : "enb:") + std::to_string(saturating_u64(*node));
      node_only = true;
    }
  }
  // A field of zeros shrinks to "0", which is an unfilled field and not a cell.
  if (id.empty() || id == "0") return std::nullopt;
  if (tech.empty()) {
    const auto number = read_u64(id);
    // An LTE cell id has 28 bits, so a number from 268435456 up must be nr. An id that is not a
    // plain number falls to lte.
    tech = number && *number >= (std::uint64_t{1} << 28) ? "nr" : "lte";
  }

  CellRow out;
  cellular::CellSite& place = out.site;
  place.cell = std::move(id);
  place.tech = tech;
  place.latitude = rounded_to_7_places(*lat);
  place.longitude = rounded_to_7_places(*lon);
  // A whole node has no single direction, so both values stay unset for it.
  if (!node_only) {
    place.azimuth = list_number(text_of(ColumnKind::Azimuth));
    place.beamwidth = list_number(text_of(ColumnKind::Beamwidth));
  }
  place.site_id = site;
  place.site_name = text_of(ColumnKind::SiteName);
  place.address = join(
      {text_of(ColumnKind::Address), text_of(ColumnKind::City), text_of(ColumnKind::State), text_of(ColumnKind::Zip)},
      ", ");
  const std::string_view use_id = text_of(ColumnKind::UseId);
  // With two dots or more the text after the last one is the sector: "12345.001.07" gives "07".
  // Otherwise the sector column is used.
  if (std::count(use_id.begin(), use_id.end(), '.') >= 2)
    place.sector = use_id.substr(use_id.rfind('.') + 1);
  else
    place.sector = sector_text;
  out.plmn = std::move(plmn);
  out.list_date = text_of(ColumnKind::ListDate);
  return out;
}

// Mends a row that was split into too many fields by commas inside a text. The surplus fields are
// joined back onto one text column at a time, from left to right, and the first joining that reads
// as a cell is returned with its fields. A row no wider than the header is not handled here.
std::optional<RepairedListRow> read_list_row_cells(const ColumnMap& map, const std::vector<std::string>& row,
                                                   std::string_view carrier) {
  const std::size_t width = map.width;
  const std::size_t n = row.size();
  if (width == 0 || n <= width) return std::nullopt;
  const std::size_t surplus = n - width;
  std::vector<std::size_t> candidates;
  for (ColumnKind kind : {ColumnKind::SiteName, ColumnKind::Address, ColumnKind::City})
    if (const auto index = map.columns.find(kind)) candidates.push_back(*index);
  std::sort(candidates.begin(), candidates.end());
  for (std::size_t c : candidates) {
    // Too few fields follow this column to take in the surplus.
    if (c + surplus >= n) continue;
    std::vector<std::string> joined(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(c));
    std::string merged = row[c];
    // The comma that split the text is put back: "12 Main St" and " Suite 4" become "12 Main St,
    // Suite 4".
    for (std::size_t i = c + 1; i <= c + surplus; ++i) merged += "," + row[i];
    joined.push_back(std::move(merged));
    // The fields behind the joined one move back by the surplus, which brings the row to exactly
    // `width` fields.
    joined.insert(joined.end(), row.begin() + static_cast<std::ptrdiff_t>(c + surplus + 1), row.end());
    // The row reader is the judge: a joining in the wrong place can leave later columns shifted,
    // so that a coordinate, for instance, is no number.
    if (auto cell = cell_from_list_row(map, joined, carrier))
      return RepairedListRow{std::move(*cell), std::move(joined)};
  }
  return std::nullopt;
}

std::string normalise_cell_id(std::string_view text) {
  text = trim(text);
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon >= 1 && all_digits(text.substr(0, colon))) {
    const std::string_view rest = text.substr(colon + 1);
    // The market form needs exactly three parts behind the colon, as cdma_cell_id writes them;
    // anything else gives an empty id.
    if (std::count(rest.begin(), rest.end(), '-') != 2) return {};
    return std::string(strip_leading_zeros(text.substr(0, colon))) + ":" + normalise_compound_id(rest);
  }
  if (text.size() > 3 && (text.starts_with("enb:") || text.starts_with("gnb:"))) {
    // "enb:0050123" becomes "enb:50123", and a prefix with nothing behind it gives an empty id.
    const std::string_view number = strip_leading_zeros(text.substr(4));
    if (number.empty()) return {};
    return std::string(text.substr(0, 4)) + std::string(number);
  }
  if (contains(text, "-")) return normalise_compound_id(text);
  // Uses the same length and table as the CGI of a list row, so a full CGI finds the cell stored
  // without its PLMN.
  if (text.size() >= 14 && carrier_of_plmn(text.substr(0, 6))) text.remove_prefix(6);
  return std::string(strip_leading_zeros(text));
}

std::vector<std::string> node_ids(const std::vector<std::string>& texts) {
  std::vector<std::string> nodes;
  for (const auto& text : texts) {
    std::string id = normalise_cell_id(text);
    // Texts that are not node ids are left out without an error; order and duplicates are kept.
    if (id.starts_with("enb:") || id.starts_with("gnb:")) nodes.push_back(std::move(id));
  }
  return nodes;
}

}  // namespace zarvo::cell_site_db
