#pragma once
// Fixtures shared by the merge tests: a folder with the store already held
// ("existing.sqlite") and the newly written one ("incoming.sqlite").
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/json/json.hpp"
#include "stores/merge_frame.hpp"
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

}  // namespace zarvo::stores::testing
