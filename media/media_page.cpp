#include "media/media_page.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "media/media_store.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "stores/case_store.hpp"
#include "stores/merge_media.hpp"

namespace zarvo::media {

namespace {

namespace sqlite = stores::sqlite;
using sqlite::Connection;
using sqlite::Statement;

constexpr std::string_view kListedKinds = "kind IN ('image', 'video', 'audio')";
// The item's own date in stores older than the sort key.
constexpr std::string_view kItemDate =
    "COALESCE(NULLIF(date_taken, ''), NULLIF(json_extract(payload, '$.sent'), ''), "
    "NULLIF(json_extract(payload, '$.activity_date'), ''), NULLIF(date_modified, ''))";

struct StoreColumns {
  bool sort_date = false;  // and with it from_url
  bool collection = false;
};

StoreColumns store_columns(Connection& db) {
  const auto names = folded_column_names(db, "media_items");
  auto has = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  return {.sort_date = has("sort_date"), .collection = has("collection")};
}

std::string trimmed(const std::optional<std::string>& value) {
  return value ? std::string(text::trim_unicode_whitespace(*value)) : std::string();
}

std::string folded(const std::optional<std::string>& value) {
  std::string out = text::ascii_lower(trimmed(value));
  return out == "all" ? std::string() : out;
}

// The WHERE text and its values, every value bound as text.
struct Filter {
  std::string where;
  std::vector<std::string> params;
};

std::string date_condition(const MediaPageFilter& f, const StoreColumns& columns, std::vector<std::string>& params) {
  const std::string_view date = columns.sort_date ? std::string_view("sort_date") : kItemDate;
  std::vector<std::string> item{columns.sort_date ? std::string("sort_date NOT IN ('', '!')")
                                                  : fmt::format("{} IS NOT NULL", date)};
  std::vector<std::string> association{"assoc.sent_sort NOT IN ('', '!')"};
  std::vector<std::string> bounds;
  for (const auto& [bound, op] : {std::pair{&f.from, ">="}, std::pair{&f.to, "<="}}) {
    if (bound->empty()) continue;
    item.push_back(fmt::format("{} {} ?", date, op));
    association.push_back(fmt::format("assoc.sent_sort {} ?", op));
    bounds.push_back(*bound);
  }
  params.insert(params.end(), bounds.begin(), bounds.end());
  params.insert(params.end(), bounds.begin(), bounds.end());
  return fmt::format(
      "(({}) OR EXISTS (SELECT 1 FROM media_associations assoc WHERE assoc.media_id = media_items.media_id AND {}))",
      fmt::join(item, " AND "), fmt::join(association, " AND "));
}

Filter compose_filter(const MediaPageFilter& f, const StoreColumns& columns) {
  Filter out;
  std::vector<std::string> conditions{std::string(kListedKinds)};
  if (f.media_ids) {
    conditions.emplace_back("media_id IN (SELECT value FROM json_each(?))");
    out.params.push_back(json_text(json(*f.media_ids)));
  }
  if (!f.search.empty()) {
    // The search text's own % and _ stay wildcards, as the gallery has always
    // matched them.
    conditions.emplace_back(
        "(lower(source_name) LIKE ? OR lower(archive_member) LIKE ? OR lower(local_path) LIKE ? OR lower(url) LIKE ? "
        "OR lower(payload) LIKE ?)");
    out.params.insert(out.params.end(), 5, fmt::format("%{}%", f.search));
  }
  if (!f.kind.empty()) {
    conditions.emplace_back("kind = ?");
    out.params.push_back(f.kind);
  }
  if (columns.sort_date && !f.source.empty())
    conditions.emplace_back(f.source == "url" ? "from_url = 1" : "from_url = 0");
  if (columns.collection && !f.collection.empty()) {
    if (f.collection.starts_with('!')) {
      conditions.emplace_back("collection <> ?");
      out.params.push_back(f.collection.substr(1));
    } else {
      conditions.emplace_back("collection = ?");
      out.params.push_back(f.collection);
    }
  }
  if (!f.from.empty() || !f.to.empty()) conditions.push_back(date_condition(f, columns, out.params));
  out.where = fmt::format(" WHERE {}", fmt::join(conditions, " AND "));
  return out;
}

sqlite::Result<> bind_texts(Statement& statement, const std::vector<std::string>& params) {
  std::vector<sqlite::Value> values(params.begin(), params.end());
  return statement.bind_values(values);
}

std::expected<std::int64_t, std::string> count_items(Connection& db, const std::string& where,
                                                     const std::vector<std::string>& params) {
  auto statement = db.prepare(fmt::format("SELECT COUNT(*) FROM media_items{}", where));
  if (!statement) return std::unexpected("Failed to count SQLite media: " + statement.error().message);
  if (auto bound = bind_texts(*statement, params); !bound)
    return std::unexpected("Failed to count SQLite media: " + bound.error().message);
  auto count = statement->single_int64();
  if (!count) return std::unexpected("Failed to count SQLite media: " + count.error().message);
  return *count;
}

// One range of payload texts in `order`; no query at all for a limit of 0.
std::expected<std::vector<std::string>, std::string> read_media_payload_page(
    Connection& db, std::vector<std::string> params, const std::string& where, std::string_view extra,
    std::string_view order, std::uint64_t limit, std::uint64_t offset) {
  std::vector<std::string> payloads;
  if (limit == 0) return payloads;
  params.push_back(std::to_string(limit));
  params.push_back(std::to_string(sqlite::page_offset(offset)));
  const std::string full_where = extra.empty() ? where : fmt::format("{} AND {}", where, extra);
  auto statement = db.prepare(fmt::format("SELECT payload FROM media_items{} {} LIMIT ? OFFSET ?", full_where, order));
  if (!statement) return std::unexpected("Failed to prepare SQLite media query: " + statement.error().message);
  if (auto bound = bind_texts(*statement, params); !bound)
    return std::unexpected("Failed to query SQLite media: " + bound.error().message);
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected("Failed to read SQLite media: " + row.error().message);
    if (!*row) return payloads;
    auto payload = statement->text(0);
    if (!payload) return std::unexpected("Failed to read SQLite media: " + payload.error().message);
    payloads.push_back(std::move(*payload));
  }
}

std::expected<std::vector<std::string>, std::string> read_ordered_page(Connection& db, const Filter& filter,
                                                                       const StoreColumns& columns, bool descending,
                                                                       std::uint64_t total, std::uint64_t offset,
                                                                       std::uint64_t size) {
  if (!columns.sort_date) {
    const std::string order =
        fmt::format("ORDER BY CASE WHEN julianday({0}) IS NULL THEN 1 ELSE 0 END ASC, julianday({0}) {1}, row_id ASC",
                    kItemDate, descending ? "DESC" : "ASC");
    return read_media_payload_page(db, filter.params, filter.where, "", order, size, offset);
  }
  if (descending)
    return read_media_payload_page(db, filter.params, filter.where, "", "ORDER BY sort_date DESC, row_id ASC", size,
                                   offset);
  // Ascending: the dated items by their key, then the undated ones by row,
  // as two ranges of the index rather than one computed order.
  auto undated = count_items(db, fmt::format("{} AND sort_date = '!'", filter.where), filter.params);
  if (!undated) return std::unexpected(std::move(undated.error()));
  const std::uint64_t undated_count = static_cast<std::uint64_t>(std::max<std::int64_t>(*undated, 0));
  const std::uint64_t dated_total = total > undated_count ? total - undated_count : 0;
  std::vector<std::string> page;
  if (offset < dated_total) {
    auto dated = read_media_payload_page(db, filter.params, filter.where, "sort_date <> '!'",
                                         "ORDER BY sort_date ASC, row_id ASC", size, offset);
    if (!dated) return dated;
    page = std::move(*dated);
  }
  auto rest = read_media_payload_page(db, filter.params, filter.where, "sort_date = '!'", "ORDER BY row_id ASC",
                                      size - std::min<std::uint64_t>(size, page.size()),
                                      offset > dated_total ? offset - dated_total : 0);
  if (!rest) return rest;
  page.insert(page.end(), std::make_move_iterator(rest->begin()), std::make_move_iterator(rest->end()));
  return page;
}

std::string id_member(const json& payload, std::string_view key) {
  const auto found = payload.find(key);
  return found->is_string() ? found->get<std::string>() : std::string();
}

std::string media_id_of(const json& payload) {
  if (payload.contains("store_media_id")) return id_member(payload, "store_media_id");
  if (payload.contains("media_id")) return id_member(payload, "media_id");
  return {};
}

// The association summary of one item. The statement is prepared on the
// first entry and reused; a store without the table (or an older one without
// a column) falls back to the payload's own count.
class AssociationCounts {
 public:
  explicit AssociationCounts(Connection& db) : db_(db) {}

  std::expected<json, std::string> of(const std::string& media_id, const json& payload) {
    if (!prepared_) {
      prepared_ = true;
      auto statement = db_.prepare(
          "SELECT CASE WHEN message_id <> '' THEN 'Messages' WHEN association_type = 'activity' AND thread_name <> '' "
          "THEN thread_name ELSE replace(association_type, '_', ' ') END, COUNT(*) FROM media_associations "
          "WHERE media_id = ? GROUP BY 1");
      if (statement) {
        statement_ = std::move(*statement);
      } else if (statement.error().message.find("no such table") == std::string::npos &&
                 statement.error().message.find("no such column") == std::string::npos) {
        failure_ = "Failed to summarize media associations: " + statement.error().message;
      }
    }
    if (failure_) return std::unexpected(*failure_);
    if (!statement_.handle()) return fallback(payload);
    statement_.reset();
    if (auto bound = statement_.bind(1, std::string_view(media_id)); !bound)
      return std::unexpected("Failed to read media association counts: " + bound.error().message);
    json counts = json::object();
    for (;;) {
      auto row = statement_.step();
      if (!row) return std::unexpected(row.error().message);
      if (!*row) return counts;
      auto label = statement_.text(0);
      if (!label) return std::unexpected(label.error().message);
      auto count = statement_.integer(1);
      if (!count) return std::unexpected(count.error().message);
      counts[*label] = *count;
    }
  }

 private:
  static json fallback(const json& payload) {
    const auto found = payload.find("association_count");
    const bool positive = found != payload.end() && ((found->is_number_unsigned() && found->get<std::uint64_t>() > 0) ||
                                                     (found->is_number_integer() && found->get<std::int64_t>() > 0));
    return positive ? json{{"Unclassified", *found}} : json::object();
  }

  Connection& db_;
  bool prepared_ = false;
  Statement statement_;
  std::optional<std::string> failure_;
};

// The stored digests of an item; nothing without a row, with a null status
// or on any failure.
std::optional<json> media_hash_entry(Statement& statement, const std::string& media_id) {
  statement.reset();
  if (!statement.bind(1, std::string_view(media_id))) return std::nullopt;
  auto row = statement.step();
  if (!row || !*row) return std::nullopt;
  auto status = statement.text(0);
  if (!status) return std::nullopt;
  json out{{"status", *status}};
  const std::pair<const char*, int> texts[] = {{"md5", 1}, {"sha1", 2}, {"sha256", 3}, {"hashed_at", 5}, {"detail", 6}};
  for (const auto& [key, column] : texts) {
    if (statement.column_is_null(column)) {
      out[key] = nullptr;
      continue;
    }
    auto value = statement.text(column);
    if (!value) return std::nullopt;
    out[key] = std::move(*value);
  }
  if (statement.column_is_null(4)) {
    out["size_bytes"] = nullptr;
  } else {
    auto size = statement.integer(4);
    if (!size) return std::nullopt;
    out["size_bytes"] = *size;
  }
  return out;
}

// A path with a NUL in it would be cut there by the system and name another
// file: it names none.
bool is_regular_file(const std::string& path) { return path.find('\0') == std::string::npos && desktop::is_file(path); }

void settle_thumbnail(json& entry, const ThumbnailRegistrar& register_thumbnail) {
  entry.erase("thumbnail_data_url");
  if (const auto url = entry.find("thumbnail_url");
      url != entry.end() && url->is_string() &&
      !text::trim_unicode_whitespace(url->get_ref<const std::string&>()).empty())
    return;
  const auto path = entry.find("thumbnail_path");
  if (path == entry.end() || !path->is_string()) return;
  const std::string file = path->get<std::string>();
  if (!is_regular_file(file)) {
    entry.erase("thumbnail_path");
    entry.erase("thumbnail_url");
    return;
  }
  if (auto registered = register_thumbnail(file)) entry["thumbnail_url"] = std::move(*registered);
}

// Every collection of the listed kinds with its count; whatever was read
// before a failure.
json collection_counts(Connection& db) {
  json out = json::object();
  auto statement = db.prepare(
      fmt::format("SELECT collection, COUNT(*) FROM media_items WHERE {} GROUP BY collection", kListedKinds));
  if (!statement) return out;
  for (;;) {
    auto row = statement->step();
    if (!row || !*row) return out;
    auto name = statement->text(0);
    auto count = statement->integer(1);
    if (!name || !count || name->empty()) continue;
    out[*name] = *count;
  }
}

}  // namespace

MediaPageFilter normalize_media_page_filter(const MediaPageRequest& request) {
  MediaPageFilter f;
  f.search = text::ascii_lower(trimmed(request.search));
  f.kind = folded(request.kind);
  f.from = trimmed(request.from_date);
  f.to = trimmed(request.to_date);
  f.media_ids = request.media_ids;
  f.descending = request.sort_direction == "desc";
  f.source = folded(request.source);
  f.collection = trimmed(request.collection);
  if (text::ascii_equal_ignoring_case(f.collection, "all")) f.collection.clear();
  return f;
}

std::expected<std::string, std::string> read_media_store_page(const MediaPageRequest& request,
                                                              const ThumbnailRegistrar& register_thumbnail) {
  auto db = stores::open_case_store(request.path, "media_items");
  if (!db) return std::unexpected(std::move(db.error()));
  const StoreColumns columns = store_columns(*db);
  const MediaPageFilter filter = normalize_media_page_filter(request);
  const Filter composed = compose_filter(filter, columns);

  auto total = count_items(*db, composed.where, composed.params);
  if (!total) return std::unexpected(std::move(total.error()));
  const std::uint64_t size = std::min(request.limit, kLargestMediaPage);
  auto payloads =
      read_ordered_page(*db, composed, columns, filter.descending,
                        static_cast<std::uint64_t>(std::max<std::int64_t>(*total, 0)), request.offset, size);
  if (!payloads) return std::unexpected(std::move(payloads.error()));

  std::optional<Statement> hashes;
  if (stores::media_hashes_table_exists(*db, "main")) {
    auto statement = db->prepare(
        "SELECT status, md5, sha1, sha256, size_bytes, hashed_at, detail FROM media_hashes WHERE media_id = ?");
    if (statement) hashes = std::move(*statement);
  }
  AssociationCounts associations(*db);
  json media = json::array();
  for (const auto& stored : *payloads) {
    std::optional<json> parsed = parse_stored_json(stored);
    json entry = parsed ? std::move(*parsed) : json(nullptr);
    if (entry.is_object()) {
      const std::string media_id = media_id_of(entry);
      auto counts = associations.of(media_id, entry);
      if (!counts) return std::unexpected(std::move(counts.error()));
      entry["association_counts"] = std::move(*counts);
      if (hashes) {
        if (auto stored = media_hash_entry(*hashes, media_id)) entry["hashes"] = std::move(*stored);
      }
      settle_thumbnail(entry, register_thumbnail);
    }
    media.push_back(std::move(entry));
  }

  json collections = request.offset == 0 && columns.collection ? collection_counts(*db) : json::object();
  return json_text(json{{"collections", std::move(collections)},
                        {"media", std::move(media)},
                        {"offset", request.offset},
                        {"ok", true},
                        {"total", *total}});
}

}  // namespace zarvo::media
