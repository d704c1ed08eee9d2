#include "media/media_associations.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "media/media_store.hpp"
#include "platform/json/json.hpp"
#include "stores/case_store.hpp"

namespace zarvo::media {

namespace {

namespace sqlite = stores::sqlite;

// The payload's own index counts only as a whole number that fits a signed
// 64-bit value: 7.5, "7" and numbers past that range do not.
json payload_message_index(const std::optional<json>& payload) {
  if (!payload || !payload->is_object()) return nullptr;
  const auto found = payload->find("message_index");
  if (found == payload->end()) return nullptr;
  // The reader keeps positive whole numbers as unsigned, negative ones as signed.
  if (found->is_number_unsigned())
    return found->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? json(found->get<std::int64_t>())
               : json(nullptr);
  return found->is_number_integer() ? *found : json(nullptr);
}

sqlite::Result<json> read_association(const sqlite::Statement& row) {
  // The columns in statement order; index 4 is the message index.
  static constexpr const char* kTextKeys[] = {"id",        "association_type", "confidence", "message_id", nullptr,
                                              "thread_id", "thread_name",      "sent",       "author"};
  json out = json::object();
  for (int i = 0; i < 9; ++i) {
    if (!kTextKeys[i]) continue;
    auto value = row.text(i);
    if (!value) return std::unexpected(value.error());
    out[kTextKeys[i]] = std::move(*value);
  }
  json column_index = nullptr;
  if (!row.column_is_null(4)) {
    auto index = row.integer(4);
    if (!index) return std::unexpected(index.error());
    column_index = *index;
  }
  auto payload_text = row.text_view(9);
  if (!payload_text) return std::unexpected(payload_text.error());
  std::optional<json> payload = parse_stored_json(*payload_text);
  out["kind"] = out["message_id"].get_ref<const std::string&>().empty() ? "source" : "message";
  out["message_index"] = column_index.is_null() ? payload_message_index(payload) : column_index;
  out["payload"] = payload ? std::move(*payload) : json(nullptr);
  return out;
}

}  // namespace

std::expected<std::string, std::string> read_media_store_associations(const std::string& path,
                                                                      const std::string& media_id) {
  auto db = stores::open_case_store(path, "media_items");
  if (!db) return std::unexpected(std::move(db.error()));
  const auto columns = folded_column_names(*db, "media_associations");
  const bool indexed = std::find(columns.begin(), columns.end(), "message_index") != columns.end();
  auto statement = db->prepare(fmt::format(
      "SELECT id, association_type, confidence, message_id, {}, thread_id, thread_name, sent, author, payload\n"
      "FROM media_associations\n"
      "WHERE media_id = ?\n"
      "ORDER BY CASE WHEN sent_sort IN ('', '!') THEN 1 ELSE 0 END ASC, sent_sort ASC, id ASC",
      indexed ? "message_index" : "NULL AS message_index"));
  if (!statement)
    return std::unexpected("Failed to prepare SQLite media association query: " + statement.error().message);
  if (auto bound = statement->bind_all({std::string_view(media_id)}); !bound)
    return std::unexpected("Failed to query SQLite media associations: " + bound.error().message);
  json associations = json::array();
  for (bool first = true;; first = false) {
    auto row = statement->step();
    if (!row)
      return std::unexpected(
          (first ? "Failed to query SQLite media associations: " : "Failed to read SQLite media association: ") +
          row.error().message);
    if (!*row) break;
    auto association = read_association(*statement);
    if (!association) return std::unexpected("Failed to read SQLite media association: " + association.error().message);
    associations.push_back(std::move(*association));
  }
  return json_text(json{{"associations", std::move(associations)}, {"media_id", media_id}, {"ok", true}});
}

}  // namespace zarvo::media
