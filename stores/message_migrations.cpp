#include "stores/message_migrations.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/time/sent_sort.hpp"
#include "stores/call_reconciliation.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::stores {

namespace {

using sqlite::Connection;
using sqlite::Transaction;

std::unexpected<std::string> failure(std::string_view prefix, const sqlite::Error& error) {
  return std::unexpected(std::string(prefix) + error.message);
}

MigrationResult run(Connection& db, std::string_view sql, std::string_view prefix) {
  if (auto done = db.execute(sql); !done) return failure(prefix, done.error());
  return {};
}

std::expected<bool, std::string> marker_present(Connection& db, std::string_view sql, std::string_view prefix) {
  auto present = db.query_int64(sql);
  if (!present) return failure(prefix, present.error());
  return *present != 0;
}

struct SchemaTexts {
  std::string_view prepare, run, read;
};

// Whether `messages` has the column. The first step runs the pragma; a
// failure after it is a failure to read a row.
std::expected<bool, std::string> has_column(Connection& db, std::string_view column, const SchemaTexts& texts) {
  auto statement = db.prepare("PRAGMA table_info(messages)");
  if (!statement) return failure(texts.prepare, statement.error());
  for (bool first = true;; first = false) {
    auto row = statement->step();
    if (!row) return failure(first ? texts.run : texts.read, row.error());
    if (!*row) return false;
    auto name = statement->text(1);
    if (!name) return failure(texts.read, name.error());
    if (*name == column) return true;
  }
}

struct UnkeyedRow {
  std::int64_t row_id;
  std::optional<std::string> sent;  // nothing when `sent` is not text
};

// Every row still to key, read in full before the first write.
std::expected<std::vector<UnkeyedRow>, std::string> read_unkeyed_rows(Connection& db, std::int64_t expected) {
  auto select = db.prepare("SELECT row_id, sent FROM messages WHERE sent_sort = ''");
  if (!select) return failure("Failed to prepare chronological message migration: ", select.error());
  std::vector<UnkeyedRow> unkeyed;
  unkeyed.reserve(static_cast<std::size_t>(expected));
  for (bool first = true;; first = false) {
    auto row = select->step();
    if (!row)
      return failure(first ? "Failed to read message timestamps: " : "Failed to read message timestamp: ", row.error());
    if (!*row) return unkeyed;
    auto row_id = select->integer(0);
    if (!row_id) return failure("Failed to read message timestamp: ", row_id.error());
    auto sent = select->text(1);
    unkeyed.push_back({*row_id, sent ? std::optional(std::move(*sent)) : std::nullopt});
  }
}

void tell(MigrationWatch* watch, PreparationStage stage, std::uint64_t done = 0, std::uint64_t total = 0) {
  if (watch) watch->stage(stage, done, total);
}

// Rows between two looks at the watch while rows are keyed.
constexpr std::size_t kRowsPerLook = 4096;

MigrationResult key_unkeyed_rows(Connection& db, MigrationWatch* watch) {
  auto pending = db.query_int64("SELECT COUNT(*) FROM messages WHERE sent_sort = ''");
  if (!pending) return failure("Failed to inspect chronological message values: ", pending.error());
  const auto total = static_cast<std::uint64_t>(*pending);
  tell(watch, PreparationStage::ordering, 0, total);
  if (*pending == 0) return {};
  auto unkeyed = read_unkeyed_rows(db, *pending);
  if (!unkeyed) return std::unexpected(std::move(unkeyed.error()));

  auto transaction = Transaction::begin(db);
  if (!transaction) return failure("Failed to begin chronological message migration: ", transaction.error());
  auto update = db.prepare("UPDATE messages SET sent_sort = ? WHERE row_id = ?");
  if (!update) return failure("Failed to prepare chronological message update: ", update.error());
  for (std::size_t i = 0; i < unkeyed->size(); ++i) {
    if (watch && i % kRowsPerLook == 0 && i > 0) {
      if (watch->stop_requested()) return std::unexpected(std::string(kPreparationStoppedText));
      watch->stage(PreparationStage::ordering, i, total);
    }
    const UnkeyedRow& row = (*unkeyed)[i];
    // A `sent` that is NULL or not text is undated: keyed "!" so that the
    // store stays readable and the row is never looked at again.
    const std::string key = row.sent ? time::sent_sort_key(*row.sent) : "!";
    auto done = update->bind_all({key, row.row_id});
    if (done) done = update->run();
    if (!done) return failure("Failed to update chronological message value: ", done.error());
  }
  if (auto committed = transaction->commit(); !committed)
    return failure("Failed to save chronological message index: ", committed.error());
  tell(watch, PreparationStage::ordering, total, total);
  return {};
}

// Only a payload that is valid JSON is looked into, so one malformed row
// cannot fail the rule (and with it every read of the store).
constexpr const char* kGroupMeDuplicates =
    "DELETE FROM messages "
    "WHERE lower(app) = 'groupme' "
    "AND COALESCE(CASE WHEN json_valid(payload) THEN json_extract(payload, '$.message_id') END, '') <> '' "
    "AND row_id NOT IN ("
    "SELECT MIN(row_id) FROM messages "
    "WHERE lower(app) = 'groupme' "
    "AND COALESCE(CASE WHEN json_valid(payload) THEN json_extract(payload, '$.message_id') END, '') <> '' "
    "GROUP BY CASE WHEN json_valid(payload) THEN json_extract(payload, '$.message_id') END"
    ")";

constexpr const char* kIdentityDuplicates =
    "DELETE FROM messages "
    "WHERE zarvo_preparation_row() AND message_id <> '' "
    "AND row_id NOT IN ("
    "SELECT MIN(row_id) FROM messages "
    "WHERE zarvo_preparation_row() AND message_id <> '' "
    "GROUP BY message_id"
    ")";

MigrationResult migrate_chronology_once(Connection& db, MigrationWatch* watch) {
  auto has_sort = has_column(db, "sent_sort",
                             {"Failed to inspect message store schema: ", "Failed to read message store schema: ",
                              "Failed to read message store column: "});
  if (!has_sort) return std::unexpected(std::move(has_sort.error()));
  if (!*has_sort) {
    if (auto added = run(db, "ALTER TABLE messages ADD COLUMN sent_sort TEXT NOT NULL DEFAULT ''",
                         "Failed to add chronological message index: ");
        !added)
      return added;
  }
  if (auto keyed = key_unkeyed_rows(db, watch); !keyed) return keyed;
  if (auto indexed = run(db, "CREATE INDEX IF NOT EXISTS messages_sent_sort_idx ON messages(sent_sort, row_id)",
                         "Failed to index chronological messages: ");
      !indexed)
    return indexed;

  // The repairs, the unique index and the marker stand or fall together, so
  // that a stop part way leaves every duplicate where it was.
  auto transaction = Transaction::begin(db);
  if (!transaction) return failure("Failed to begin message identity repair: ", transaction.error());
  auto has_app = has_column(db, "app",
                            {"Failed to inspect message store app schema: ",
                             "Failed to read message store app schema: ", "Failed to read message store app column: "});
  if (!has_app) return std::unexpected(std::move(has_app.error()));
  // Counted by the identities' repair, which passes the table twice: to find
  // each identity's first row, and to remove the others. GroupMe's is a look
  // at one app's rows.
  PreparationRows rows(db, watch, PreparationStage::duplicates, 2);
  if (*has_app) {
    if (auto repaired = run(db, kGroupMeDuplicates, "Failed to repair duplicate GroupMe source identities: ");
        !repaired)
      return repaired;
  }
  if (auto repaired = run(db, kIdentityDuplicates, "Failed to repair duplicate message identities: "); !repaired)
    return repaired;
  rows.finish();
  if (auto indexed = run(db,
                         "CREATE UNIQUE INDEX IF NOT EXISTS messages_stable_identity_idx "
                         "ON messages(message_id) WHERE message_id <> ''",
                         "Failed to protect stable message identities: ");
      !indexed)
    return indexed;
  if (auto recorded = run(db, "INSERT OR IGNORE INTO zarvo_store_migrations(name) VALUES ('chronology_identity_v1')",
                          "Failed to record message store migration: ");
      !recorded)
    return recorded;
  if (auto committed = transaction->commit(); !committed)
    return failure("Failed to commit message identity repair: ", committed.error());
  return {};
}

// The shared frame of the two column migrations: marker, then the column, its
// filling statement and the index work in one transaction with the marker.
struct ColumnMigration {
  PreparationStage stage;
  std::string_view marker_query, inspect_failure;
  std::string_view begin_failure;
  std::string_view column;
  SchemaTexts schema;
  std::string_view add_sql, add_failure;
  std::string_view fill_sql, fill_failure;
  std::string_view index_sql, index_failure;
  std::string_view record_sql, record_failure;
  std::string_view commit_failure;
};

MigrationResult migrate_column(Connection& db, const ColumnMigration& m, MigrationWatch* watch) {
  auto done = marker_present(db, m.marker_query, m.inspect_failure);
  if (!done) return std::unexpected(std::move(done.error()));
  if (*done) return {};
  PreparationRows rows(db, watch, m.stage);
  auto transaction = Transaction::begin(db);
  if (!transaction) return failure(m.begin_failure, transaction.error());
  auto present = has_column(db, m.column, m.schema);
  if (!present) return std::unexpected(std::move(present.error()));
  if (!*present) {
    if (auto added = run(db, m.add_sql, m.add_failure); !added) return added;
  }
  if (auto filled = run(db, m.fill_sql, m.fill_failure); !filled) return filled;
  rows.finish();
  for (auto [sql, prefix] : {std::pair{m.index_sql, m.index_failure}, std::pair{m.record_sql, m.record_failure}}) {
    if (auto step = run(db, sql, prefix); !step) return step;
  }
  if (auto committed = transaction->commit(); !committed) return failure(m.commit_failure, committed.error());
  return {};
}

}  // namespace

struct PreparationRows::Count {
  MigrationWatch* watch;  // none once the stage is over
  PreparationStage stage;
  int passes;
  std::uint64_t total = 0, seen = 0;

  void tell(std::uint64_t done) const { watch->stage(stage, std::min(done, total), total); }
};

// Calls between two reports of the rows passed.
constexpr std::uint64_t kRowsPerReport = 1024;

PreparationRows::PreparationRows(Connection& db, MigrationWatch* watch, PreparationStage stage, int passes)
    : count_(std::make_shared<Count>(Count{.watch = watch, .stage = stage, .passes = passes})) {
  if (watch) {
    // Counted from the smallest index; a count that fails leaves the stage without figures.
    const auto rows = db.query_int64("SELECT count(*) FROM messages");
    count_->total = rows && *rows > 0 ? static_cast<std::uint64_t>(*rows) : 0;
    count_->tell(0);
  }
  // The function keeps its own share of the count, so a statement that
  // outlives this stage still calls something that is there. Registering
  // fails only while a statement of the connection runs; the stage's own
  // statements then fail with SQLite's text when the function is missing.
  (void)db.create_scalar_function(
      "zarvo_preparation_row", 0,
      [count = count_](sqlite::FunctionCall& call) {
        ++count->seen;
        if (count->watch && count->seen % kRowsPerReport == 0)
          count->tell(count->seen / static_cast<std::uint64_t>(count->passes));
        call.result_int64(1);
      },
      0);
}

PreparationRows::~PreparationRows() { count_->watch = nullptr; }

void PreparationRows::finish() {
  if (count_->watch) count_->tell(count_->total);
}

std::string_view preparation_stage_text(PreparationStage stage) {
  switch (stage) {
    case PreparationStage::ordering: return "Ordering messages by time";
    case PreparationStage::duplicates: return "Removing messages stored twice";
    case PreparationStage::calls: return "Joining calls recorded twice";
    case PreparationStage::directions: return "Reading message directions";
    case PreparationStage::content_missing: return "Marking messages without content";
    case PreparationStage::search_table: return "Building the search table";
  }
  return "Preparing messages";
}

MigrationResult migrate_message_chronology(Connection& db, MigrationWatch* watch) {
  if (auto created = run(db, "CREATE TABLE IF NOT EXISTS zarvo_store_migrations (name TEXT PRIMARY KEY)",
                         "Failed to inspect message store migrations: ");
      !created)
    return created;
  auto migrated = marker_present(db,
                                 "SELECT EXISTS(SELECT 1 FROM zarvo_store_migrations "
                                 "WHERE name = 'chronology_identity_v1')",
                                 "Failed to read message store migration state: ");
  if (!migrated) return std::unexpected(std::move(migrated.error()));
  if (!*migrated) {
    if (auto once = migrate_chronology_once(db, watch); !once) return once;
  }
  return reconcile_meta_calls(db, watch);
}

std::expected<bool, std::string> message_migrations_done(Connection& db) {
  auto table = marker_present(db,
                              "SELECT EXISTS(SELECT 1 FROM sqlite_master "
                              "WHERE type = 'table' AND name = 'zarvo_store_migrations')",
                              "Failed to inspect message store migrations: ");
  if (!table || !*table) return table;
  auto done = db.query_int64(
      "SELECT count(*) FROM zarvo_store_migrations "
      "WHERE name IN ('chronology_identity_v1', 'direction_v1', 'content_missing_v1')");
  if (!done) return failure("Failed to read message store migration state: ", done.error());
  if (*done < 3) return false;
  auto calls = marker_present(db,
                              "SELECT EXISTS(SELECT 1 FROM zarvo_store_migrations "
                              "WHERE name = 'meta_call_labels_v1')",
                              "Failed to read message store migration state: ");
  if (!calls || *calls) return calls;
  auto has_types = has_column(db, "artifact_type",
                              {"Failed to inspect message store schema: ", "Failed to read message store schema: ",
                               "Failed to read message store column: "});
  if (!has_types) return has_types;
  return !*has_types;
}

MigrationResult migrate_message_direction(Connection& db, MigrationWatch* watch) {
  return migrate_column(
      db,
      {
          .stage = PreparationStage::directions,
          .marker_query = "SELECT EXISTS(SELECT 1 FROM zarvo_store_migrations WHERE name = 'direction_v1')",
          .inspect_failure = "Failed to inspect direction migration: ",
          .begin_failure = "Failed to begin direction migration: ",
          .column = "direction",
          .schema = {"Failed to inspect message direction schema: ", "Failed to read message direction schema: ",
                     "Failed to read message direction column: "},
          .add_sql = "ALTER TABLE messages ADD COLUMN direction TEXT NOT NULL DEFAULT ''",
          .add_failure = "Failed to add indexed message direction: ",
          .fill_sql = "UPDATE messages "
                      "SET direction = lower(trim(COALESCE(json_extract(payload, '$.direction'), ''))) "
                      "WHERE zarvo_preparation_row() AND direction = '' AND json_valid(payload) "
                      "AND trim(COALESCE(json_extract(payload, '$.direction'), '')) <> ''",
          .fill_failure = "Failed to migrate message directions: ",
          .index_sql = "CREATE INDEX IF NOT EXISTS messages_direction_idx ON messages(direction)",
          .index_failure = "Failed to index message directions: ",
          .record_sql = "INSERT INTO zarvo_store_migrations(name) VALUES ('direction_v1')",
          .record_failure = "Failed to record direction migration: ",
          .commit_failure = "Failed to commit direction migration: ",
      },
      watch);
}

MigrationResult migrate_message_content_missing(Connection& db, MigrationWatch* watch) {
  return migrate_column(
      db,
      {
          .stage = PreparationStage::content_missing,
          .marker_query = "SELECT EXISTS(SELECT 1 FROM zarvo_store_migrations WHERE name = 'content_missing_v1')",
          .inspect_failure = "Failed to inspect content-missing migration: ",
          .begin_failure = "Failed to begin content-missing migration: ",
          .column = "content_missing",
          .schema = {"Failed to inspect message content schema: ", "Failed to read message content schema: ",
                     "Failed to read message content column: "},
          .add_sql = "ALTER TABLE messages ADD COLUMN content_missing INTEGER NOT NULL DEFAULT 0",
          .add_failure = "Failed to add indexed message content flag: ",
          // The cheap text test first: most payloads never name the member.
          .fill_sql = "UPDATE messages SET content_missing = 1 "
                      "WHERE zarvo_preparation_row() AND content_missing = 0 "
                      "AND instr(payload, '\"content_missing\"') > 0 "
                      "AND json_valid(payload) "
                      "AND json_extract(payload, '$.content_missing') = 1",
          .fill_failure = "Failed to migrate message content flags: ",
          .index_sql = "DROP INDEX IF EXISTS messages_content_missing_idx",
          .index_failure = "Failed to drop the message content flag index: ",
          .record_sql = "INSERT INTO zarvo_store_migrations(name) VALUES ('content_missing_v1')",
          .record_failure = "Failed to record content-missing migration: ",
          .commit_failure = "Failed to commit content-missing migration: ",
      },
      watch);
}

}  // namespace zarvo::stores
