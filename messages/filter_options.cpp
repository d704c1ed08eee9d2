#include "messages/filter_options.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "messages/json_lines.hpp"
#include "messages/message_page.hpp"
#include "messages/store_reading.hpp"
#include "messages/thread_members.hpp"
#include "platform/text/utf8.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;
using Options = std::expected<MessageFilterOptions, std::string>;

constexpr const char* kPoisoned = "Message store reader lock was poisoned";
constexpr const char* kAuthorsSql =
    "SELECT author, COUNT(*) AS count FROM messages WHERE author <> '' GROUP BY author ORDER BY count DESC, author ASC";

std::uint64_t stored_count(std::int64_t count) { return count < 0 ? 0 : static_cast<std::uint64_t>(count); }

void push_unique_name(std::vector<std::string>& names, std::string name) {
  for (const auto& known : names)
    if (text::ascii_equal_ignoring_case(known, name)) return;
  names.push_back(std::move(name));
}

// The author menu's order: the most written first, then by name.
bool more_written(const AuthorFilterOption& a, const AuthorFilterOption& b) {
  return a.count != b.count ? a.count > b.count : a.author < b.author;
}

// One entry per author as the author filter tells authors apart (trimmed,
// A-Z folded): a message counts once, for the author who wrote it, whichever
// spelling of the author it carries. An entry shows the first of its
// spellings given; `spellings` come most written first.
std::vector<AuthorFilterOption> merged_authors(const std::vector<AuthorFilterOption>& spellings) {
  std::vector<AuthorFilterOption> authors;
  std::unordered_map<std::string, std::size_t> positions;
  for (const auto& spelling : spellings) {
    const std::string_view trimmed = text::trim_unicode_whitespace(spelling.author);
    if (trimmed.empty()) continue;
    auto [it, first] = positions.try_emplace(text::ascii_lower(trimmed), authors.size());
    if (first) authors.push_back({std::string(trimmed), 0});
    authors[it->second].count += spelling.count;
  }
  std::stable_sort(authors.begin(), authors.end(), more_written);
  return authors;
}

// The authors who wrote messages, the most prolific first.
std::expected<std::vector<AuthorFilterOption>, std::string> read_author_list(Connection& db,
                                                                             const std::string& prepare_failure,
                                                                             const std::string& read_failure) {
  auto statement = db.prepare(kAuthorsSql);
  if (!statement) return std::unexpected(prepare_failure + statement.error().message);
  std::vector<AuthorFilterOption> spellings;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(read_failure + row.error().message);
    if (!*row) break;
    auto author = utf8_column(*statement, 0);
    if (!author) return std::unexpected(read_failure + author.error().message);
    auto count = statement->integer(1);
    if (!count) return std::unexpected(read_failure + count.error().message);
    spellings.push_back({std::move(*author), stored_count(*count)});
  }
  return merged_authors(spellings);
}

// The threads a statement lists as rows of (id, message count, ...), in its
// order; `label` names each from its row and its id.
template <class Label>
std::expected<std::vector<ThreadFilterOption>, std::string> read_thread_counts(Connection& db, const char* sql,
                                                                               const std::string& prepare_failure,
                                                                               const std::string& read_failure,
                                                                               Label label) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(prepare_failure + statement.error().message);
  std::vector<ThreadFilterOption> threads;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(read_failure + row.error().message);
    if (!*row) break;
    auto thread_id = optional_utf8_column(*statement, 0);
    if (!thread_id) return std::unexpected(read_failure + thread_id.error().message);
    auto count = statement->integer(1);
    if (!count) return std::unexpected(read_failure + count.error().message);
    threads.push_back({thread_key(*thread_id), label(*statement, *thread_id), stored_count(*count), {}, std::nullopt});
  }
  return threads;
}

// What the full options know of each thread while the store is read.
class ThreadIndex {
 public:
  explicit ThreadIndex(std::vector<ThreadFilterOption>& threads) : threads_(threads), taken_(threads.size()) {
    // Two threads can share a key (a NULL and a blank id); the later one
    // takes what comes for that key.
    for (std::size_t i = 0; i < threads.size(); ++i) positions_.insert_or_assign(threads[i].id, i);
  }

  // The position of the thread with this key, or nothing.
  std::optional<std::size_t> find(const std::string& key) const {
    auto it = positions_.find(key);
    if (it == positions_.end()) return std::nullopt;
    return it->second;
  }

  void add_participant(std::size_t position, const std::string& name) {
    if (taken_[position].insert(text::ascii_lower(name)).second) threads_[position].participants.push_back(name);
  }

 private:
  std::vector<ThreadFilterOption>& threads_;
  std::unordered_map<std::string, std::size_t> positions_;
  std::vector<std::unordered_set<std::string>> taken_;  // A-Z folded participants of each thread
};

// Labels and participants from one pass over the messages.
std::expected<void, std::string> scan_messages(Connection& db, std::vector<ThreadFilterOption>& threads,
                                               ThreadIndex& index) {
  const std::string failure = "Failed to read SQLite thread participant row: ";
  auto statement = db.prepare("SELECT thread_id, payload FROM messages ORDER BY row_id ASC");
  if (!statement)
    return std::unexpected("Failed to prepare SQLite thread participants query: " + statement.error().message);
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(failure + row.error().message);
    if (!*row) break;
    auto thread_id = optional_utf8_column(*statement, 0);
    if (!thread_id) return std::unexpected(failure + thread_id.error().message);
    auto payload = utf8_column(*statement, 1);
    if (!payload) return std::unexpected(failure + payload.error().message);

    const auto position = index.find(thread_key(*thread_id));
    if (!position) continue;
    const auto message = parse_json(*payload);
    if (!message) continue;
    ThreadFilterOption& thread = threads[*position];
    if (text::trim_unicode_whitespace(thread.label).empty() || thread.label == thread.id)
      if (auto name = trimmed_text_member(*message, "thread_name")) thread.label = std::move(*name);
    for (const std::string& name : payload_participant_names(*message)) index.add_participant(*position, name);
  }
  return {};
}

}  // namespace

std::vector<std::string> payload_participant_names(const json& payload) {
  std::vector<std::string> names;
  if (!payload.is_object()) return names;
  auto add = [&](const json& value) {
    if (!value.is_string()) return;
    const std::string_view trimmed = text::trim_unicode_whitespace(value.get_ref<const std::string&>());
    if (!trimmed.empty()) push_unique_name(names, std::string(trimmed));
  };
  if (auto participants = payload.find("participants"); participants != payload.end() && participants->is_array())
    for (const json& participant : *participants) add(participant);
  if (auto author = payload.find("author"); author != payload.end()) add(*author);
  return names;
}

std::expected<std::string, std::string> filter_options_text(const MessageFilterOptions& options, const char* what) {
  ordered_json threads = ordered_json::array();
  for (const auto& t : options.threads) {
    ordered_json thread = {{"id", t.id}, {"label", t.label}, {"count", t.count}, {"participants", t.participants}};
    if (t.member_count) thread["member_count"] = *t.member_count;
    threads.push_back(std::move(thread));
  }
  ordered_json authors = ordered_json::array();
  for (const auto& a : options.authors) authors.push_back({{"author", a.author}, {"count", a.count}});
  const ordered_json reply = {{"ok", true}, {"threads", std::move(threads)}, {"authors", std::move(authors)}};
  try {
    return reply.dump(-1, ' ', false, ordered_json::error_handler_t::strict);
  } catch (const ordered_json::exception& e) {
    return std::unexpected(std::string("Failed to serialize ") + what + ": " + e.what());
  }
}

Options read_sqlite_filter_options(const std::string& path) {
  auto db = open_keyed_message_store(path, kPoisoned);
  if (!db) return std::unexpected(std::move(db.error()));

  MessageFilterOptions options;
  auto threads = read_thread_counts(
      *db, "SELECT thread_id, COUNT(*) AS count FROM messages GROUP BY thread_id ORDER BY count DESC, thread_id ASC",
      "Failed to prepare SQLite thread options query: ", "Failed to read SQLite thread option: ",
      [](auto&, const std::optional<std::string>& id) { return std::string(id.value_or("")); });
  if (!threads) return std::unexpected(std::move(threads.error()));
  options.threads = std::move(*threads);
  ThreadIndex index(options.threads);

  auto members = read_all_thread_members(*db);
  if (!members) return std::unexpected(std::move(members.error()));
  for (const auto& [key, summary] : *members) {
    const auto position = index.find(key);
    if (!position) continue;
    options.threads[*position].member_count = stored_count(summary.member_count);
    for (const std::string& name : summary.names) index.add_participant(*position, name);
  }

  auto authors =
      read_author_list(*db, "Failed to prepare SQLite author options query: ", "Failed to read SQLite author option: ");
  if (!authors) return std::unexpected(std::move(authors.error()));
  options.authors = std::move(*authors);

  if (!options.threads.empty())
    if (auto scanned = scan_messages(*db, options.threads, index); !scanned)
      return std::unexpected(std::move(scanned.error()));
  return options;
}

Options read_sqlite_filter_list(const std::string& path) {
  auto db = open_keyed_message_store(path, kPoisoned);
  if (!db) return std::unexpected(std::move(db.error()));

  MessageFilterOptions options;
  auto threads = read_thread_counts(
      *db,
      "SELECT thread_id, COUNT(*) AS count, MAX(CASE WHEN json_valid(payload) THEN json_extract(payload, "
      "'$.thread_name') END) FROM messages GROUP BY thread_id ORDER BY count DESC, thread_id ASC",
      "Failed to prepare SQLite thread list query: ", "Failed to read SQLite thread list row: ",
      [](auto& statement, const std::optional<std::string>& id) {
        // A name that is a number or not readable text is no name.
        auto name = utf8_column(statement, 2);
        const std::string_view trimmed = name ? text::trim_unicode_whitespace(*name) : std::string_view();
        return trimmed.empty() ? id.value_or("") : std::string(trimmed);
      });
  if (!threads) return std::unexpected(std::move(threads.error()));
  options.threads = std::move(*threads);

  auto authors =
      read_author_list(*db, "Failed to prepare SQLite author list query: ", "Failed to read SQLite author list row: ");
  if (!authors) return std::unexpected(std::move(authors.error()));
  options.authors = std::move(*authors);
  return options;
}

Options read_jsonl_filter_options(const std::string& path) {
  auto store = open_json_lines_file(path);
  if (!store) return std::unexpected("Failed to open message store: " + store.error());

  MessageFilterOptions options;
  std::unordered_map<std::string, std::size_t> thread_positions;
  std::unordered_map<std::string, std::uint64_t> author_counts;
  LineReader reader(store->get());
  for (;;) {
    auto line = reader.next();
    if (!line) break;
    if (!*line) return std::unexpected("Failed to read message store: " + line->error());
    const auto message = parse_json(**line);
    if (!message) continue;
    const std::string key = trimmed_text_member(*message, "thread_id").value_or("unthreaded");
    auto [it, first] = thread_positions.try_emplace(key, options.threads.size());
    if (first) {
      // A thread's first line names it; later ones never rename it.
      std::string label = trimmed_text_member(*message, "thread_name").value_or(key);
      options.threads.push_back({key, std::move(label), 0, {}, std::nullopt});
    }
    ThreadFilterOption& thread = options.threads[it->second];
    ++thread.count;
    for (std::string& name : payload_participant_names(*message))
      push_unique_name(thread.participants, std::move(name));
    if (auto author = trimmed_text_member(*message, "author")) ++author_counts[*author];
  }

  std::stable_sort(options.threads.begin(), options.threads.end(), [](const auto& a, const auto& b) {
    return a.count != b.count ? a.count > b.count : a.label < b.label;
  });
  std::vector<AuthorFilterOption> spellings;
  for (auto& [author, count] : author_counts) spellings.push_back({author, count});
  std::sort(spellings.begin(), spellings.end(), more_written);
  options.authors = merged_authors(spellings);
  return options;
}

std::expected<std::string, std::string> message_filter_options_json(const std::string& path) {
  auto options = is_sqlite_store_path(path) ? read_sqlite_filter_options(path) : read_jsonl_filter_options(path);
  if (!options) return std::unexpected(std::move(options.error()));
  return filter_options_text(*options, "message filter options");
}

std::expected<std::string, std::string> message_filter_list_json(const std::string& path) {
  auto options = is_sqlite_store_path(path) ? read_sqlite_filter_list(path) : read_jsonl_filter_options(path);
  if (!options) return std::unexpected(std::move(options.error()));
  return filter_options_text(*options, "message filter list");
}

}  // namespace zarvo::messages
