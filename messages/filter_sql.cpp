#include "messages/filter_sql.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "messages/call_event.hpp"
#include "messages/text_index.hpp"
#include "platform/text/utf8.hpp"
#include "stores/message_migrations.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;

constexpr const char* kCallCondition =
    "(artifact_type = 'call' OR source_section = 'Calls' OR zarvo_meta_call_event(payload))";

std::string message_condition() {
  return fmt::format("(artifact_type IN ('message', 'reported_message', 'disappearing_message') AND NOT {})",
                     kCallCondition);
}

std::string placeholders(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += i ? ", ?" : "?";
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

void included_categories_clause(const std::vector<std::string>& included, SqlClauses& out) {
  if (included.empty()) return;
  std::vector<std::string> conditions;
  for (const std::string& element : included) {
    if (element == "Calls") {
      conditions.emplace_back(kCallCondition);
    } else if (element == "Messages") {
      conditions.push_back(message_condition());
    } else if (element == "__none__") {
      conditions.emplace_back("0 = 1");
    } else {
      conditions.push_back(stored_text("source_section", element) + " = ?");
      out.values.push_back(element);
    }
  }
  out.clauses.push_back("(" + join(conditions, " OR ") + ")");
}

void excluded_sections_clauses(const std::vector<std::string>& excluded, SqlClauses& out) {
  bool messages = false;
  std::vector<std::string> sections;
  for (const std::string& element : excluded) {
    if (element == "Calls") {
      out.clauses.push_back(std::string("NOT ") + kCallCondition);
    } else if (element == "__messages__") {
      messages = true;
    } else {
      sections.push_back(element);
    }
  }
  if (!sections.empty()) {
    // The sections joined hold U+FFFD when one of them does.
    out.clauses.push_back(stored_text("source_section", join(sections, ",")) + " NOT IN (" +
                          placeholders(sections.size()) + ")");
    out.values.insert(out.values.end(), sections.begin(), sections.end());
  }
  if (messages)
    out.clauses.push_back(fmt::format(
        "(artifact_type NOT IN ('message', 'reported_message', 'disappearing_message') OR {})", kCallCondition));
}

}  // namespace

sync::PoisonableMutex& message_store_prep_lock(const std::string& path) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<sync::PoisonableMutex>, std::less<>> locks;
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) key = path;
  const std::lock_guard held(guard);
  auto& lock = locks[key];
  if (!lock) lock = std::make_unique<sync::PoisonableMutex>();
  return *lock;
}

sync::PoisonableMutex& message_store_prep_lock(Connection& db) {
  const char* file = sqlite3_db_filename(db.handle(), "main");
  return message_store_prep_lock(std::string(file ? file : ""));
}

std::expected<void, std::string> prepare_message_store(Connection& db, bool search, stores::MigrationWatch* watch) {
  const auto stopped = [watch] { return watch && watch->stop_requested(); };
  const auto stopped_text = [] { return std::unexpected(std::string(stores::kPreparationStoppedText)); };
  // Another command may be preparing this store: a watched wait can be called off.
  auto& lock = message_store_prep_lock(db);
  auto guard = watch ? lock.lock_while([&] { return !stopped(); }, std::chrono::milliseconds(50)) : lock.lock();
  if (!guard) {
    if (stopped()) return stopped_text();
    return std::unexpected("Message store preparation lock failed");
  }
  std::optional<stores::sqlite::InterruptWhen> interrupt;
  if (watch) interrupt.emplace(db, stopped);
  using Step = std::function<std::expected<void, std::string>()>;
  const Step steps[] = {
      [&] { return stores::migrate_message_chronology(db, watch); },
      [&] { return stores::migrate_message_direction(db, watch); },
      [&] { return stores::migrate_message_content_missing(db, watch); },
      [&] { return search ? ensure_message_text_index(db, watch) : std::expected<void, std::string>(); },
  };
  for (const Step& step : steps) {
    if (stopped()) return stopped_text();
    // A statement cut short by the stop fails with SQLite's own text.
    if (auto done = step(); !done) {
      if (stopped()) return stopped_text();
      return done;
    }
  }
  return {};
}

std::string SqlClauses::where_text() const {
  return clauses.empty() ? std::string() : " WHERE " + join(clauses, " AND ");
}

std::string stored_text(std::string_view column, std::string_view given) {
  if (given.find(text::kReplacementCharacter) == std::string_view::npos) return std::string(column);
  return fmt::format("zarvo_utf8_lossy({})", column);
}

void app_filter_clause(std::string_view app, SqlClauses& out) {
  if (app.empty()) return;
  const std::string folded = text::ascii_lower(app);
  if (folded == "messages" || folded == "apple messages") {
    out.clauses.emplace_back("lower(app) IN (?, ?)");
    out.values.insert(out.values.end(), {"messages", "apple messages"});
    return;
  }
  out.clauses.push_back(stored_text("app", app) + " = ?");
  out.values.emplace_back(app);
}

void author_filter_clause(std::string_view author, SqlClauses& out) {
  std::string_view text = text::trim_unicode_whitespace(author);
  // "party:" asks for every message that involves someone: written by them or
  // naming them anywhere in the message. A bare name is an author of the
  // author menu, which counts what each author wrote, so it selects just that:
  // a payload names every participant of its thread, and matching it would
  // list everyone's messages under each of them.
  const bool party = text.starts_with("party:");
  if (party) text = text::trim_unicode_whitespace(text.substr(6));
  if (text.empty()) return;
  const std::string needle = text::ascii_lower(text);
  const std::string author_column = stored_text("author", needle), payload = stored_text("payload", needle);
  out.values.push_back(needle);
  if (!party) {
    // The menu merges spellings that differ in surrounding white space.
    out.clauses.push_back(fmt::format("lower(trim({}, char(32, 9, 10, 11, 12, 13, 160))) = ?", author_column));
    return;
  }
  out.values.push_back("%" + needle + "%");
  if (auto digits = phone_digits_variant(needle)) {
    out.values.push_back("%" + *digits + "%");
    out.clauses.push_back(
        fmt::format("(lower({0}) = ? OR lower({1}) LIKE ? OR lower({1}) LIKE ?)", author_column, payload));
  } else {
    out.clauses.push_back(fmt::format("(lower({}) = ? OR lower({}) LIKE ?)", author_column, payload));
  }
}

void message_date_range_clauses(std::string_view from_date, std::string_view to_date, SqlClauses& out) {
  if (!from_date.empty()) {
    out.clauses.emplace_back(from_date.size() > 10 ? "sent_sort >= ?" : "sent_date >= ?");
    out.values.emplace_back(from_date);
  }
  if (!to_date.empty()) {
    out.clauses.emplace_back(to_date.size() > 10 ? "(sent_sort NOT IN ('', '!') AND sent_sort <= ?)"
                                                 : "(sent_sort NOT IN ('', '!') AND sent_date <= ?)");
    out.values.emplace_back(to_date);
  }
}

std::expected<void, std::string> direction_filter_clause(Connection& db, std::string_view direction,
                                                         const IdentityTokens& targets, SqlClauses& out) {
  // The direction goes into the SQL text, so only these two words ever do.
  const bool outgoing = direction == "outgoing";
  if (!outgoing && direction != "incoming") return {};
  const char* requested = outgoing ? "direction = 'outgoing'" : "direction = 'incoming'";
  const char* other = outgoing ? "direction = 'incoming'" : "direction = 'outgoing'";

  auto statement = db.prepare("SELECT DISTINCT author FROM messages");
  if (!statement) return std::unexpected("Failed to prepare author query: " + statement.error().message);
  std::vector<std::string> own_authors;
  for (bool first = true;; first = false) {
    auto row = statement->step();
    if (!row)
      return std::unexpected((first ? "Failed to read store authors: " : "Failed to read store author: ") +
                             row.error().message);
    if (!*row) break;
    // A NULL author is no author: read as empty, it never carries a token.
    if (statement->column_is_null(0)) continue;
    auto author = statement->text(0);
    if (!author) return std::unexpected("Failed to read store author: " + author.error().message);
    // Bound back as stored; the tokens are compared with what the menus show.
    if (author_matches_direction(text::utf8_lossy(*author), "outgoing", targets))
      own_authors.push_back(std::move(*author));
  }

  if (!own_authors.empty()) {
    out.clauses.push_back(
        fmt::format("({} OR (direction NOT IN ('incoming', 'outgoing', 'unrecorded') AND author {} ({})))", requested,
                    outgoing ? "IN" : "NOT IN", placeholders(own_authors.size())));
    out.values.insert(out.values.end(), own_authors.begin(), own_authors.end());
  } else if (outgoing) {
    out.clauses.emplace_back(requested);
  } else {
    out.clauses.push_back(fmt::format("({} OR (NOT {} AND direction <> 'unrecorded'))", requested, other));
  }
  return {};
}

std::expected<MessageWhere, std::string> compile_message_list_filter(Connection& db, const MessageListFilter& filter) {
  return build_message_where(db, normalise_message_filter(filter));
}

std::expected<MessageWhere, std::string> build_message_where(Connection& db, const NormalisedMessageFilter& filter) {
  const bool search = !filter.search.empty();
  if (auto prepared = prepare_message_store(db, search); !prepared) return std::unexpected(std::move(prepared.error()));
  if (auto registered = register_meta_call_event(db); !registered)
    return std::unexpected(std::move(registered.error()));

  SqlClauses sql;
  if (search) {
    if (auto registered = register_message_text_functions(db); !registered)
      return std::unexpected(std::move(registered.error()));
    sql.clauses.emplace_back(
        "row_id IN (SELECT row_id FROM zarvo_message_text "
        "WHERE zarvo_message_text_matches(body, share_text, kind, present, ?))");
    sql.values.push_back(filter.search);
  }
  app_filter_clause(filter.app, sql);
  if (!filter.thread_id.empty()) {
    sql.clauses.push_back(stored_text("thread_id", filter.thread_id) + " = ?");
    sql.values.push_back(filter.thread_id);
  }
  author_filter_clause(filter.author, sql);
  message_date_range_clauses(filter.from_date, filter.to_date, sql);
  included_categories_clause(filter.included_categories, sql);
  excluded_sections_clauses(filter.excluded_sections, sql);
  if (auto direction = direction_filter_clause(db, filter.direction, filter.target_tokens, sql); !direction)
    return std::unexpected(std::move(direction.error()));
  if (filter.hide_content_missing) sql.clauses.emplace_back("+content_missing = 0");

  // Long section lists could ask for more values than one statement takes;
  // saying so is clearer than the statement's own refusal.
  const int limit = sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  if (sql.values.size() > static_cast<std::size_t>(limit))
    return std::unexpected(
        fmt::format("The message filter needs {} values, more than the {} that one query of this store can take",
                    sql.values.size(), limit));
  return MessageWhere{sql.where_text(), std::move(sql.values)};
}

}  // namespace zarvo::messages
