#pragma once
// A store made from the program's own schema, for a benchmark to fill with
// fixture rows. The benchmark's target defines ZARVO_SCHEMA_DIR.
#include <filesystem>
#include <string_view>

#include "bench/bench_common.hpp"
#include "platform/desktop/whole_files.hpp"
#include "stores/sqlite/connection.hpp"

namespace zarvo::bench {

// Creates the store at `path` with the tables of `schema` (a file of the
// schema folder, "messages.sql"); ends the run on a failure.
inline stores::sqlite::Connection schema_store(const std::filesystem::path& path, std::string_view schema) {
  auto db = stores::sqlite::Connection::open(path.string(), stores::sqlite::kReadWrite | stores::sqlite::kCreate);
  if (!db) die(db.error().message);
  const auto text = desktop::read_whole_file(std::filesystem::path(ZARVO_SCHEMA_DIR) / schema);
  if (!text) die(fmt::format("cannot read the schema {}", schema));
  if (auto made = db->execute(*text); !made) die(made.error().message);
  return std::move(*db);
}

}  // namespace zarvo::bench
