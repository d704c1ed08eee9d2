/*
 * Reads one page of a record store as a JSON reply, and gathers the owner keys of a list of
 * stores. A page takes two queries under the same bucket filter, one for the total and one for the
 * rows, and each payload is parsed on its way into the reply. The two functions treat failure
 * differently: a page stops at the first SQLite error and names the step, while an unreadable
 * owner key becomes an empty text.
 */
#include "stores/record_pages.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "stores/case_store.hpp"

namespace zarvo::stores {

namespace {
// A payload nested deeper than this is returned as a null record, not as an error.
constexpr std::size_t kRecordNesting = 128;
}

std::expected<std::string, std::string> read_record_store_page(const std::string& path, std::uint64_t offset,
                                                               std::uint64_t limit,
                                                               const std::optional<std::string>& bucket) {
  auto db = open_case_store(path, "records");
  if (!db) return std::unexpected(std::move(db.error()));

  const bool filtered = bucket && !bucket->empty();
  // Shared by both queries, so the total counts the same rows that the page is cut from. The
  // bucket is bound, not pasted into the SQL.
  const std::string clause = filtered ? " WHERE bucket = ?" : "";

  auto count = db->prepare(fmt::format("SELECT COUNT(*) FROM records{}", clause));
  if (!count) return std::unexpected("Failed to count SQLite records: " + count.error().message);
  if (filtered) {
    if (auto bound = count->bind_all({*bucket}); !bound)
      return std::unexpected("Failed to count SQLite records: " + bound.error().message);
  }
  auto total = count->single_int64();
  if (!total) return std::unexpected("Failed to count SQLite records: " + total.error().message);

  // The numbers go in as text, as the front end's values always have; SQLite
  // reads them as integers for LIMIT and OFFSET.
  std::vector<std::string> params;
  // The order must follow the placeholders: bucket if filtered, then limit, then offset.
  if (filtered) params.push_back(*bucket);
  // Capping comes before the conversion, so even UINT64_MAX reaches SQLite as 2000. A limit of 0
  // stays 0 and gives an empty page with its total.
  params.push_back(std::to_string(std::min(limit, kLargestRecordPage)));
  params.push_back(std::to_string(offset));

  auto page =
      db->prepare(fmt::format("SELECT bucket, payload FROM records{} ORDER BY row_id ASC LIMIT ? OFFSET ?", clause));
  if (!page) return std::unexpected("Failed to prepare SQLite record query: " + page.error().message);
  std::vector<sqlite::Value> values(params.begin(), params.end());
  if (auto bound = page->bind_values(values); !bound)
    return std::unexpected("Failed to query SQLite records: " + bound.error().message);

  json records = json::array();
  for (;;) {
    auto row = page->step();
    if (!row) return std::unexpected("Failed to read SQLite records: " + row.error().message);
    if (!*row) break;
    auto row_bucket = page->text(0);
    if (!row_bucket) return std::unexpected("Failed to read SQLite records: " + row_bucket.error().message);
    auto payload = page->text(1);
    if (!payload) return std::unexpected("Failed to read SQLite records: " + payload.error().message);
    // Text that does not parse keeps its place as a null record, so offsets still line up with
    // rows.
    auto record = parse_json(*payload, kRecordNesting);
    records.push_back(
        json{{"bucket", std::move(*row_bucket)}, {"record", record ? std::move(*record) : json(nullptr)}});
  }
  return json_text(json{{"ok", true}, {"records", std::move(records)}, {"total", *total}});
}

std::vector<std::string> record_store_owner_keys(const std::vector<std::string>& paths) {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const auto& path : paths) {
    // Starts empty on each turn and is pushed whatever fails below, which keeps keys[i] belonging
    // to paths[i].
    std::string key;
    // Read-only: a missing file is not created, it just has no key.
    if (auto db = sqlite::Connection::open(path, sqlite::kReadOnly)) {
      if (auto statement = db->prepare("SELECT value FROM store_meta WHERE key = 'owner_key'")) {
        auto row = statement->step();
        // A value that is not text, such as NULL or a blob, also ends as the empty key.
        if (row && *row) key = statement->text(0).value_or("");
      }
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace zarvo::stores
