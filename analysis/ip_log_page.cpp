#include "analysis/ip_log_page.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "analysis/content_search.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "stores/case_store.hpp"

namespace zarvo::analysis {

namespace {

namespace sqlite = stores::sqlite;

// The trimmed text of an argument that says something.
std::optional<std::string> given(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string ascii_lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::expected<std::string, std::string> read_ip_log_store_page(const IpLogPageRequest& request) {
  auto db = stores::open_case_store(request.path, "ip_logs");
  if (!db) return std::unexpected(std::move(db.error()));

  std::vector<std::string> clauses;
  std::vector<std::string> texts;  // the clauses' values, in order
  if (auto search = given(request.search)) {
    // Not escaped: a % or _ the investigator types stays a wildcard.
    const std::string pattern = "%" + ascii_lowered(std::move(*search)) + "%";
    clauses.emplace_back(
        "(lower(ip) LIKE ? OR lower(kind) LIKE ? OR lower(source) LIKE ? OR lower(source_detail) LIKE ?)");
    texts.insert(texts.end(), 4, pattern);
  }
  if (auto from = given(request.from_date)) {
    clauses.emplace_back("(time_sort NOT IN ('', '!') AND time_sort >= ?)");
    texts.push_back(std::move(*from));
  }
  if (auto to = given(request.to_date)) {
    clauses.emplace_back("(time_sort NOT IN ('', '!') AND time_sort <= ?)");
    texts.push_back(std::move(*to));
  }
  std::vector<sqlite::Value> values(texts.begin(), texts.end());
  std::string where;
  for (const auto& clause : clauses) where += (where.empty() ? " WHERE " : " AND ") + clause;

  auto count = db->prepare(fmt::format("SELECT COUNT(*) FROM ip_logs{}", where));
  if (!count) return std::unexpected("Failed to count SQLite IP logs: " + count.error().message);
  if (auto bound = count->bind_values(values); !bound)
    return std::unexpected("Failed to count SQLite IP logs: " + bound.error().message);
  auto total = count->single_int64();
  if (!total) return std::unexpected("Failed to count SQLite IP logs: " + total.error().message);

  const char* direction = request.sort_direction == "asc" ? "ASC" : "DESC";
  auto page = db->prepare(
      fmt::format("SELECT payload FROM ip_logs{} ORDER BY CASE WHEN time_sort IN ('', '!') THEN 1 ELSE 0 END ASC, "
                  "time_sort {}, row_id ASC LIMIT ? OFFSET ?",
                  where, direction));
  if (!page) return std::unexpected("Failed to prepare SQLite IP log query: " + page.error().message);
  values.emplace_back(static_cast<std::int64_t>(std::min(request.limit, kLargestIpLogPage)));
  values.emplace_back(sqlite::page_offset(request.offset));
  if (auto bound = page->bind_values(values); !bound)
    return std::unexpected("Failed to query SQLite IP logs: " + bound.error().message);

  ordered_json logs = ordered_json::array();
  for (;;) {
    auto row = page->step();
    if (!row) return std::unexpected("Failed to read SQLite IP logs: " + row.error().message);
    if (!*row) break;
    auto payload = page->text_view(0);
    if (!payload) return std::unexpected("Failed to read SQLite IP logs: " + payload.error().message);
    auto parsed = parse_stored_ordered_payload(*payload);
    logs.push_back(parsed ? std::move(*parsed) : ordered_json(nullptr));
  }
  ordered_json reply = ordered_json::object();
  reply["ok"] = true;
  reply["total"] = static_cast<std::uint64_t>(*total);
  reply["logs"] = std::move(logs);
  return json_text(reply);
}

}  // namespace zarvo::analysis
