#pragma once
// What the merges of two stores of one kind share. The store already held
// (`existingPath`) is attached as `previous_store` to a connection on the
// store being written, which is a fresh copy of the newly written store
// (`incomingPath`), or for e-mail that store itself; rows only ever travel
// from `previous_store` into `main`.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stores/sqlite/connection.hpp"

namespace zarvo::stores {

// A merge's answer: the reply's JSON object text, or the user-facing failure.
using MergeReply = std::expected<std::string, std::string>;

inline constexpr std::string_view kPreviousStore = "previous_store";

// The failure texts of the shared steps for one kind of store; each holds
// one {} for the system's or SQLite's text.
struct MergeTexts {
  std::string_view locate_existing;
  std::string_view locate_incoming;
  std::string_view open;
  std::string_view attach;
};

// The absolute final path of an existing file, links followed; the system's
// text when there is none.
std::expected<std::string, std::string> resolve_store_path(const std::string& path);

// A copy of the incoming store beside it, named "{base}-merged-{12 hex}.sqlite",
// with its owner key marked "merged:". Made with SQLite's backup API, so rows
// still in the incoming store's write-ahead log are copied too. The same path
// on both sides copies nothing and returns the incoming path.
std::expected<std::string, std::string> copy_store_for_merge(const std::string& existing, const std::string& incoming);

// The connection a merge writes through; SQLite's text on failure.
sqlite::Result<sqlite::Connection> open_merge_store(const std::string& path);

// Attaches the existing store as `previous_store`; false (nothing attached)
// when it is the store the connection writes. `failure` holds one {}.
std::expected<bool, std::string> attach_previous_store(sqlite::Connection& db, const std::string& existing,
                                                       const std::string& merged, std::string_view failure);

// The column names of a table in the order SQLite lists them; empty for a
// table that does not exist.
std::expected<std::vector<std::string>, std::string> table_columns(sqlite::Connection& db, std::string_view schema,
                                                                   std::string_view table);

// The columns of `main`'s table, in its order and without `row_id`, that the
// same table in `previous_store` has under exactly the same name.
std::expected<std::vector<std::string>, std::string> common_merge_columns(sqlite::Connection& db,
                                                                          std::string_view table);

// Whether the schema holds the table; false on any failure too.
bool table_exists_in_schema(sqlite::Connection& db, std::string_view schema, std::string_view table);

// The quoted names joined with ", ", each after `prefix` (such as "old.").
std::string column_list(std::span<const std::string> columns, std::string_view prefix = {});

// Runs the statements one at a time, stopping at the first failure.
sqlite::Result<> run_each(sqlite::Connection& db, std::span<const std::string> statements);

// The same inside one "BEGIN IMMEDIATE" transaction, committed at the end;
// a failure leaves nothing of it behind.
sqlite::Result<> run_in_write_transaction(sqlite::Connection& db, std::span<const std::string> statements);

// The store a merge writes, open, with the existing store attached unless
// the two are the same store.
struct MergeTarget {
  std::string path;
  sqlite::Connection db;
  bool attached = false;
};

// Resolves both paths, makes the merged copy (or, without `copy`, writes the
// incoming store itself), opens it and attaches the existing store.
std::expected<MergeTarget, std::string> open_merge_target(const std::string& existing_path,
                                                          const std::string& incoming_path, const MergeTexts& texts,
                                                          bool copy);

// Planner statistics for the merge statements, and the end of the
// attachment; neither failure matters to a merge.
void analyze_main(sqlite::Connection& db);
void detach_previous_store(sqlite::Connection& db);

}  // namespace zarvo::stores
