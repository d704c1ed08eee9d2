#include "stores/merge_records.hpp"

#include <optional>
#include <utility>

#include "platform/json/json.hpp"

namespace zarvo::stores {

using sqlite::Connection;

namespace {

constexpr MergeTexts kRecordTexts{
    .locate_existing = "Failed to locate existing record store: {}",
    .locate_incoming = "Failed to locate incoming record store: {}",
    .open = "Failed to open incoming record store: {}",
    .attach = "Failed to attach previous store: {}",
};

constexpr MergeTexts kIpLogTexts{
    .locate_existing = "Failed to locate existing IP log store: {}",
    .locate_incoming = "Failed to locate incoming IP log store: {}",
    .open = "Failed to open incoming IP log store: {}",
    .attach = "Failed to attach previous store: {}",
};

// The index is made before the transaction and stays in the merged copy even
// when the insert fails.
sqlite::Result<> index_then_insert(Connection& db, const std::string& index, const std::string& insert) {
  if (auto indexed = db.run(index); !indexed) return indexed;
  const std::string statements[] = {insert};
  return run_in_write_transaction(db, statements);
}

// A row of the earlier store is skipped when the merged copy holds one equal
// on every identity column; NULL equals nothing, so such rows always join.
sqlite::Result<> merge_record_rows(Connection& db) {
  return index_then_insert(
      db, "CREATE INDEX IF NOT EXISTS main.records_identity_idx ON records(bucket, identity)",
      "INSERT INTO main.records(bucket, identity, sort_key, payload) "
      "SELECT old.bucket, old.identity, old.sort_key, old.payload FROM previous_store.records AS old "
      "WHERE NOT EXISTS (SELECT 1 FROM main.records AS current "
      "WHERE current.bucket = old.bucket AND current.identity = old.identity)");
}

sqlite::Result<> merge_ip_log_rows(Connection& db) {
  return index_then_insert(
      db, "CREATE INDEX IF NOT EXISTS main.ip_logs_merge_idx ON ip_logs(ip, time, kind, source)",
      "INSERT INTO main.ip_logs(ip, port, kind, source, source_detail, time, time_sort, payload) "
      "SELECT old.ip, old.port, old.kind, old.source, old.source_detail, old.time, old.time_sort, old.payload "
      "FROM previous_store.ip_logs AS old "
      "WHERE NOT EXISTS (SELECT 1 FROM main.ip_logs AS current "
      "WHERE current.ip = old.ip AND current.time = old.time AND current.kind = old.kind "
      "AND current.source = old.source)");
}

// Rows per non-empty bucket; what cannot be read is left out.
json bucket_counts(Connection& db) {
  json buckets = json::object();
  auto statement = db.prepare("SELECT bucket, COUNT(*) FROM records WHERE bucket <> '' GROUP BY bucket");
  if (!statement) return buckets;
  for (;;) {
    auto row = statement->step();
    if (!row || !*row) return buckets;
    auto bucket = statement->text(0);
    auto count = statement->integer(1);
    if (bucket && count) buckets[*bucket] = *count;
  }
}

// The time and source of the earliest ("ASC") or latest ("DESC") dated row.
std::optional<std::pair<std::string, std::string>> ip_log_time_edge(Connection& db, std::string_view direction) {
  auto statement =
      db.prepare(std::string("SELECT time, source FROM ip_logs WHERE time_sort NOT IN ('', '!') ORDER BY time_sort ") +
                 std::string(direction) + " LIMIT 1");
  if (!statement) return std::nullopt;
  auto row = statement->step();
  if (!row || !*row) return std::nullopt;
  auto time = statement->text(0);
  auto source = statement->text(1);
  if (!time || !source) return std::nullopt;
  return std::pair{std::move(*time), std::move(*source)};
}

}  // namespace

MergeReply merge_record_stores(const std::string& existing_path, const std::string& incoming_path) {
  auto target = open_merge_target(existing_path, incoming_path, kRecordTexts, /*copy=*/true);
  if (!target) return std::unexpected(std::move(target.error()));
  Connection& db = target->db;
  if (target->attached) {
    if (auto merged = merge_record_rows(db); !merged)
      return std::unexpected("Failed to merge record stores: " + merged.error().message);
    detach_previous_store(db);
  }
  auto count = db.query_int64("SELECT COUNT(*) FROM records");
  if (!count) return std::unexpected("Failed to count merged records: " + count.error().message);
  return json_text(json{{"buckets", bucket_counts(db)}, {"count", *count}, {"path", target->path}});
}

MergeReply merge_ip_log_stores(const std::string& existing_path, const std::string& incoming_path) {
  auto target = open_merge_target(existing_path, incoming_path, kIpLogTexts, /*copy=*/true);
  if (!target) return std::unexpected(std::move(target.error()));
  Connection& db = target->db;
  if (target->attached) {
    if (auto merged = merge_ip_log_rows(db); !merged)
      return std::unexpected("Failed to merge IP log stores: " + merged.error().message);
    detach_previous_store(db);
  }
  auto count = db.query_int64("SELECT COUNT(*) FROM ip_logs");
  if (!count) return std::unexpected("Failed to count merged IP logs: " + count.error().message);
  auto unique = db.query_int64("SELECT COUNT(DISTINCT ip) FROM ip_logs");
  if (!unique) return std::unexpected("Failed to count merged addresses: " + unique.error().message);
  json reply{{"count", *count}, {"path", target->path}, {"unique_ips", *unique}};
  if (auto first = ip_log_time_edge(db, "ASC")) {
    reply["first_seen"] = std::move(first->first);
    reply["first_seen_source"] = std::move(first->second);
  }
  if (auto last = ip_log_time_edge(db, "DESC")) {
    reply["last_seen"] = std::move(last->first);
    reply["last_seen_source"] = std::move(last->second);
  }
  return json_text(reply);
}

}  // namespace zarvo::stores
