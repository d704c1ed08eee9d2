#include "messages/context_window.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "messages/filter_sql.hpp"
#include "messages/json_lines.hpp"
#include "messages/list_payload.hpp"
#include "messages/message_page.hpp"
#include "messages/page_anchors.hpp"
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

// The target's place in the reader's order, and the thread of the window.
struct WindowPlace {
  std::string thread;  // empty: every thread
  std::string sent_sort;
  std::int64_t row_id = 0;
};

// Appends up to `limit` messages of one run of the window's thread to `out`,
// nearest to the place first: those ahead of it (`ahead`), or those at or
// behind it. `seek` false takes the run from its end nearest the place.
std::expected<void, std::string> read_run_side(Connection& db, const WindowPlace& place, bool dated, bool ahead,
                                               bool seek, std::uint64_t limit, std::vector<WindowMessage>& out) {
  if (limit == 0) return {};
  std::vector<std::string> clauses{run_clause(dated),
                                   fmt::format("? = '' OR {} = ?", stored_text("thread_id", place.thread))};
  if (seek) clauses.push_back(ahead ? "(sent_sort, row_id) < (?, ?)" : "(sent_sort, row_id) >= (?, ?)");
  auto statement = db.prepare(fmt::format("SELECT row_id, payload FROM messages{} ORDER BY {} LIMIT ?",
                                          with_clauses("", clauses), run_order(ahead)));
  if (!statement) return std::unexpected("Failed to prepare SQLite context query: " + statement.error().message);
  std::vector<stores::sqlite::Value> values{std::string_view(place.thread), std::string_view(place.thread)};
  if (seek) values.insert(values.end(), {std::string_view(place.sent_sort), place.row_id});
  values.emplace_back(static_cast<std::int64_t>(limit));
  if (auto bound = statement->bind_values(values); !bound)
    return std::unexpected("Failed to query SQLite context: " + bound.error().message);
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected("Failed to read SQLite context: " + row.error().message);
    if (!*row) return {};
    auto row_id = statement->integer(0);
    if (!row_id) return std::unexpected("Failed to read SQLite context: " + row_id.error().message);
    auto payload = statement->text(1);
    if (!payload) return std::unexpected("Failed to read SQLite context: " + payload.error().message);
    out.push_back({static_cast<std::uint64_t>(*row_id), std::move(*payload)});
  }
}

// The thread's messages around the target in the reader's order (dated by
// key and row id, then undated), so that a store whose rows are not in time
// order still shows a conversation as it ran.
std::expected<std::string, std::string> sqlite_context_window(const ContextRequest& r, std::uint64_t before,
                                                              std::uint64_t after) {
  auto db = open_keyed_message_store(r.path, "Message store preparation lock failed");
  if (!db) return std::unexpected(std::move(db.error()));
  auto target = find_message_target(*db, r.identity);
  if (!target) return std::unexpected(std::move(target.error()));
  auto key = message_sort_key(*db, target->row_id);
  if (!key) return std::unexpected("Failed to read SQLite context: " + key.error().message);

  const std::string_view given_thread = text::trim_unicode_whitespace(r.identity.thread_id);
  const WindowPlace place{given_thread.empty() ? target->thread_id : std::string(given_thread), std::move(*key),
                          target->row_id};
  const bool dated = is_dated_sort_key(place.sent_sort);

  // Ahead of the target, nearest first: its own run, then (for an undated
  // target) the dated run before it.
  std::vector<WindowMessage> ahead;
  if (auto read = read_run_side(*db, place, dated, true, true, before, ahead); !read)
    return std::unexpected(read.error());
  if (!dated)
    if (auto read = read_run_side(*db, place, true, true, false, before - ahead.size(), ahead); !read)
      return std::unexpected(read.error());
  // The target, when it is of the thread shown, and the messages behind it.
  std::vector<WindowMessage> behind;
  if (auto read = read_run_side(*db, place, dated, false, true, after + 1, behind); !read)
    return std::unexpected(read.error());
  const bool shown = !behind.empty() && behind.front().store_index == static_cast<std::uint64_t>(target->row_id);
  const std::uint64_t wanted = after + (shown ? 1 : 0);
  if (dated && behind.size() < wanted)
    if (auto read = read_run_side(*db, place, false, false, false, wanted - behind.size(), behind); !read)
      return std::unexpected(read.error());
  if (behind.size() > wanted) behind.resize(wanted);

  std::vector<WindowMessage> window(std::make_move_iterator(ahead.rbegin()), std::make_move_iterator(ahead.rend()));
  // A thread given other than the target's leaves the target out.
  std::size_t target_index = shown ? window.size() : 0;
  window.insert(window.end(), std::make_move_iterator(behind.begin()), std::make_move_iterator(behind.end()));
  if (r.reverse) {
    std::reverse(window.begin(), window.end());
    if (shown) target_index = window.size() - 1 - target_index;
  }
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
    if (!thread.empty() && !text::ascii_equal_ignoring_case(fields->thread_id, thread)) continue;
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
