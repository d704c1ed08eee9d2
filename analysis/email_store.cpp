#include "analysis/email_store.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "analysis/like_pattern.hpp"
#include "platform/json/json.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "stores/case_store.hpp"

namespace zarvo::analysis {

namespace {

namespace sqlite = stores::sqlite;
using messages::SqlClauses;

constexpr const char* kPoisoned = "Email store reader lock was poisoned";
constexpr const char* kOrderNewestFirst = "CASE WHEN date_utc = '' THEN 1 ELSE 0 END ASC, date_utc DESC, row_id DESC";
constexpr const char* kOrderOldestFirst = "CASE WHEN date_utc = '' THEN 1 ELSE 0 END ASC, date_utc ASC, row_id ASC";

std::string trimmed_unicode_lower(std::string_view text) {
  return text::unicode_lower(text::trim_unicode_whitespace(text));
}

// Every value is bound as text, the page's numbers as their decimal digits.
sqlite::Result<> bind_texts(sqlite::Statement& statement, const std::vector<std::string>& values) {
  std::vector<sqlite::Value> bound(values.begin(), values.end());
  return statement.bind_values(bound);
}

std::expected<std::int64_t, std::string> count_emails(sqlite::Connection& db, const SqlClauses& filter) {
  auto failed = [](const sqlite::Error& error) {
    return std::unexpected(fmt::format("Failed to count SQLite email records: {}", error.message));
  };
  auto statement = db.prepare("SELECT COUNT(*) FROM emails" + filter.where_text());
  if (!statement) return failed(statement.error());
  if (auto bound = bind_texts(*statement, filter.values); !bound) return failed(bound.error());
  auto total = statement->single_int64();
  if (!total) return failed(total.error());
  return *total;
}

void append_record(std::string& records, std::string_view payload) {
  if (!records.empty()) records += ',';
  if (json::accept(payload))
    records += payload;
  else
    records += json_text(json(std::string(payload)));
}

}  // namespace

void email_text_date_clauses(const EmailTextFilter& filter, SqlClauses& out) {
  const std::string search = text::ascii_lower(text::trim_unicode_whitespace(filter.search));
  const std::string_view from_date = text::trim_unicode_whitespace(filter.from_date);
  const std::string_view to_date = text::trim_unicode_whitespace(filter.to_date);
  if (!search.empty()) {
    out.clauses.emplace_back("lower(payload) LIKE ?");
    out.values.push_back("%" + search + "%");
  }
  if (!from_date.empty()) {
    out.clauses.emplace_back("date_utc >= ?");
    out.values.emplace_back(from_date);
  }
  if (!to_date.empty()) {
    out.clauses.emplace_back("(date_utc <> '' AND date_utc <= ?)");
    out.values.emplace_back(to_date);
  }
}

void email_subject_direction_clauses(const std::vector<std::string>& exclude, std::string_view direction,
                                     const std::vector<std::string>& owners, SqlClauses& out) {
  for (const auto& entry : exclude) {
    const std::string term = trimmed_unicode_lower(entry);
    if (term.empty()) continue;
    out.clauses.emplace_back("subject NOT LIKE ? ESCAPE '\\'");
    out.values.push_back(like_contains_pattern(term));
  }
  const std::string wanted = trimmed_unicode_lower(direction);
  if (wanted != "outgoing" && wanted != "incoming") return;
  std::string inner;
  std::vector<std::string> patterns;
  for (const auto& owner : owners) {
    const std::string address = trimmed_unicode_lower(owner);
    if (address.find('@') == std::string::npos) continue;
    if (!inner.empty()) inner += " OR ";
    inner += "from_addr LIKE ? ESCAPE '\\'";
    patterns.push_back(like_contains_pattern(address));
  }
  if (patterns.empty()) return;
  out.clauses.push_back((wanted == "outgoing" ? "(" : "NOT (") + inner + ")");
  out.values.insert(out.values.end(), patterns.begin(), patterns.end());
}

std::expected<std::string, std::string> read_email_store_page(sync::PoisonableMutex& lock,
                                                              const EmailPageRequest& request) {
  auto guard = lock.lock();
  if (!guard) return std::unexpected(kPoisoned);
  const std::uint64_t page_size = std::min(request.limit, kMaxEmailPageRecords);
  auto db = stores::open_case_store(request.path, "emails");
  if (!db) return std::unexpected(std::move(db.error()));

  SqlClauses filter;
  if (request.ids) {
    if (request.ids->empty()) {
      filter.clauses.emplace_back("0");
    } else {
      std::string places;
      for (std::size_t i = 0; i < request.ids->size(); ++i) places += i ? ",?" : "?";
      filter.clauses.push_back("email_id IN (" + places + ")");
      filter.values.insert(filter.values.end(), request.ids->begin(), request.ids->end());
    }
  }
  email_text_date_clauses(request.text, filter);
  email_subject_direction_clauses(request.exclude, request.direction, request.owners, filter);

  auto total = count_emails(*db, filter);
  if (!total) return std::unexpected(std::move(total.error()));

  auto page = db->prepare(fmt::format("SELECT payload FROM emails{} ORDER BY {} LIMIT ? OFFSET ?", filter.where_text(),
                                      request.reverse ? kOrderNewestFirst : kOrderOldestFirst));
  if (!page) return std::unexpected(fmt::format("Failed to prepare SQLite email query: {}", page.error().message));
  std::vector<std::string> values = std::move(filter.values);
  values.push_back(std::to_string(page_size));
  values.push_back(std::to_string(sqlite::page_offset(request.offset)));
  if (auto bound = bind_texts(*page, values); !bound)
    return std::unexpected(fmt::format("Failed to query SQLite email records: {}", bound.error().message));

  auto read_failed = [](const sqlite::Error& error) {
    return std::unexpected(fmt::format("Failed to read SQLite email record: {}", error.message));
  };
  std::string records;
  for (;;) {
    auto row = page->step();
    if (!row) return read_failed(row.error());
    if (!*row) break;
    auto payload = page->utf8_text_view(0);
    if (!payload) return read_failed(payload.error());
    append_record(records, *payload);
  }
  return fmt::format(R"({{"ok":true,"offset":{},"total":{},"records":[{}]}})", request.offset, *total, records);
}

std::expected<std::string, std::string> read_email_store_analysis(sync::PoisonableMutex& lock, const std::string& path,
                                                                  const EmailTextFilter& text_filter) {
  auto guard = lock.lock();
  if (!guard) return std::unexpected(kPoisoned);
  auto db = stores::open_case_store(path, "emails");
  if (!db) return std::unexpected(std::move(db.error()));

  SqlClauses filter;
  email_text_date_clauses(text_filter, filter);
  auto total = count_emails(*db, filter);
  if (!total) return std::unexpected(std::move(total.error()));

  auto scan = db->prepare("SELECT from_addr, to_addr, domains, public_ips FROM emails" + filter.where_text());
  if (!scan)
    return std::unexpected(fmt::format("Failed to prepare SQLite email analysis query: {}", scan.error().message));
  if (auto bound = bind_texts(*scan, filter.values); !bound)
    return std::unexpected(fmt::format("Failed to query SQLite email analysis records: {}", bound.error().message));

  std::unordered_set<std::string> senders;
  std::unordered_set<std::string> recipients;
  std::unordered_set<std::string> public_ips;
  std::unordered_map<std::string, std::uint64_t> domains;
  auto read_failed = [](const sqlite::Error& error) {
    return std::unexpected(fmt::format("Failed to read SQLite email analysis record: {}", error.message));
  };
  for (;;) {
    auto row = scan->step();
    if (!row) return read_failed(row.error());
    if (!*row) break;
    std::string_view columns[4];
    for (int i = 0; i < 4; ++i) {
      auto value = scan->utf8_text_view(i);
      if (!value) return read_failed(value.error());
      columns[i] = *value;
    }
    if (auto sender = text::trim_unicode_whitespace(columns[0]); !sender.empty()) senders.emplace(sender);
    if (auto recipient = text::trim_unicode_whitespace(columns[1]); !recipient.empty()) recipients.emplace(recipient);
    for (std::string_view domain : text::split_unicode_whitespace(columns[2])) ++domains[text::ascii_lower(domain)];
    for (std::string_view ip : text::split_unicode_whitespace(columns[3])) public_ips.emplace(ip);
  }

  std::vector<std::pair<std::string, std::uint64_t>> ranked(domains.begin(), domains.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  ordered_json all = ordered_json::array();
  for (const auto& [domain, count] : ranked) {
    ordered_json entry = ordered_json::object();
    entry["count"] = count;
    entry["domain"] = domain;
    all.push_back(std::move(entry));
  }
  ordered_json reply = ordered_json::object();
  reply["all_domains"] = all;
  reply["ok"] = true;
  reply["top_domains"] = ordered_json(all.begin(), all.begin() + std::min(all.size(), kTopDomains));
  reply["total"] = *total;
  reply["unique_public_ips"] = public_ips.size();
  reply["unique_recipients"] = recipients.size();
  reply["unique_senders"] = senders.size();
  return json_text(reply);
}

}  // namespace zarvo::analysis
