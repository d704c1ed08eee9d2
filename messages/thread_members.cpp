#include "messages/thread_members.hpp"

#include <algorithm>

#include "messages/filter_sql.hpp"
#include "messages/message_page.hpp"
#include "messages/store_reading.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;
using stores::sqlite::Statement;

// The command writes the elements back as they were stored, and writing a
// value back recurses once per level; a list nested deeper than this is no
// member list.
constexpr std::size_t kMaxMemberNesting = 512;

constexpr const char* kEmptyReply = R"({"member_count":0,"members":[],"ok":true})";

stores::sqlite::Result<std::optional<std::int64_t>> optional_integer(const Statement& statement, int column) {
  if (statement.column_is_null(column)) return std::nullopt;
  auto value = statement.integer(column);
  if (!value) return std::unexpected(std::move(value.error()));
  return *value;
}

// The stored count when there is one (nothing below 0), else the list's length.
std::int64_t member_count_of(std::optional<std::int64_t> stored, std::size_t elements) {
  return stored ? std::max<std::int64_t>(*stored, 0) : static_cast<std::int64_t>(elements);
}

}  // namespace

std::string thread_key(std::optional<std::string_view> thread_id) {
  const std::string_view trimmed = text::trim_unicode_whitespace(thread_id.value_or(""));
  return trimmed.empty() ? std::string("unthreaded") : std::string(trimmed);
}

std::expected<bool, std::string> threads_table_exists(Connection& db) {
  auto exists = db.query_int64("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'threads')");
  if (!exists) return std::unexpected("Failed to inspect message store threads: " + exists.error().message);
  return *exists != 0;
}

std::vector<json> parse_member_list(std::optional<std::string_view> members) {
  if (!members) return {};
  auto parsed = parse_json(*members, kMaxMemberNesting);
  if (!parsed || !parsed->is_array()) return {};
  return std::move(parsed->get_ref<json::array_t&>());
}

std::optional<std::string> member_display_name(const json& member) {
  if (!member.is_object()) return std::nullopt;
  if (auto label = trimmed_text_member(member, "label")) return label;
  return trimmed_text_member(member, "identifier");
}

std::expected<std::string, std::string> read_thread_members(const std::string& path, std::string_view thread_id) {
  if (!is_sqlite_store_path(path)) return kEmptyReply;
  auto db = Connection::open(path, stores::sqlite::kReadOnly);
  if (!db) return std::unexpected("Failed to open SQLite message store: " + db.error().message);
  auto exists = threads_table_exists(*db);
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return kEmptyReply;

  std::optional<std::int64_t> stored_count;
  std::vector<json> members;
  auto found = [&]() -> stores::sqlite::Result<bool> {
    const std::string_view wanted = text::trim_unicode_whitespace(thread_id);
    auto statement =
        db->prepare("SELECT member_count, members FROM threads WHERE " + stored_text("thread_id", wanted) + " = ?");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_all({wanted}); !bound) return std::unexpected(std::move(bound.error()));
    auto row = statement->step();
    if (!row || !*row) return row;
    auto count = optional_integer(*statement, 0);
    if (!count) return std::unexpected(std::move(count.error()));
    auto list = optional_utf8_column(*statement, 1);
    if (!list) return std::unexpected(std::move(list.error()));
    stored_count = *count;
    members = parse_member_list(*list);
    return true;
  }();
  if (!found) return std::unexpected("Failed to read thread members: " + found.error().message);
  if (!*found) return kEmptyReply;

  const std::int64_t count = member_count_of(stored_count, members.size());
  return json_text(json{{"member_count", count}, {"members", std::move(members)}, {"ok", true}});
}

std::expected<std::map<std::string, ThreadMemberSummary>, std::string> read_all_thread_members(Connection& db) {
  std::map<std::string, ThreadMemberSummary> threads;
  auto exists = threads_table_exists(db);
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return threads;

  auto statement = db.prepare("SELECT thread_id, member_count, members FROM threads");
  if (!statement) return std::unexpected("Failed to prepare thread members query: " + statement.error().message);
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected("Failed to read thread members: " + row.error().message);
    if (!*row) break;
    auto read = [&]() -> stores::sqlite::Result<> {
      auto id = optional_utf8_column(*statement, 0);
      if (!id) return std::unexpected(std::move(id.error()));
      auto count = optional_integer(*statement, 1);
      if (!count) return std::unexpected(std::move(count.error()));
      auto list = optional_utf8_column(*statement, 2);
      if (!list) return std::unexpected(std::move(list.error()));

      const std::vector<json> members = parse_member_list(*list);
      ThreadMemberSummary summary;
      for (const json& member : members)
        if (auto name = member_display_name(member)) summary.names.push_back(std::move(*name));
      summary.member_count = member_count_of(*count, members.size());
      // Stores may hold a NULL id; it groups with the blank ones.
      threads.insert_or_assign(thread_key(*id), std::move(summary));
      return {};
    }();
    if (!read) return std::unexpected("Failed to read thread members: " + read.error().message);
  }
  return threads;
}

}  // namespace zarvo::messages
