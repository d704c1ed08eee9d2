#include "stores/case_store.hpp"

#include <gtest/gtest.h>

#include "stores/test_support.hpp"

namespace zarvo::stores {
namespace {

using testing::create_store;
using testing::exec;
using testing::fresh_dir;
using testing::open_store;
using testing::write_file;
namespace fs = std::filesystem;

TEST(CaseStoreLabel, NamesEachStoreKind) {
  struct Case {
    const char* table;
    const char* label;
  } cases[] = {{"messages", "messages"},     {"emails", "emails"},          {"records", "records"},
               {"ip_logs", "IP logs"},       {"media_items", "media list"}, {"Messages", "parsed records"},
               {"threads", "parsed records"}};
  for (const auto& c : cases) EXPECT_EQ(case_store_label(c.table), c.label) << c.table;
}

TEST(OpenCaseStore, MissingStoresReadAsNotFound) {
  const fs::path dir = fresh_dir("open-case");
  create_store(dir / "records.sqlite", "records");
  write_file(dir / "notes.sqlite", "just some text, not a database");
  fs::create_directory(dir / "folder.sqlite");
  const std::string with_nul = (dir / "records.sqlite").string() + std::string("\0", 1);
  struct Case {
    std::string path;
    const char* table;
  } cases[] = {
      {(dir / "missing.sqlite").string(), "ip_logs"},
      {(dir / "folder.sqlite").string(), "records"},
      {(dir / "records.sqlite").string(), "media_items"},  // a store without the table
      {(dir / "notes.sqlite").string(), "records"},        // not a database: the check fails
      {with_nul, "records"},
  };
  for (const auto& c : cases) {
    auto db = open_case_store(c.path, c.table);
    ASSERT_FALSE(db) << c.path;
    EXPECT_EQ(db.error(), "This case's " + case_store_label(c.table) +
                              " could not be found. Zarvo looked for them at " + c.path +
                              ". If the case was copied or moved from another folder or computer, copy its .data "
                              "folder along with it; otherwise parse the return again.");
  }
  EXPECT_FALSE(fs::exists(dir / "missing.sqlite"));
}

TEST(OpenCaseStore, OpensAStoreThatHoldsItsTableForWriting) {
  const fs::path path = fresh_dir("open-ok") / "records.sqlite";
  create_store(path, "records");
  auto db = open_case_store(path.string(), "records");
  ASSERT_TRUE(db) << db.error();
  exec(*db, "INSERT INTO records(bucket, payload) VALUES ('b', '{}')");
  EXPECT_EQ(db->query_int64("SELECT COUNT(*) FROM records"), 1);
}

TEST(OpenCaseStore, AFailedOpenOfAnExistingFileNamesSqlitesReason) {
  // Case stores are opened with URI file names allowed, so a relative name
  // beginning with "file:" is read as a URI; a bad option fails the open.
  const fs::path dir = fresh_dir("open-fail");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const std::string name = "file:store.sqlite?mode=sideways";
  write_file(dir / name, "");
  auto db = open_case_store(name, "messages");
  fs::current_path(before);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(),
            "Failed to open this case's messages (file:store.sqlite?mode=sideways): no such access mode: sideways");
}

TEST(StoreFilePresent, JudgesByNameSizeAndTables) {
  const fs::path dir = fresh_dir("present");
  write_file(dir / "notes.txt", "");
  write_file(dir / "empty.sqlite", "");
  write_file(dir / "text.sqlite", "not a database at all");
  fs::create_directory(dir / "folder.sqlite");
  {
    auto db = open_store(dir / "UPPER.SQLITE");
    exec(db, "CREATE TABLE t(x)");
  }
  {
    auto db = open_store(dir / "no-tables.sqlite");
    exec(db, "PRAGMA user_version = 3");
  }
  {
    auto db = open_store(dir / "markers-only.sqlite");
    exec(db, "CREATE TABLE zarvo_store_migrations (name TEXT PRIMARY KEY)");
  }
  {
    // "sqlite_" is SQLite's own prefix; a name that merely begins with
    // "sqlite" is a user table.
    auto db = open_store(dir / "sqlitedata.sqlite");
    exec(db, "CREATE TABLE sqlitedata(x)");
  }
  {
    // Sized to exactly 65,536 bytes, which is still opened and inspected
    // (SQLite reads its size from the header and ignores the zero tail);
    // one byte more is judged by its size alone.
    auto db = open_store(dir / "inspected.sqlite");
    exec(db, "CREATE TABLE zarvo_store_migrations (name TEXT PRIMARY KEY)");
  }
  fs::resize_file(dir / "inspected.sqlite", 65536);
  fs::copy_file(dir / "inspected.sqlite", dir / "large.sqlite");
  fs::resize_file(dir / "large.sqlite", 65537);

  struct Case {
    const char* name;
    bool present;
  } cases[] = {
      {"missing.sqlite", false},   {"folder.sqlite", false},       {"notes.txt", true},
      {"empty.sqlite", false},     {"text.sqlite", true},          {"UPPER.SQLITE", true},
      {"no-tables.sqlite", false}, {"markers-only.sqlite", false}, {"sqlitedata.sqlite", true},
      {"inspected.sqlite", false}, {"large.sqlite", true},
  };
  for (const auto& c : cases) EXPECT_EQ(store_file_present((dir / c.name).string()), c.present) << c.name;
}

}  // namespace
}  // namespace zarvo::stores
