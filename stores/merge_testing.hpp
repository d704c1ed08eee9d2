#pragma once
// Fixtures shared by the merge tests: a folder with the store already held
// ("existing.sqlite") and the newly written one ("incoming.sqlite").
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/json/json.hpp"
#include "stores/merge_frame.hpp"
#include "stores/sqlite/connection.hpp"
#include "stores/test_support.hpp"

namespace zarvo::stores::testing {

struct MergePair {
  fs::path dir, existing, incoming;
  sqlite::Connection existing_db, incoming_db;

  // Closes both fixture connections, so that the merge sees what they wrote.
  void close() {
    existing_db.close();
    incoming_db.close();
  }
  std::string existing_path() const { return existing.string(); }
  std::string incoming_path() const { return incoming.string(); }
};

inline MergePair merge_pair(const std::string& name, std::string_view kind) {
  MergePair pair;
  pair.dir = fresh_dir(name);
  pair.existing = pair.dir / "existing.sqlite";
  pair.incoming = pair.dir / "incoming.sqlite";
  pair.existing_db = create_store(pair.existing, kind);
  pair.incoming_db = create_store(pair.incoming, kind);
  return pair;
}

// The reply of a merge that must succeed, as JSON.
inline json reply_json(const MergeReply& reply) {
  EXPECT_TRUE(reply) << reply.error();
  if (!reply) return json::object();
  auto parsed = parse_json(*reply);
  EXPECT_TRUE(parsed && parsed->is_object()) << *reply;
  return parsed ? *parsed : json::object();
}

inline std::string dump_at(const fs::path& path) {
  sqlite::Connection db = open_store(path);
  return dump_store(db);
}

// The files of the folder, by name, in order.
inline std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The merge of each pair of paths fails with its error.
struct MergeFailure {
  std::string existing, incoming, error;
};
using MergeFunction = MergeReply (*)(const std::string&, const std::string&);

inline void expect_failures(MergeFunction merge, std::initializer_list<MergeFailure> cases) {
  for (const auto& c : cases) {
    auto reply = merge(c.existing, c.incoming);
    ASSERT_FALSE(reply) << *reply;
    EXPECT_EQ(reply.error(), c.error);
  }
}

// Merged with itself, the incoming store (already written and closed) is
// described by `want` and left byte for byte as it was.
inline void expect_same_store_described(const MergePair& pair, MergeFunction merge, const json& want) {
  const std::string before = dump_at(pair.incoming);
  EXPECT_EQ(reply_json(merge(pair.incoming_path(), pair.incoming_path())), want);
  EXPECT_EQ(dump_at(pair.incoming), before);
}

// A column named `crafted` in `table` of both stores (and a column "note" in
// the newer one, for an unquoted name to close the column list at) is only
// ever a name: the one row of the earlier store, (`id_column`, `payload`, the
// crafted column) = (`id`, '{}', 'kept'), is merged whole, and `kept_table`
// is still there.
inline void expect_crafted_column_is_only_a_name(MergeFunction merge, std::string_view kind, std::string_view table,
                                                 std::string_view crafted, std::string_view id_column,
                                                 std::string_view id, std::string_view kept_table,
                                                 std::string_view other_columns = "",
                                                 std::string_view other_values = "") {
  auto pair = merge_pair(fmt::format("{}-crafted", kind), kind);
  const std::string column = sqlite::quote_identifier(crafted);
  exec(pair.incoming_db, fmt::format("ALTER TABLE {} ADD COLUMN note TEXT", table));
  for (auto* db : {&pair.existing_db, &pair.incoming_db})
    exec(*db, fmt::format("ALTER TABLE {} ADD COLUMN {} TEXT", table, column));
  exec(pair.existing_db, fmt::format("INSERT INTO {}({}, {}payload, {}) VALUES ('{}', {}'{{}}', 'kept')", table,
                                     id_column, other_columns, column, id, other_values));
  pair.close();
  const json reply = reply_json(merge(pair.existing_path(), pair.incoming_path()));
  EXPECT_EQ(reply.at("count"), 1);
  sqlite::Connection merged = open_store(reply.value("path", ""));
  EXPECT_EQ(rows(merged, fmt::format("SELECT {}, {} FROM {}", id_column, column, table)), fmt::format("{}|kept", id));
  EXPECT_EQ(rows(merged, fmt::format("SELECT name FROM sqlite_master WHERE name = '{}'", kept_table)), kept_table);
}

}  // namespace zarvo::stores::testing
