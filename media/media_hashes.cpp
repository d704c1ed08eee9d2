#include "media/media_hashes.hpp"

#include <fmt/format.h>

#include "media/media_store.hpp"
#include "platform/text/utf8.hpp"
#include "stores/case_store.hpp"
#include "stores/media_hash_table.hpp"

namespace zarvo::media {

namespace sqlite = stores::sqlite;

std::expected<sqlite::Connection, std::string> open_media_hash_store(const std::string& path) {
  auto db = stores::open_case_store(path, "media_items");
  if (!db) return std::unexpected(std::move(db.error()));
  sqlite3_busy_timeout(db->handle(), kMediaHashBusyTimeoutMs);
  if (auto made = db->run(stores::kCreateMediaHashesTable); !made)
    return std::unexpected("Failed to prepare media hash table: " + made.error().message);
  return std::move(*db);
}

std::string_view media_kind_clause(std::string_view kind) {
  const std::string folded = text::ascii_lower(text::trim_unicode_whitespace(kind));
  if (folded == "image" || folded == "images") return "kind = 'image'";
  if (folded == "video" || folded == "videos") return "kind = 'video'";
  if (folded == "audio" || folded == "recordings") return "kind = 'audio'";
  return "kind IN ('image', 'video', 'audio')";
}

namespace {

sqlite::Result<MediaHashRow> read_row(const sqlite::Statement& row) {
  MediaHashRow out;
  auto payload_column = row.text_view(2);
  if (!payload_column) return std::unexpected(payload_column.error());
  const std::optional<json> payload = parse_stored_json(*payload_column);
  std::string* const texts[] = {&out.media_id, &out.kind};
  for (int i = 0; i < 2; ++i) {
    auto value = row.text(i);
    if (!value) return std::unexpected(value.error());
    *texts[i] = std::move(*value);
  }
  const std::pair<std::string*, std::string_view> members[] = {
      {&out.source_name, "source_name"},       {&out.mime_type, "mime_type"},           {&out.local_path, "local_path"},
      {&out.archive_source, "archive_source"}, {&out.archive_member, "archive_member"}, {&out.url, "url"},
      {&out.date_taken, "date_taken"},         {&out.date_modified, "date_modified"},
  };
  for (const auto& [field, key] : members) *field = payload_member_text(payload, key);
  const std::pair<std::string*, int> digests[] = {
      {&out.status, 3},      {&out.md5, 4},       {&out.sha1, 5},    {&out.sha256, 6},
      {&out.hashed_from, 8}, {&out.hashed_at, 9}, {&out.detail, 10},
  };
  for (const auto& [field, column] : digests) {
    auto value = row.text(column);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  if (!row.column_is_null(7)) {
    auto size = row.integer(7);
    if (!size) return std::unexpected(size.error());
    out.size_bytes = *size;
  }
  return out;
}

}  // namespace

std::expected<std::vector<MediaHashRow>, std::string> read_media_hash_rows(const std::string& path,
                                                                           std::string_view kind) {
  auto db = open_media_hash_store(path);
  if (!db) return std::unexpected(std::move(db.error()));
  const std::string sql = fmt::format(
      "SELECT media_items.media_id, media_items.kind, media_items.payload, "
      "COALESCE(h.status, ''), COALESCE(h.md5, ''), COALESCE(h.sha1, ''), COALESCE(h.sha256, ''), "
      "h.size_bytes, COALESCE(h.hashed_from, ''), COALESCE(h.hashed_at, ''), COALESCE(h.detail, '') "
      "FROM media_items LEFT JOIN media_hashes h ON h.media_id = media_items.media_id "
      "WHERE media_items.{} ORDER BY media_items.row_id",
      media_kind_clause(kind));
  auto statement = db->prepare(sql);
  if (!statement) return std::unexpected("Failed to read media hashes: " + statement.error().message);
  std::vector<MediaHashRow> rows;
  for (;;) {
    auto more = statement->step();
    if (!more) return std::unexpected("Failed to read media hashes: " + more.error().message);
    if (!*more) return rows;
    auto row = read_row(*statement);
    if (!row) return std::unexpected("Failed to read media hashes: " + row.error().message);
    rows.push_back(std::move(*row));
  }
}

shell::WrittenJson written_media_hash_rows(const std::vector<MediaHashRow>& rows) {
  ordered_json out = ordered_json::array();
  for (const auto& r : rows) {
    ordered_json entry = ordered_json::object();
    entry["media_id"] = r.media_id;
    entry["kind"] = r.kind;
    entry["source_name"] = r.source_name;
    entry["mime_type"] = r.mime_type;
    entry["local_path"] = r.local_path;
    entry["archive_source"] = r.archive_source;
    entry["archive_member"] = r.archive_member;
    entry["url"] = r.url;
    entry["date_taken"] = r.date_taken;
    entry["date_modified"] = r.date_modified;
    entry["status"] = r.status;
    entry["md5"] = r.md5;
    entry["sha1"] = r.sha1;
    entry["sha256"] = r.sha256;
    entry["size_bytes"] = r.size_bytes ? ordered_json(*r.size_bytes) : ordered_json(nullptr);
    entry["hashed_from"] = r.hashed_from;
    entry["hashed_at"] = r.hashed_at;
    entry["detail"] = r.detail;
    out.push_back(std::move(entry));
  }
  return shell::written_json(out);
}

}  // namespace zarvo::media
