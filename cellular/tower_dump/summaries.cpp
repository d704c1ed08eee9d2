/*
 * Builds the JSON summary of one device from two sources: the tally handed in, which supplies the
 * places, and three prepared statements, which supply the handset details, the IMSIs and how the
 * search digits matched. The statements are prepared once and then run for device after device, so
 * each use has to end with a reset. Handset texts are gathered in sets, which removes duplicates
 * and fixes their order. A failed bind or step ends the summary with its error.
 */
#include "cellular/tower_dump/summaries.hpp"

#include <set>

#include <fmt/format.h>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::tower_dump {

namespace {

using Step = std::expected<void, std::string>;

// Resets the statement whichever way its use ends.
struct ResetAfter {
  // SQLite refuses to bind a statement that has been stepped and not reset, and an unfinished one
  // keeps its read transaction open. The reference must outlive this guard.
  sqlite::Statement& statement;
  ~ResetAfter() { statement.reset(); }
};

// Setting bit 0x20 lowers an ASCII letter, so "NULL" and "Null" match as well: 'N' is 0x4E and
// becomes 0x6E, 'n'. Comparing sizes first keeps the index inside kNull.
bool is_null_word(std::string_view text) {
  constexpr std::string_view kNull = "null";
  if (text.size() != kNull.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((text[i] | 0x20) != kNull[i]) return false;
  return true;
}

// A detail member that says something: a string, trimmed, neither empty nor
// a written "null".
std::optional<std::string> detail_text(const json& detail, const char* key) {
  const auto it = detail.find(key);
  if (it == detail.end() || !it->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_whitespace(it->get_ref<const std::string&>());
  if (trimmed.empty() || is_null_word(trimmed)) return std::nullopt;
  // The trimmed view points into the parsed detail, which is gone once its row is done, so a copy
  // is returned.
  return std::string(trimmed);
}

// Runs the statement bound to the device and hands each row to `row`.
template <class Row>
Step each_row(sqlite::Statement& statement, const std::string& device, Row row) {
  // Declared before the bind, so the early error returns reset the statement too.
  ResetAfter reset{statement};
  if (auto bound = statement.bind(1, device); !bound) return std::unexpected(std::move(bound.error().message));
  for (;;) {
    auto more = statement.step();
    if (!more) return std::unexpected(std::move(more.error().message));
    if (!*more) return {};
    row(statement);
  }
}

json sorted_list(const std::set<std::string>& texts) {
  json list = json::array();
  for (const std::string& text : texts) list.push_back(text);
  return list;
}

// Gives null without a digits filter, "device" when the key, an IMSI or an IMEI holds the digits,
// and "other party" otherwise.
std::expected<json, std::string> matched_as(const std::string& device, SummaryStatements& statements,
                                            const std::optional<std::string>& digits) {
  if (!digits) return json(nullptr);
  // The key itself is checked first, which spares the query when it already holds the digits.
  if (device.find(*digits) != std::string::npos) return json("device");
  sqlite::Statement& probe = statements.query_match;
  ResetAfter reset{probe};
  const std::string pattern = fmt::format("%{}%", *digits);
  if (auto bound = probe.bind_all({device, pattern, pattern}); !bound)
    return std::unexpected(std::move(bound.error().message));
  auto found = probe.step();
  if (!found) return std::unexpected(std::move(found.error().message));
  // Of the four columns that place_records_sql searches for digits, only associate is left when
  // the key and this probe do not match.
  return json(*found ? "device" : "other party");
}

}  // namespace

// The pairs point at the members of the local object, so each statement lands in its slot by
// assignment. If one fails to prepare, the ones before it are released with that object.
std::expected<SummaryStatements, std::string> SummaryStatements::prepare(sqlite::Connection& db) {
  SummaryStatements statements;
  for (const auto& [slot, sql] :
       {std::pair{&statements.details, kDeviceDetailsSql}, std::pair{&statements.imsis, kDeviceImsisSql},
        std::pair{&statements.query_match, kDeviceMatchSql}}) {
    auto prepared = db.prepare(sql);
    if (!prepared) return std::unexpected(std::move(prepared.error().message));
    *slot = std::move(*prepared);
  }
  return statements;
}

std::expected<json, std::string> device_summary(const std::string& device, const DeviceTally& tally,
                                                SummaryStatements& statements,
                                                const std::optional<std::string>& query_digits,
                                                const std::vector<Place>& places) {
  std::set<std::string> apns;
  std::set<std::string> models;
  Step details = each_row(statements.details, device, [&](const sqlite::Statement& row) {
    // Returning from the callback skips just this row; each_row goes on with the next.
    auto text = row.text_view(0);
    if (!text) return;
    const auto detail = parse_json(*text);
    if (!detail || !detail->is_object()) return;
    // APNs are lowered before the insert, so "Internet" and "internet" are listed once. Makes and
    // models keep their spelling, so two spellings of a model stay two entries.
    if (auto apn = detail_text(*detail, "apn")) apns.insert(text::unicode_lower(*apn));
    auto make = detail_text(*detail, "make");
    auto model = detail_text(*detail, "model");
    // Make "Acme" with model "X1" gives "Acme X1"; when only one of them is present, it stands
    // alone.
    if (make && model)
      models.insert(fmt::format("{} {}", *make, *model));
    else if (make || model)
      models.insert(make ? *make : *model);
  });
  if (!details) return std::unexpected(std::move(details.error()));

  // No set is needed here: kDeviceImsisSql already returns distinct values in order.
  json imsis = json::array();
  Step listed = each_row(statements.imsis, device, [&](const sqlite::Statement& row) {
    if (auto imsi = row.text(0)) imsis.push_back(std::move(*imsi));
  });
  if (!listed) return std::unexpected(std::move(listed.error()));

  auto matched = matched_as(device, statements, query_digits);
  if (!matched) return std::unexpected(std::move(matched.error()));

  json seen = json::array();
  for (const auto& [index, place] : tally.places) {
    json via = json::array();
    for (const std::string_view way : place.ways) via.push_back(way);
    json carriers = json::array();
    for (const std::string& carrier : place.carriers) carriers.push_back(carrier);
    // The tally's keys are positions in `places`, so the caller must pass the same list, in the
    // same order, that the tally was made with.
    seen.push_back(json{{"id", places[index].id},
                        {"hits", place.hits},
                        {"first_utc", place.first_utc},
                        {"last_utc", place.last_utc},
                        {"via", std::move(via)},
                        {"carriers", std::move(carriers)}});
  }
  return json{{"device", device},          {"device_from", tally.device_from},
              {"apns", sorted_list(apns)}, {"models", sorted_list(models)},
              {"imsis", std::move(imsis)}, {"matched_as", std::move(*matched)},
              {"places", std::move(seen)}};
}

}  // namespace zarvo::tower_dump
