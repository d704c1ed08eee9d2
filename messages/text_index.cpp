/*
 * Keeps a side table of the searchable text of messages, so that a search need not parse each
 * payload again. ensure_message_text_index fills the table once and leaves triggers that follow
 * later changes to messages; a marker row in zarvo_store_migrations records that this is done. The
 * SQL functions that apply a compiled search, to a row of the table or to a whole payload, belong
 * to a connection, so register_message_text_functions has to run on each connection whose queries
 * call them.
 */
#include "messages/text_index.hpp"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "messages/search_text.hpp"
#include "platform/text/utf8.hpp"
#include "stores/sqlite/transaction.hpp"

namespace zarvo::messages {

namespace {

using stores::sqlite::Connection;
using stores::sqlite::FunctionCall;
using stores::sqlite::Transaction;

// Every JSON function looks at a payload only after json_valid has passed
// it, so a malformed payload gets no row instead of failing the build.
constexpr const char* kRowSelection =
    "SELECT {0}row_id, "
    "CASE WHEN json_type({0}payload, '$.body')='text' THEN json_extract({0}payload, '$.body') ELSE '' END, "
    "CASE WHEN json_type({0}payload, '$.share_text')='text' THEN json_extract({0}payload, '$.share_text') ELSE '' END, "
    "(json_type({0}payload, '$.body') IS 'text') + 2 * (json_type({0}payload, '$.share_text') IS 'text'), "
    "CASE WHEN COALESCE(json_extract({0}payload, '$.artifact_type'), '') IN ('like','comment_like') THEN 'like' "
    "WHEN COALESCE(json_extract({0}payload, '$.category'), '')!='' THEN 'activity' ELSE 'message' END{1} "
    "WHERE {2}CASE WHEN json_valid({0}payload) THEN "
    "(json_type({0}payload, '$.body')='text' OR json_type({0}payload, '$.share_text')='text') "
    "AND COALESCE(json_extract({0}payload, '$.artifact_type'), '')!='call' "
    "AND COALESCE(json_extract({0}payload, '$.category'), '')!='Calls' ELSE 0 END";

// The third selected value is a bit mask: 1 for a text body, 2 for a text share_text, 3 for both.
// It tells an empty text from an absent one, since both are selected as ''. The mask uses IS
// because = would yield NULL for a missing member, and the column is NOT NULL. `first_condition`
// goes straight after WHERE, so it is either empty or ends in AND.
std::string row_selection(std::string_view prefix, std::string_view source, std::string_view first_condition) {
  return fmt::format(fmt::runtime(kRowSelection), prefix, source, first_condition);
}

std::string rebuild_batch() {
  // Every row passed is counted for the preparation's progress.
  const std::string backfill = row_selection("", " FROM messages", "zarvo_preparation_row() AND ");
  // With no FROM, the selection reads the trigger's NEW row and yields one row or none. It leaves
  // out zarvo_preparation_row, so the triggers depend on SQLite's own functions alone.
  const std::string new_row = message_text_row_selection("NEW.", "");
  // Dropping everything first lets the batch replace a table of an earlier shape. The inserts name
  // no columns, so the table's column order must match the order in kRowSelection. The update
  // trigger deletes the OLD row before inserting: a message that no longer qualifies then leaves
  // no entry, and a row_id changed from 5 to 9 leaves none under 5. The v2 marker is what
  // message_text_index_built looks for.
  return "DROP TRIGGER IF EXISTS zarvo_message_text_insert; DROP TRIGGER IF EXISTS zarvo_message_text_update; "
         "DROP TRIGGER IF EXISTS zarvo_message_text_delete;"
         "DROP TABLE IF EXISTS zarvo_message_text;"
         "CREATE TABLE zarvo_message_text(row_id INTEGER PRIMARY KEY, body TEXT NOT NULL, share_text TEXT NOT NULL, "
         "present INTEGER NOT NULL, kind TEXT NOT NULL);"
         "INSERT INTO zarvo_message_text " +
         backfill +
         ";"
         "CREATE TRIGGER zarvo_message_text_insert AFTER INSERT ON messages BEGIN INSERT OR REPLACE INTO "
         "zarvo_message_text " +
         new_row +
         "; END;"
         "CREATE TRIGGER zarvo_message_text_update AFTER UPDATE OF payload,row_id ON messages BEGIN DELETE FROM "
         "zarvo_message_text WHERE row_id=OLD.row_id; INSERT OR REPLACE INTO zarvo_message_text " +
         new_row +
         "; END;"
         "CREATE TRIGGER zarvo_message_text_delete AFTER DELETE ON messages BEGIN DELETE FROM zarvo_message_text "
         "WHERE row_id=OLD.row_id; END;"
         "INSERT OR IGNORE INTO zarvo_store_migrations(name) VALUES ('message_text_v1');"
         "INSERT INTO zarvo_store_migrations(name) VALUES ('message_text_v2');";
}

// The argument as UTF-8 text, bytes that are not UTF-8 read as U+FFFD and
// the replaced text kept in `storage`; nothing after failing the call.
std::optional<std::string_view> text_argument(FunctionCall& call, int i, std::string_view function,
                                              std::string& storage) {
  // SQL NULL is refused here too. `i` counts from 0 and the error text from 1, so index 3 is
  // reported as argument 4.
  if (call.arg_type(i) != SQLITE_TEXT) {
    call.result_error(fmt::format("{}: argument {} is not text", function, i + 1));
    return std::nullopt;
  }
  return text::utf8_lossy_view(call.arg_text(i), storage);
}

// The query argument read once per statement and kept with it.
template <class Decide>
void with_compiled_query(FunctionCall& call, int query_arg, Decide&& decide) {
  const CompiledSearch* search = call.aux<CompiledSearch>(query_arg);
  std::unique_ptr<CompiledSearch> fresh;
  if (!search) {
    fresh = std::make_unique<CompiledSearch>(compile_search(call.arg_text(query_arg)));
    search = fresh.get();
  }
  call.result_int64(decide(*search) ? 1 : 0);
  // Handed over last: `search` points into `fresh` while the decision runs, and SQLite is free to
  // drop kept data as soon as it receives it.
  if (fresh) call.keep_aux(query_arg, std::move(fresh));
}

void message_text_matches(FunctionCall& call) {
  constexpr std::string_view kName = "zarvo_message_text_matches";
  std::string body_storage, share_storage, kind_storage, query_storage;
  auto body = text_argument(call, 0, kName, body_storage);
  if (!body) return;
  auto share_text = text_argument(call, 1, kName, share_storage);
  if (!share_text) return;
  auto kind = text_argument(call, 2, kName, kind_storage);
  if (!kind) return;
  if (call.arg_type(3) != SQLITE_INTEGER)
    return call.result_error(fmt::format("{}: argument 4 is not an integer", kName));
  // Called for its type check; with_compiled_query reads the query argument itself.
  if (!text_argument(call, 4, kName, query_storage)) return;
  const std::int64_t present = call.arg_int64(3);
  // The mask turns the stored '' of an absent member back into nothing. With present 2 the search
  // sees share_text and no body, while a body that is truly empty has bit 1 set and is passed on.
  with_compiled_query(call, 4, [&](const CompiledSearch& search) {
    return search_matches_message(search, present & 1 ? body : std::nullopt, present & 2 ? share_text : std::nullopt,
                                  *kind);
  });
}

// The counterpart for callers that have the payload and not its row in the text table.
void content_matches(FunctionCall& call) {
  constexpr std::string_view kName = "message_content_matches";
  std::string payload_storage, query_storage;
  auto payload = text_argument(call, 0, kName, payload_storage);
  if (!payload || !text_argument(call, 1, kName, query_storage)) return;
  with_compiled_query(call, 1, [&](const CompiledSearch& search) { return payload_matches_search(*payload, search); });
}

}  // namespace

std::string message_text_row_selection(std::string_view prefix, std::string_view source) {
  return row_selection(prefix, source, "");
}

// A store that carries just the v1 marker counts as not built and is rebuilt. The query fails, and
// so does this call, when zarvo_store_migrations does not exist.
std::expected<bool, std::string> message_text_index_built(Connection& db) {
  auto present = db.query_int64("SELECT EXISTS(SELECT 1 FROM zarvo_store_migrations WHERE name='message_text_v2')");
  if (!present) return std::unexpected(present.error().message);
  return *present != 0;
}

std::expected<void, std::string> ensure_message_text_index(Connection& db, stores::MigrationWatch* watch) {
  auto present = message_text_index_built(db);
  if (!present) return std::unexpected(std::move(present.error()));
  if (*present) return {};
  stores::PreparationRows rows(db, watch, stores::PreparationStage::search_table);
  // Table, triggers and markers are committed together, so a marker is not left behind without its
  // table. An error on the way returns before the commit.
  auto transaction = Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error().message);
  if (auto built = db.execute(rebuild_batch()); !built)
    return std::unexpected("Failed to build message text index: " + built.error().message);
  rows.finish();
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error().message);
  return {};
}

std::expected<void, std::string> register_message_text_functions(Connection& db) {
  // Deterministic holds because a result depends on the arguments alone; the kept query saves
  // compiling and does not change the answer.
  constexpr int kFlags = SQLITE_DETERMINISTIC;
  if (auto made = db.create_scalar_function("zarvo_message_text_matches", 5, message_text_matches, kFlags); !made)
    return std::unexpected(made.error().message);
  if (auto made = db.create_scalar_function("message_content_matches", 2, content_matches, kFlags); !made)
    return std::unexpected("Failed to initialize message search: " + made.error().message);
  return {};
}

}  // namespace zarvo::messages
