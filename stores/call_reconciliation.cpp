/*
 * Merges Instagram calls that a store holds twice, once as a call record and once as a message
 * about the call, into the message row. reconcile_meta_calls reads the call rows, groups them by
 * key, and merges a group only when it has exactly one row of either kind and their evidence
 * sources do not overlap. The originals, the aliases for removed ids and the mark that the store
 * is done are written in one transaction, so a store is either fully reconciled or looked at
 * again. resolve_message_alias later leads a removed record's id to the message that took its
 * place.
 */
#include "stores/call_reconciliation.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/time/sent_sort.hpp"
#include "stores/source_presence.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::stores {

namespace {

using sqlite::Connection;

// One reconciliation at a time in this process, whichever store it is for.
std::mutex reconciliation_mutex;

struct CallRow {
  std::int64_t row_id;
  json payload;
};

std::unexpected<std::string> failure(const sqlite::Error& error) { return std::unexpected(error.message); }

bool is_call_message_body(std::string_view body) {
  static constexpr std::array<std::string_view, 4> kBodies = {"You missed an audio call", "You missed a video chat",
                                                              "Video chat ended", "Audio call ended"};
  // The whole body has to match, letter case included; any longer text is not a call message.
  return std::find(kBodies.begin(), kBodies.end(), body) != kBodies.end();
}

bool non_empty_string(const json& payload, std::string_view member) {
  auto it = payload.find(member);
  return it != payload.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// The group key of an Instagram call row, or nothing for any other row.
std::optional<std::string> call_group_key(const json& payload) {
  if (json_string_field(payload, "artifact_type") != "call" || json_string_field(payload, "platform") != "Instagram")
    return std::nullopt;
  const std::string sent_key = time::sent_sort_key(json_string_field(payload, "sent"));
  // A sent time whose sort key is "!" cannot place the call in time, so the row joins no group.
  if (sent_key == "!") return std::nullopt;
  // An empty value here would let unrelated calls share a key. call_type goes into the key but may
  // be empty.
  for (std::string_view member : {"thread_id", "author", "duration", "missed"}) {
    if (!non_empty_string(payload, member)) return std::nullopt;
  }
  // Writing the parts as a JSON array keeps their borders: "a","bc" and "ab","c" give different
  // keys, which plain joining would not.
  return json_text(json::array({json_string_field(payload, "platform"), json_string_field(payload, "thread_id"),
                                json_string_field(payload, "author"), sent_key, json_string_field(payload, "duration"),
                                json_string_field(payload, "missed"), json_string_field(payload, "call_type")}));
}

const json& member_or_null(const json& object, std::string_view member) {
  // Returned by reference and alive for the whole run, so lookups can be nested without testing
  // the step before.
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(member);
  return it == object.end() ? kNull : *it;
}

// The string elements of an array member; non-strings and non-arrays add nothing.
void add_strings(const json& array, std::set<std::string>& into) {
  if (!array.is_array()) return;
  for (const auto& element : array)
    if (element.is_string()) into.insert(element.get<std::string>());
}

// Sources come from two places in a payload, and the set drops the repeats of those named in both.
std::set<std::string> evidence_sources(const json& payload) {
  std::set<std::string> sources;
  add_strings(member_or_null(payload, "evidence_sources"), sources);
  add_strings(member_or_null(member_or_null(payload, "source_presence"), "present_in"), sources);
  return sources;
}

// A set is sorted, so the same sources give the same array whatever order they were read in.
json as_array(const std::set<std::string>& texts) { return json(std::vector<std::string>(texts.begin(), texts.end())); }

json merged_payload(const json& record, const json& message, const std::set<std::string>& sources) {
  // The message is the base: its id, body and other members stay unless replaced below.
  json merged = message;
  merged["evidence_sources"] = as_array(sources);

  std::set<std::string> missing;
  for (const json* payload : {&record, &message}) {
    const json& list = member_or_null(member_or_null(*payload, "source_presence"), "missing_from");
    if (!list.is_array()) continue;
    for (const auto& value : list)
      if (auto source = presence_set_contains(value, sources)) missing.insert(std::move(*source));
  }
  merged["source_presence"] = json{{"missing_from", as_array(missing)}, {"present_in", as_array(sources)}};

  // The record's locations come first; one equal to a location already taken is dropped.
  json locations = json::array();
  for (const json* payload : {&record, &message}) {
    const json& list = member_or_null(*payload, "source_locations");
    if (!list.is_array()) continue;
    for (const auto& location : list)
      if (std::find(locations.begin(), locations.end(), location) == locations.end()) locations.push_back(location);
  }
  // With no location found the member is left as the message had it; participants below follow the
  // same rule.
  if (!locations.empty()) merged["source_locations"] = std::move(locations);

  // Both payloads go in whole, so the values the merge replaces can still be read from the merged
  // row.
  merged["source_records"] = json::array({record, message});
  merged["source_record_ids"] = json::array({json_string_field(record, "id"), json_string_field(message, "id")});

  std::set<std::string> participants;
  add_strings(member_or_null(record, "participants"), participants);
  add_strings(member_or_null(message, "participants"), participants);
  if (!participants.empty()) merged["participants"] = as_array(participants);
  return merged;
}

std::expected<bool, std::string> has_artifact_type(Connection& db) {
  auto statement = db.prepare("PRAGMA table_info(messages)");
  if (!statement) return failure(statement.error());
  for (;;) {
    auto row = statement->step();
    if (!row) return failure(row.error());
    if (!*row) return false;
    // Column 1 of table_info is the column's name.
    if (auto name = statement->text(1); name && *name == "artifact_type") return true;
  }
}

// Rows whose payload is not text holding JSON are left as they are: one
// broken row must not keep the whole store from being read.
std::expected<std::vector<CallRow>, std::string> read_call_rows(Connection& db) {
  // Counted for the preparation's watch (a PreparationRows lives meanwhile).
  auto statement =
      db.prepare("SELECT row_id,payload FROM messages WHERE zarvo_preparation_row() AND artifact_type='call'");
  if (!statement) return failure(statement.error());
  std::vector<CallRow> rows;
  for (;;) {
    auto row = statement->step();
    if (!row) return failure(row.error());
    if (!*row) return rows;
    auto row_id = statement->integer(0);
    if (!row_id) return failure(row_id.error());
    auto text = statement->text(1);
    if (!text) continue;
    if (auto payload = parse_json(*text)) rows.push_back({*row_id, std::move(*payload)});
  }
}

struct MergeStatements {
  sqlite::Statement copy_original, record_alias, update_payload, remove_record;
};

std::expected<MergeStatements, std::string> prepare_merge(Connection& db) {
  // OR IGNORE works with the unique index on row_id: an original already kept is not overwritten.
  // The statements name the new tables, so these must exist before this is called.
  auto copy = db.prepare("INSERT OR IGNORE INTO zarvo_call_originals SELECT * FROM messages WHERE row_id=?");
  if (!copy) return failure(copy.error());
  auto alias = db.prepare("INSERT OR REPLACE INTO zarvo_message_aliases VALUES (?,?)");
  if (!alias) return failure(alias.error());
  auto update = db.prepare("UPDATE messages SET payload=? WHERE row_id=?");
  if (!update) return failure(update.error());
  auto remove = db.prepare("DELETE FROM messages WHERE row_id=?");
  if (!remove) return failure(remove.error());
  return MergeStatements{std::move(*copy), std::move(*alias), std::move(*update), std::move(*remove)};
}

sqlite::Result<> run_with(sqlite::Statement& statement, std::initializer_list<sqlite::Value> values) {
  auto done = statement.bind_all(values);
  if (done) done = statement.run();
  return done;
}

// Folds the record row into the message row: both are kept unchanged in the
// originals table first.
sqlite::Result<> merge_pair(MergeStatements& s, const CallRow& record, const CallRow& message,
                            const std::set<std::string>& sources) {
  const std::string merged = json_text(merged_payload(record.payload, message.payload, sources));
  // The copies must precede the update and the delete, as they read the rows from messages as they
  // stand.
  if (auto done = run_with(s.copy_original, {record.row_id}); !done) return done;
  if (auto done = run_with(s.copy_original, {message.row_id}); !done) return done;
  // A record without an id has nothing that could be looked up later; an
  // empty alias would only make every empty id find this message.
  const std::string alias = json_string_field(record.payload, "id");
  if (!alias.empty()) {
    if (auto done = run_with(s.record_alias, {alias, json_string_field(message.payload, "id")}); !done) return done;
  }
  if (auto done = run_with(s.update_payload, {merged, message.row_id}); !done) return done;
  return run_with(s.remove_record, {record.row_id});
}

std::expected<bool, std::string> reconciled(Connection& db) {
  auto done = db.query_int64("SELECT EXISTS(SELECT 1 FROM zarvo_store_migrations WHERE name='meta_call_labels_v1')");
  if (!done) return failure(done.error());
  return *done != 0;
}

std::expected<void, std::string> reconcile_locked(Connection& db, MigrationWatch* watch) {
  // Asked again now that the lock is held: another thread may have finished this store while this
  // one waited.
  auto done = reconciled(db);
  if (!done) return std::unexpected(std::move(done.error()));
  if (*done) return {};
  // Without the column nothing is marked, so a later read looks again.
  auto has_column = has_artifact_type(db);
  if (!has_column) return std::unexpected(std::move(has_column.error()));
  if (!*has_column) return {};
  PreparationRows passed(db, watch, PreparationStage::calls);
  auto rows = read_call_rows(db);
  if (!rows) return std::unexpected(std::move(rows.error()));
  passed.finish();
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    // Groups hold indices into rows; a row without a key stays as it is.
    if (auto key = call_group_key((*rows)[i].payload)) groups[*key].push_back(i);
  }

  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return failure(transaction.error());
  // WHERE 0 copies the columns but no rows. CREATE TABLE AS takes over no constraints, so row_id
  // gets its own unique index.
  if (auto created = db.execute(
          "CREATE TABLE IF NOT EXISTS zarvo_call_originals AS SELECT * FROM messages WHERE 0;"
          "CREATE UNIQUE INDEX IF NOT EXISTS zarvo_call_original_row ON zarvo_call_originals(row_id);"
          "CREATE TABLE IF NOT EXISTS zarvo_message_aliases(alias TEXT PRIMARY KEY, message_id TEXT NOT NULL);");
      !created)
    return failure(created.error());
  auto statements = prepare_merge(db);
  if (!statements) return std::unexpected(std::move(statements.error()));

  // For example, a "Call Record" from source A and an "Audio call ended" from source B with equal
  // keys become one row with sources A and B.
  for (const auto& [key, members] : groups) {
    const CallRow* record = nullptr;
    const CallRow* message = nullptr;
    int records = 0, messages = 0;
    for (std::size_t i : members) {
      const std::string body = json_string_field((*rows)[i].payload, "body");
      if (body == "Call Record")
        record = &(*rows)[i], ++records;
      else if (is_call_message_body(body))
        message = &(*rows)[i], ++messages;
    }
    // With two records and one message there is no telling which record belongs to it, so the
    // group is left alone.
    if (records != 1 || messages != 1) continue;
    const std::set<std::string> from_record = evidence_sources(record->payload);
    const std::set<std::string> from_message = evidence_sources(message->payload);
    // With no sources on one side the test below would find no overlap and merge without evidence.
    if (from_record.empty() || from_message.empty()) continue;
    // Rows seen in the same source are two calls, not one call seen twice.
    if (std::any_of(from_record.begin(), from_record.end(),
                    [&](const std::string& s) { return from_message.contains(s); }))
      continue;
    std::set<std::string> sources = from_record;
    sources.insert(from_message.begin(), from_message.end());
    if (auto merged = merge_pair(*statements, *record, *message, sources); !merged) return failure(merged.error());
  }

  // Written even when nothing was merged, so the rows are not read again on the next call.
  if (auto marked = db.execute("INSERT INTO zarvo_store_migrations VALUES ('meta_call_labels_v1')"); !marked)
    return failure(marked.error());
  if (auto committed = transaction->commit(); !committed) return failure(committed.error());
  return {};
}

}  // namespace

std::expected<void, std::string> reconcile_meta_calls(Connection& db, MigrationWatch* watch) {
  // A reconciled store is never waited for: another store's reconciliation
  // may hold the lock for a long time.
  auto done = reconciled(db);
  if (!done) return std::unexpected(std::move(done.error()));
  if (*done) return {};
  std::lock_guard lock(reconciliation_mutex);
  return reconcile_locked(db, watch);
}

// Falls back to the id given when there is no alias, and also when the query fails, for instance
// in a store without an alias table. One alias is followed, not a chain.
std::string resolve_message_alias(Connection& db, const std::string& message_id) {
  auto statement = db.prepare("SELECT message_id FROM zarvo_message_aliases WHERE alias=?");
  if (!statement || !statement->bind_all({message_id})) return message_id;
  auto row = statement->step();
  if (!row || !*row) return message_id;
  return statement->text(0).value_or(message_id);
}

}  // namespace zarvo::stores
