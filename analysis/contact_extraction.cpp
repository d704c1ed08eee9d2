#include "analysis/contact_extraction.hpp"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

#include "analysis/content_search.hpp"
#include "messages/filter_sql.hpp"
#include "platform/text/utf8.hpp"
#include "stores/case_store.hpp"

namespace zarvo::analysis {

namespace {

namespace sqlite = stores::sqlite;

// The members that are texts and not blank, as they are, one per line.
std::string joined_texts(const json& payload, std::initializer_list<std::string_view> names) {
  std::string out;
  bool any = false;
  for (std::string_view name : names) {
    auto it = payload.find(name);
    if (it == payload.end() || !it->is_string()) continue;
    const auto& value = it->get_ref<const std::string&>();
    if (text::trim_unicode_whitespace(value).empty()) continue;
    if (any) out += '\n';
    out += value;
    any = true;
  }
  return out;
}

json payload_object(std::string_view stored) {
  auto payload = parse_stored_payload(stored);
  return payload && payload->is_object() ? std::move(*payload) : json::object();
}

// The part after the last at sign, without Unicode white space or ">" at its
// end; its start stays as written.
std::string sender_domain(std::string_view who) {
  const std::size_t at = who.rfind('@');
  std::string_view domain = at == std::string_view::npos ? who : who.substr(at + 1);
  while (true) {
    while (!domain.empty() && domain.back() == '>') domain.remove_suffix(1);
    const std::string_view trimmed = text::trim_unicode_whitespace(domain);
    const std::size_t end =
        trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() + trimmed.size() - domain.data());
    if (end == domain.size()) return std::string(domain);
    domain = domain.substr(0, end);
  }
}

std::string read_failure(std::string_view what, const sqlite::Error& error) {
  return fmt::format("{}: {}", what, error.message);
}

// Only the contacts found are kept, never the items.
template <class Read>
std::expected<ContactReport, std::string> scan_items(Read read) {
  ContactScanner scanner;
  auto read_all = read([&](const TextItem& item) { scanner.scan(item); });
  if (!read_all) {
    scanner.log_give_ups();
    return std::unexpected(std::move(read_all.error()));
  }
  return scanner.finish();
}

std::expected<void, std::string> report_rows(ContactJob& job, std::uint64_t done, std::uint64_t counted) {
  return report_contact_progress(job, kReadingPhase, done, std::max(counted, done));
}

// Every row read was scanned as it came, so the scan ends with the read.
std::expected<void, std::string> report_scan_end(ContactJob& job, std::uint64_t done) {
  return report_contact_progress(job, kScanningPhase, done, done);
}

}  // namespace

std::expected<sqlite::Connection, std::string> open_extraction_store(const std::string& path) {
  auto db = open_store_read_only(path);
  if (!db) return std::unexpected(fmt::format("Failed to open store: {}", db.error()));
  return std::move(*db);
}

std::uint64_t count_table_rows(sqlite::Connection& db, std::string_view table) {
  auto count = db.query_int64(fmt::format("SELECT COUNT(*) FROM {}", sqlite::quote_identifier(table)));
  return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

std::expected<std::uint64_t, std::string> read_email_store_items(const std::string& path, ContactJob& job,
                                                                 const ItemVisitor& visit) {
  constexpr std::string_view kFailure = "Failed to read email store";
  auto db = open_extraction_store(path);
  if (!db) return std::unexpected(std::move(db.error()));
  const std::uint64_t counted = count_table_rows(*db, "emails");
  if (auto reported = report_rows(job, 0, counted); !reported) return std::unexpected(std::move(reported.error()));
  auto statement = db->prepare("SELECT email_id, date_utc, payload FROM emails ORDER BY row_id");
  if (!statement) return std::unexpected(read_failure(kFailure, statement.error()));
  for (std::uint64_t done = 0;; ++done) {
    auto more = statement->step();
    if (!more) return std::unexpected(read_failure(kFailure, more.error()));
    if (!*more) {
      if (auto reported = report_scan_end(job, done); !reported) return std::unexpected(std::move(reported.error()));
      return done;
    }
    auto email_id = statement->text(0);
    auto date_utc = statement->text(1);
    auto payload_text = statement->text_view(2);
    for (const sqlite::Error* error : {email_id ? nullptr : &email_id.error(), date_utc ? nullptr : &date_utc.error(),
                                       payload_text ? nullptr : &payload_text.error()})
      if (error) return std::unexpected(read_failure(kFailure, *error));
    if (auto reported = report_rows(job, done, counted); !reported) return std::unexpected(std::move(reported.error()));
    const json payload = payload_object(*payload_text);
    TextItem item;
    item.id = std::move(*email_id);
    item.time = std::move(*date_utc);
    item.who = json_string_field(payload, "from");
    item.text = joined_texts(payload, {"subject", "content_text"});
    item.source = sender_domain(item.who);
    visit(item);
  }
}

std::expected<std::uint64_t, std::string> read_message_store_items(
    const std::string& path, const std::optional<messages::MessageListFilter>& filter, ContactJob& job,
    const ItemVisitor& visit) {
  constexpr std::string_view kFailure = "Failed to read message store";
  sqlite::Connection db;
  messages::MessageWhere where;
  if (filter) {
    auto opened = stores::open_case_store(path, "messages");
    if (!opened) return std::unexpected(std::move(opened.error()));
    db = std::move(*opened);
    auto compiled = messages::compile_message_list_filter(db, *filter);
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    where = std::move(*compiled);
  } else {
    auto opened = open_extraction_store(path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    db = std::move(*opened);
  }
  // Every value is bound as text.
  std::vector<sqlite::Value> values(where.values.begin(), where.values.end());

  std::uint64_t counted = 0;
  if (where.where.empty()) {
    counted = count_table_rows(db, "messages");
  } else {
    constexpr std::string_view kCountFailure = "Failed to count the filtered messages";
    auto count = db.prepare(fmt::format("SELECT COUNT(*) FROM messages{}", where.where));
    if (!count) return std::unexpected(read_failure(kCountFailure, count.error()));
    if (auto bound = count->bind_values(values); !bound)
      return std::unexpected(read_failure(kCountFailure, bound.error()));
    auto rows = count->single_int64();
    if (!rows) return std::unexpected(read_failure(kCountFailure, rows.error()));
    counted = *rows > 0 ? static_cast<std::uint64_t>(*rows) : 0;
  }
  if (auto reported = report_rows(job, 0, counted); !reported) return std::unexpected(std::move(reported.error()));

  auto statement = db.prepare(
      fmt::format("SELECT message_id, thread_id, author, sent, payload FROM messages{} ORDER BY row_id", where.where));
  if (!statement) return std::unexpected(read_failure(kFailure, statement.error()));
  if (auto bound = statement->bind_values(values); !bound)
    return std::unexpected(read_failure(kFailure, bound.error()));
  for (std::uint64_t done = 0;; ++done) {
    auto more = statement->step();
    if (!more) return std::unexpected(read_failure(kFailure, more.error()));
    if (!*more) {
      if (auto reported = report_scan_end(job, done); !reported) return std::unexpected(std::move(reported.error()));
      return done;
    }
    auto message_id = statement->text(0);
    // A message outside any thread may hold NULL there; it reads as ''.
    auto thread_id = statement->column_is_null(1) ? sqlite::Result<std::string>("") : statement->text(1);
    auto author = statement->text(2);
    auto sent = statement->text(3);
    auto payload_text = statement->text_view(4);
    for (const sqlite::Error* error : {message_id ? nullptr : &message_id.error(),
                                       thread_id ? nullptr : &thread_id.error(), author ? nullptr : &author.error(),
                                       sent ? nullptr : &sent.error(), payload_text ? nullptr : &payload_text.error()})
      if (error) return std::unexpected(read_failure(kFailure, *error));
    if (auto reported = report_rows(job, done, counted); !reported) return std::unexpected(std::move(reported.error()));
    const json payload = payload_object(*payload_text);
    TextItem item;
    item.id = std::move(*message_id);
    item.time = std::move(*sent);
    item.who = std::move(*author);
    item.thread = std::move(*thread_id);
    const std::string thread_name = json_string_field(payload, "thread_name");
    item.source = thread_name.empty() ? item.thread : thread_name;
    item.direction = json_string_field(payload, "direction");
    item.text = joined_texts(payload, {"body", "share_text", "share", "subject", "title", "text", "caption"});
    visit(item);
  }
}

std::expected<ContactReport, std::string> extract_email_store_contacts(const std::string& path, ContactJob& job) {
  return scan_items([&](const ItemVisitor& visit) { return read_email_store_items(path, job, visit); });
}

std::expected<ContactReport, std::string> extract_message_store_contacts(
    const std::string& path, const std::optional<messages::MessageListFilter>& filter, ContactJob& job) {
  return scan_items([&](const ItemVisitor& visit) { return read_message_store_items(path, filter, job, visit); });
}

}  // namespace zarvo::analysis
