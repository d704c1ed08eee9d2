/*
 * Joins the e-mails of an earlier store into the newer one and answers with a JSON description of
 * the result. The merge opens the newer store itself, attaches the earlier one as previous_store,
 * inserts the rows whose payload digest is not held, carries the bodies and detaches. The count
 * and the top domains are then read through the same connection, so they describe the merged
 * store. A failure to open, merge, carry or count ends the work with a message naming that step,
 * while the domain tally gives what it could read.
 */
#include "stores/merge_emails.hpp"

#include <algorithm>
#include <map>

#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "stores/record_digest.hpp"

namespace zarvo::stores {

using sqlite::Connection;

namespace {

// Each {} takes the message of the system or of SQLite for the step that failed.
constexpr MergeTexts kEmailTexts{
    .locate_existing = "Failed to locate existing email store: {}",
    .locate_incoming = "Failed to locate incoming email store: {}",
    .open = "Failed to open incoming email store: {}",
    .attach = "Failed to attach previous store: {}",
};

constexpr std::size_t kTopDomains = 25;

// NULL and numbers have no bytes of their own: they digest as empty input.
void digest_payload(sqlite::FunctionCall& call) {
  std::string_view bytes;
  if (call.arg_type(0) == SQLITE_TEXT || call.arg_type(0) == SQLITE_BLOB) {
    const auto held = call.arg_bytes(0);
    bytes = {reinterpret_cast<const char*>(held.data()), held.size()};
  }
  // A NULL payload gets a digest too, so the merge can match it; a NULL result would equal nothing
  // and the row would join every time.
  call.result_blob(record_digest(bytes));
}

// The held digests are those of the newer store only, so equal e-mails inside
// the earlier store all join.
std::expected<void, std::string> merge_email_store_rows(Connection& db) {
  // SQLite looks functions up when it prepares a statement, so this comes before the statements
  // that name it.
  if (auto registered = db.create_scalar_function("zarvo_record_digest", 1, digest_payload, SQLITE_DETERMINISTIC);
      !registered)
    return std::unexpected("Failed to prepare the email merge: " + registered.error().message);
  // The digests are gathered before the insert, and OR IGNORE lets newer e-mails with equal
  // payloads share one entry. The insert leaves out row_id, so joined rows are numbered by the
  // newer store. If the newer store holds payload A and the earlier one A, B, B, then A is skipped
  // and both B rows join.
  const std::string statements[] = {
      "DROP TABLE IF EXISTS temp.merge_held_emails",
      "CREATE TEMP TABLE merge_held_emails (digest BLOB PRIMARY KEY) WITHOUT ROWID",
      "INSERT OR IGNORE INTO temp.merge_held_emails(digest) SELECT zarvo_record_digest(payload) FROM main.emails",
      "INSERT INTO main.emails(email_id, date_utc, date_raw, from_addr, to_addr, subject, domains, public_ips, payload) "
      "SELECT old.email_id, old.date_utc, old.date_raw, old.from_addr, old.to_addr, old.subject, old.domains, "
      "old.public_ips, old.payload FROM previous_store.emails AS old "
      "WHERE NOT EXISTS (SELECT 1 FROM temp.merge_held_emails AS held "
      "WHERE held.digest = zarvo_record_digest(old.payload))",
      "DROP TABLE temp.merge_held_emails",
  };
  // One transaction spans all the statements, so a failing one leaves the newer store's rows as
  // they were.
  if (auto merged = run_in_write_transaction(db, statements); !merged)
    return std::unexpected("Failed to merge email stores: " + merged.error().message);
  return {};
}

// A body whose e-mail the newer store already has keeps the newer body.
std::expected<void, std::string> carry_email_bodies(Connection& db) {
  if (!table_exists_in_schema(db, kPreviousStore, "email_bodies")) return {};
  // OR IGNORE skips an email_id that already has a body. Bodies are matched by id, not by digest,
  // and one without an e-mail is carried too.
  const std::string statements[] = {
      "CREATE TABLE IF NOT EXISTS main.email_bodies (email_id TEXT PRIMARY KEY, html_z TEXT NOT NULL)",
      "INSERT OR IGNORE INTO main.email_bodies(email_id, html_z) SELECT email_id, html_z FROM previous_store.email_bodies",
  };
  if (auto carried = run_each(db, statements); !carried)
    return std::unexpected("Failed to carry email bodies into the merge: " + carried.error().message);
  return {};
}

}  // namespace

std::vector<DomainCount> top_email_domains(Connection& db) {
  // std::less<> lets find() take a string_view, so a string is built only for a domain not met
  // before.
  std::map<std::string, std::int64_t, std::less<>> counts;
  if (auto statement = db.prepare("SELECT domains FROM emails WHERE domains <> ''")) {
    for (;;) {
      auto row = statement->step();
      // A failed step ends the tally as the last row does, keeping the counts so far.
      if (!row || !*row) break;
      auto domains = statement->text_view(0);
      if (!domains) continue;
      for (std::string_view domain : text::split_unicode_whitespace(*domains)) {
        auto it = counts.find(domain);
        if (it == counts.end()) it = counts.emplace(std::string(domain), 0).first;
        ++it->second;
      }
    }
  }
  std::vector<DomainCount> top;
  top.reserve(counts.size());
  for (auto& [domain, count] : counts) top.push_back({domain, count});
  // The map is in ascending byte order already; a stable sort by count keeps it
  // among equal counts.
  std::stable_sort(top.begin(), top.end(),
                   [](const DomainCount& a, const DomainCount& b) { return a.count > b.count; });
  if (top.size() > kTopDomains) top.resize(kTopDomains);
  return top;
}

MergeReply merge_email_stores(const std::string& existing_path, const std::string& incoming_path) {
  auto target = open_merge_target(existing_path, incoming_path, kEmailTexts, /*copy=*/false);
  if (!target) return std::unexpected(std::move(target.error()));
  Connection& db = target->db;
  // Nothing is attached when both paths resolve to the same file; the store is then only
  // described.
  if (target->attached) {
    if (auto merged = merge_email_store_rows(db); !merged) return std::unexpected(std::move(merged.error()));
    if (auto carried = carry_email_bodies(db); !carried) return std::unexpected(std::move(carried.error()));
    detach_previous_store(db);
  }
  auto count = db.query_int64("SELECT COUNT(*) FROM emails");
  if (!count) return std::unexpected("Failed to count merged emails: " + count.error().message);
  json domains = json::array();
  for (auto& entry : top_email_domains(db)) domains.push_back(json{{"count", entry.count}, {"domain", entry.domain}});
  return json_text(json{{"count", *count}, {"path", target->path}, {"top_domains", std::move(domains)}});
}

}  // namespace zarvo::stores
