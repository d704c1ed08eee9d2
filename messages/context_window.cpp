#include "messages/context_window.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "messages/filter_sql.hpp"
#include "messages/json_lines.hpp"
#include "messages/list_payload.hpp"
#include "messages/message_page.hpp"
#include "messages/store_reading.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;

struct WindowMessage {
  std::uint64_t store_index;
  std::string text;
};

std::string not_found_reply() { return R"({"ok":false,"messages":[],"targetIndex":null})"; }

std::string listed(const std::vector<WindowMessage>& window) {
  std::string out;
  for (const auto& m : window) {
    if (!out.empty()) out += ',';
    append_list_entry(out, slim_message_for_list(m.text, m.store_index));
  }
  return out;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::expected<std::string, std::string> sqlite_context_window(const ContextRequest& r, std::uint64_t before,
                                                              std::uint64_t after) {
  auto db = open_keyed_message_store(r.path, "Message store preparation lock failed");
  if (!db) return std::unexpected(std::move(db.error()));
  auto target = find_message_target(*db, r.identity);
  if (!target) return std::unexpected(std::move(target.error()));

  const std::string_view given_thread = text::trim_unicode_whitespace(r.identity.thread_id);
  const std::string thread = given_thread.empty() ? target->thread_id : std::string(given_thread);
  const std::int64_t low = saturating_add(target->row_id, -static_cast<std::int64_t>(before));
  const std::int64_t high = saturating_add(target->row_id, static_cast<std::int64_t>(after));

  auto statement = db->prepare(fmt::format(
      "SELECT row_id, payload FROM messages WHERE row_id BETWEEN ? AND ? AND (? = '' OR {} = ?) ORDER BY row_id",
      stored_text("thread_id", thread)));
  if (!statement) return std::unexpected("Failed to prepare SQLite context query: " + statement.error().message);
  if (auto bound = statement->bind_all({low, high, thread, thread}); !bound)
    return std::unexpected("Failed to query SQLite context: " + bound.error().message);
  std::vector<WindowMessage> window;
  std::vector<std::int64_t> row_ids;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected("Failed to read SQLite context: " + row.error().message);
    if (!*row) break;
    auto row_id = statement->integer(0);
    if (!row_id) return std::unexpected("Failed to read SQLite context: " + row_id.error().message);
    auto payload = statement->text(1);
    if (!payload) return std::unexpected("Failed to read SQLite context: " + payload.error().message);
    row_ids.push_back(*row_id);
    window.push_back({static_cast<std::uint64_t>(*row_id), std::move(*payload)});
  }
  if (r.reverse) {
    std::reverse(window.begin(), window.end());
    std::reverse(row_ids.begin(), row_ids.end());
  }
  // A thread given other than the target's leaves the target out.
  const auto at = std::find(row_ids.begin(), row_ids.end(), target->row_id);
  const std::size_t target_index = at == row_ids.end() ? 0 : static_cast<std::size_t>(at - row_ids.begin());
  return fmt::format(R"({{"ok":true,"targetIndex":{},"messages":[{}]}})", target_index, listed(window));
}

std::expected<std::string, std::string> json_lines_context_window(const ContextRequest& r, std::uint64_t before,
                                                                  std::uint64_t after) {
  auto fd = open_json_lines_file(r.path);
  if (!fd) return std::unexpected("Failed to open message store: " + fd.error());
  const MessageIdentity& who = r.identity;
  const std::string_view id = text::trim_unicode_whitespace(who.id);
  const std::string_view thread = text::trim_unicode_whitespace(who.thread_id);
  const bool by_id = text::trim_unicode_whitespace(who.sent).empty();

  LineReader lines(fd->get());
  std::deque<WindowMessage> ahead;  // at most `before`, oldest dropped
  std::optional<WindowMessage> target;
  std::vector<WindowMessage> behind;
  for (std::uint64_t number = 0;; ++number) {
    auto line = lines.next();
    if (!line) break;
    if (!*line) return std::unexpected("Failed to read message store: " + line->error());
    const auto fields = read_message_fields(**line);
    if (!fields) continue;
    if (!thread.empty() && !text::ascii_equal_ignoring_case(fields->thread_id, thread))
      continue;
    if (target) {
      if (behind.size() >= after) break;
      behind.push_back({number, std::string(**line)});
    } else if (fields_match_identity(*fields, who.sent, who.author, who.body, who.thread_id) ||
               (by_id && fields->id == id)) {
      target = WindowMessage{number, std::string(**line)};
    } else if (before > 0) {
      if (ahead.size() == before) ahead.pop_front();
      ahead.push_back({number, std::string(**line)});
    }
  }
  if (!target) return not_found_reply();

  const std::uint64_t store_index = target->store_index;
  std::vector<WindowMessage> window(std::make_move_iterator(ahead.begin()), std::make_move_iterator(ahead.end()));
  std::size_t target_index = window.size();
  window.push_back(std::move(*target));
  window.insert(window.end(), std::make_move_iterator(behind.begin()), std::make_move_iterator(behind.end()));
  if (r.reverse) {
    std::reverse(window.begin(), window.end());
    target_index = window.size() - 1 - target_index;
  }
  return fmt::format(R"({{"ok":true,"targetIndex":{},"storeIndex":{},"messages":[{}]}})", target_index, store_index,
                     listed(window));
}

}  // namespace

std::expected<std::string, std::string> read_context_window(const ContextRequest& request) {
  if (text::trim_unicode_whitespace(request.identity.id).empty()) return not_found_reply();
  const std::uint64_t before = std::min(request.before.value_or(kDefaultContextMessages), kMaxContextMessages);
  const std::uint64_t after = std::min(request.after.value_or(kDefaultContextMessages), kMaxContextMessages);
  return is_sqlite_store_path(request.path) ? sqlite_context_window(request, before, after)
                                            : json_lines_context_window(request, before, after);
}

}  // namespace zarvo::messages
