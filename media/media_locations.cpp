#include "media/media_locations.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "media/media_store.hpp"
#include "platform/json/json.hpp"
#include "stores/case_store.hpp"

namespace zarvo::media {

namespace {

namespace sqlite = stores::sqlite;

// The selection is made in the database, so that only geotagged rows are
// read at all.
constexpr std::string_view kLocatedItems =
    "SELECT media_id, source_name, date_taken, payload, kind, local_path, archive_source, archive_member, extension "
    "FROM media_items WHERE kind IN ('image', 'video') AND json_valid(payload) AND "
    "typeof(json_extract(payload, '$.photo_metadata.latitude')) IN ('real', 'integer') AND "
    "typeof(json_extract(payload, '$.photo_metadata.longitude')) IN ('real', 'integer')";

constexpr const char* kPhotoKeys[] = {"capture_time", "embedded_capture_time", "height",
                                      "latitude",     "location_source",       "longitude",
                                      "master_id",    "original_filename",     "width"};

json member_or_null(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? json(nullptr) : *found;
}

std::string lenient_text(const sqlite::Statement& row, int column) {
  return row.column_type(column) == SQLITE_TEXT ? std::string(row.column_text(column)) : std::string();
}

sqlite::Result<json> read_location(const sqlite::Statement& row) {
  json out = json::object();
  static constexpr const char* kStrict[] = {"media_id", "source_name", "date_taken"};
  for (int i = 0; i < 3; ++i) {
    auto value = row.text(i);
    if (!value) return std::unexpected(value.error());
    out[kStrict[i]] = std::move(*value);
  }
  auto payload_text = row.text_view(3);
  if (!payload_text) return std::unexpected(payload_text.error());
  const json payload = parse_stored_json(*payload_text).value_or(json(nullptr));
  static constexpr const char* kLenient[] = {"kind", "local_path", "archive_source", "archive_member", "extension"};
  for (int i = 0; i < 5; ++i) out[kLenient[i]] = lenient_text(row, 4 + i);

  const json metadata = member_or_null(payload, "photo_metadata");
  json photo = json::object();
  for (const char* key : kPhotoKeys) photo[key] = member_or_null(metadata, key);
  out["photo_metadata"] = std::move(photo);
  for (const char* key : {"sent", "size", "thumbnail_path"}) out[key] = member_or_null(payload, key);
  return out;
}

}  // namespace

std::expected<std::string, std::string> read_media_store_locations(const std::string& path,
                                                                   std::optional<std::uint64_t> limit) {
  auto db = stores::open_case_store(path, "media_items");
  if (!db) return std::unexpected(std::move(db.error()));
  std::string sql(kLocatedItems);
  // SQLite takes no LIMIT beyond the signed 64-bit range; every store ends
  // long before it.
  if (limit)
    sql += fmt::format(" LIMIT {}", std::clamp<std::uint64_t>(*limit, 1, std::numeric_limits<std::int64_t>::max()));
  auto statement = db->prepare(sql);
  if (!statement) return std::unexpected("Failed to prepare media location query: " + statement.error().message);
  json items = json::array();
  for (bool first = true;; first = false) {
    auto row = statement->step();
    if (!row)
      return std::unexpected((first ? "Failed to query media locations: " : "Failed to read media location: ") +
                             row.error().message);
    if (!*row) break;
    auto item = read_location(*statement);
    if (!item) return std::unexpected("Failed to read media location: " + item.error().message);
    items.push_back(std::move(*item));
  }
  return json_text(items);
}

}  // namespace zarvo::media
