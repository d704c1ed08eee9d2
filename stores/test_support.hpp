#pragma once
// Store fixtures for the tests: stores are created from the back end's own
// schema files, so the tests read what the back end writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "stores/sqlite/connection.hpp"

namespace zarvo::stores::testing {

namespace fs = std::filesystem;

// A fresh empty folder under this test process's temporary root, which is
// removed when the tests end.
fs::path fresh_dir(const std::string& name);

// The text of backend/schema/{kind}.sql ("records", "messages",
// "emails", "ip_logs", "media"), found through ZARVO_SOURCE_DIR.
std::string schema_sql(std::string_view kind);

// Creates a store of that kind at `path` and returns a writable connection.
sqlite::Connection create_store(const fs::path& path, std::string_view kind);
sqlite::Connection open_store(const fs::path& path);

// Runs SQL that must succeed (the test fails otherwise).
void exec(sqlite::Connection& db, std::string_view sql);
// The rows of a query, each row's columns joined by "|" (NULL as "NULL"),
// rows joined by "\n".
std::string rows(sqlite::Connection& db, std::string_view sql);

// Every schema entry and every row of every table, for comparing a store
// before and after.
std::string dump_store(sqlite::Connection& db);

void write_file(const fs::path& path, std::string_view content);

// Sets TZ for the life of the object and restores it after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace zarvo::stores::testing
