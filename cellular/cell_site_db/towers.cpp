/*
 * Finds where network nodes stand, judged from the positions of their cells. Each node id becomes
 * a range of cell numbers, which is split into pieces of equal digit length and queried for one
 * carrier. The matching rows are grouped by the list they belong to, and a group yields one
 * record, taken from its lowest-numbered cell, if all its cells lie close to that one. Results
 * follow the sorted node ids and, within a node, ascending list ids.
 */
#include "cellular/cell_site_db/towers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>

#include "cellular/cell_site_db/bitsets.hpp"
#include "cellular/cell_site_db/cell_ids.hpp"

namespace zarvo::cell_site_db {

namespace {

// Length of a degree of latitude; stands_together shrinks it by the cosine of the latitude for
// longitude.
constexpr double kMetresPerDegree = 111195.0;
// Measured from the reference cell, so two other cells of an accepted group may be up to twice
// this far from each other.
constexpr double kMostMetresApart = 50.0;

// Digits with an optional "+", up to 2^64 - 1.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  // std::from_chars does not accept a plus sign, so it is removed first.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing `end` rejects trailing characters, as in "12a"; `error` covers values beyond 64 bits
  // and text that does not start with a digit.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Zero counts as one digit, matching its text "0".
int digit_count(std::uint64_t value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// The largest number of `digits` decimal digits that a 64-bit word holds.
std::uint64_t largest_with_digits(int digits) {
  // 10^20 does not fit in 64 bits while 10^19 does, so the loop below is good for up to 19 digits.
  if (digits >= 20) return std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 1;
  for (int i = 0; i < digits; ++i) value *= 10;
  return value - 1;
}

// The cell number is kept beside the record because record.site.cell holds the node id, and the
// sort needs the number.
struct Candidate {
  std::uint64_t number = 0;
  CellSiteCell record;
};

// Stored cell ids are digit texts, and texts of equal length compare as
// their numbers do: each piece of the range fixes the length.
struct Piece {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  int digits = 0;
};

// Expects lo <= hi. For 768 to 1023 it gives {768, 999, 3} and {1000, 1023, 4}.
std::vector<Piece> equal_length_pieces(std::uint64_t lo, std::uint64_t hi) {
  std::vector<Piece> pieces;
  for (std::uint64_t first = lo;;) {
    const int digits = digit_count(first);
    const std::uint64_t last = std::min(hi, largest_with_digits(digits));
    pieces.push_back({first, last, digits});
    // Leaving before the increment keeps last + 1 from wrapping to zero when hi is the largest
    // 64-bit value.
    if (last == hi) break;
    first = last + 1;
  }
  return pieces;
}

// The group must not be empty and must already be sorted, since its front is the reference.
// Distances are taken on a flat plane: at latitude 60, 0.0008 degrees of longitude is about 44 m
// and passes, while the same step in latitude is about 89 m and fails.
bool stands_together(const std::vector<Candidate>& group) {
  const auto& reference = group.front().record.site;
  const double lat0 = reference.latitude;
  const double lon0 = reference.longitude;
  const double lon_scale = kMetresPerDegree * std::cos(lat0 * std::numbers::pi / 180.0);
  return std::all_of(group.begin(), group.end(), [&](const Candidate& c) {
    const double dy = (c.record.site.latitude - lat0) * kMetresPerDegree;
    const double dx = (c.record.site.longitude - lon0) * lon_scale;
    return std::sqrt(dx * dx + dy * dy) <= kMostMetresApart;
  });
}

// The row as the node's record; nothing when its cell id is not a number.
sql::Result<std::optional<Candidate>> read_place(const sql::Statement& row, const std::string& node) {
  auto cell = row.text_view(0);
  if (!cell) return std::unexpected(cell.error());
  const auto number = unsigned_decimal(*cell);
  if (!number) return std::nullopt;
  Candidate candidate{.number = *number, .record = {}};
  auto& record = candidate.record.site;
  record.cell = node;
  // Column numbers here and below follow the SELECT in towers_query, so the two must change
  // together.
  for (auto [column, into] : {std::pair{1, &record.tech}, std::pair{4, &record.site_id},
                              std::pair{5, &record.site_name}, std::pair{6, &record.address}}) {
    auto text = row.text(column);
    if (!text) return std::unexpected(text.error());
    *into = std::move(*text);
  }
  for (auto [column, into] : {std::pair{2, &record.latitude}, std::pair{3, &record.longitude}}) {
    auto number_read = row.number(column);
    if (!number_read) return std::unexpected(number_read.error());
    *into = *number_read;
  }
  return candidate;
}

}  // namespace

Outcome<std::vector<CellSiteCell>> towers_query(sql::Connection& db, std::string_view carrier,
                                                const std::vector<std::string>& nodes) {
  std::vector<std::string> ids = node_ids(nodes);
  // Sorting and removing duplicates makes a node asked for twice answer once.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  // The length test is needed because BETWEEN compares text: "77" lies between "768" and "999".
  auto statement = db.prepare(
      "SELECT cell, tech, lat, lon, site_id, site_name, address, lists FROM cells WHERE carrier = ?1 AND cell BETWEEN "
      "?2 AND ?3 AND length(cell) = ?4");
  if (!statement) return sql_failure(statement.error());

  std::vector<CellSiteCell> found;
  for (const auto& id : ids) {
    // Skips the four-character prefix, such as "enb:".
    const auto node = unsigned_decimal(std::string_view(id).substr(4));
    if (!node) continue;
    // Node 3 with 256 numbers per node covers cells 768 to 1023.
    const std::uint64_t per_node = id.starts_with("enb:") ? 256 : node_multiplier("nr", carrier);
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    // A node whose range would pass 64 bits is skipped, not reported as an error.
    if (__builtin_mul_overflow(*node, per_node, &lo) || __builtin_add_overflow(lo, per_node - 1, &hi)) continue;

    std::map<std::int64_t, std::vector<Candidate>> groups;
    for (const auto& piece : equal_length_pieces(lo, hi)) {
      const std::string first = std::to_string(piece.first);
      const std::string last = std::to_string(piece.last);
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      statement->reset();
      if (auto bound = statement->bind_all(
              {carrier, std::string_view(first), std::string_view(last), static_cast<std::int64_t>(piece.digits)});
          !bound)
        return sql_failure(bound.error());
      while (true) {
        auto row = statement->step();
        if (!row) return sql_failure(row.error());
        if (!*row) break;
        const auto& r = *statement;
        auto place = read_place(r, id);
        if (!place) return sql_failure(place.error());
        if (!*place) continue;
        const auto& [number, record] = **place;
        // A cell found in several lists joins each group as its own copy, carrying only that
        // list's id.
        for (const std::int64_t list : bitset_list_ids(r.column_blob(7))) {
          Candidate candidate{number, record};
          candidate.record.lists = {list};
          groups[list].push_back(std::move(candidate));
        }
      }
    }
    for (auto& [list, group] : groups) {
      // Puts the lowest cell number in front, as both the reference position and the record
      // returned.
      std::stable_sort(group.begin(), group.end(),
                       [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
      // A group spread too widely gives no record for that list; the node's other lists are judged
      // separately.
      if (stands_together(group)) found.push_back(std::move(group.front().record));
    }
  }
  return found;
}

}  // namespace zarvo::cell_site_db
