/*
 * Checks how the database is opened and set up, how the later tables and the next list id come
 * about, and the small text helpers. The tests work on real SQLite files in fresh folders: they
 * open one, alter it with plain SQL, then query or reopen it to see what the code kept, added or
 * refused. Where a failure's wording or the raw folder text matters, they call open_cell_site_db
 * directly.
 */
#include "cellular/cell_site_db/database.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;

// Leaves out SQLite's own objects, such as automatic indexes, whose names begin with sqlite_.
// Sorting by type first puts the indexes before the tables in the expected text.
constexpr const char* kSchemaNames =
    "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name";

TEST(OpenCellSiteDb, MakesTheFolderAndTheBaseSchema) {
  const fs::path folder = fresh_dir("open-new") / "a" / "b";
  sql::Connection db = open_test_db(folder);
  EXPECT_TRUE(fs::is_regular_file(folder / "cell-sites.sqlite"));
  EXPECT_EQ(rows(db, kSchemaNames),
            "index|cells_key\nindex|list_files_list\nindex|lists_fingerprint\n"
            "table|cells\ntable|list_files\ntable|lists\ntable|meta");
  EXPECT_EQ(rows(db, "SELECT key, value FROM meta ORDER BY key"), "hash|2\nschema|1");
  EXPECT_EQ(rows(db, "PRAGMA journal_mode"), "wal");
  // In SQLite's numbering, synchronous 1 is NORMAL and temp_store 2 is MEMORY. A negative
  // cache_size counts KiB, so -262144 is 256 MiB. These hold for one connection and must be set at
  // each open, whereas WAL mode stays with the file.
  EXPECT_EQ(rows(db, "PRAGMA synchronous"), "1");
  EXPECT_EQ(rows(db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(rows(db, "PRAGMA temp_store"), "2");
  EXPECT_EQ(rows(db, "PRAGMA cache_size"), "-262144");
  // Bit 3, counted from the low end of the byte, is 1 << 3 = 8, hence 08. The query would fail if
  // the function had not been registered on this connection.
  EXPECT_EQ(rows(db, "SELECT hex(set_bit(x'', 3))"), "08");

  // The file lists in the order added; deleting a list takes its files.
  exec(db,
       "INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) "
       "VALUES (1, 'att', '2024-06', 'month', 'a', 'now', 'f1')");
  exec(db, "INSERT INTO list_files(list_id, path, sha256, size) VALUES (1, 'x.csv', 'ab', 3)");
  exec(db, "DELETE FROM lists WHERE id = 1");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM list_files"), "0");
}

TEST(OpenCellSiteDb, CreatesOnlyWhatIsMissing) {
  const fs::path complete = fresh_dir("open-complete");
  {
    // The inner scope closes this connection, so the next open starts from what the file holds.
    sql::Connection db = open_test_db(complete);
    exec(db, "DELETE FROM meta; DROP INDEX cells_key");
  }
  // All four tables there: nothing is made or added, even with meta empty.
  {
    sql::Connection db = open_test_db(complete);
    EXPECT_EQ(rows(db, "SELECT count(*) FROM meta"), "0");
    EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name = 'cells_key'"), "0");
  }

  const fs::path partial = fresh_dir("open-partial");
  {
    sql::Connection db = open_test_db(partial);
    // With one of the four tables gone the setup has work to do. The hash value is changed to 1
    // because a fresh database gets 2, which tells a kept row from a rewritten one.
    exec(db, "DROP TABLE cells; DELETE FROM meta WHERE key = 'schema'; UPDATE meta SET value = '1' WHERE key = 'hash'");
    exec(db,
         "INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) "
         "VALUES (4, 'att', '2024-06', 'month', 'a', 'now', 'f1')");
  }
  sql::Connection db = open_test_db(partial);
  // The missing schema row is back, while hash keeps its 1: setup adds absent keys and overwrites
  // none.
  EXPECT_EQ(rows(db, "SELECT key, value FROM meta ORDER BY key"), "hash|1\nschema|1");
  EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('cells', 'cells_key')"), "2");
  EXPECT_EQ(rows(db, "SELECT id FROM lists"), "4");
}

// Three obstacles, each stopping a different step: making the folder, applying the settings,
// opening the file.
TEST(OpenCellSiteDb, ReportsEachStepInItsOwnWords) {
  const fs::path root = fresh_dir("open-failures");
  stores::testing::write_file(root / "a-file", "x");
  // A regular file stands where a parent folder is needed, so the folder step fails before SQLite
  // is involved.
  auto in_a_file = open_cell_site_db((root / "a-file" / "db").string());
  ASSERT_FALSE(in_a_file);
  EXPECT_TRUE(in_a_file.error().starts_with("The cell site database folder could not be made: ")) << in_a_file.error();
  EXPECT_TRUE(in_a_file.error().ends_with(")")) << in_a_file.error();  // "(os error N)"

  // Not a database: the settings fail first, with SQLite's text alone.
  const fs::path text = root / "text";
  fs::create_directories(text);
  // SQLite looks at a file's header when a statement first needs it, so opening these 4096 bytes
  // succeeds and the error comes later.
  stores::testing::write_file(text / "cell-sites.sqlite", std::string(4096, 'x'));
  auto not_sqlite = open_cell_site_db(text.string());
  ASSERT_FALSE(not_sqlite);
  EXPECT_EQ(not_sqlite.error(), "file is not a database");

  const fs::path folder_in_place = root / "folder";
  // A folder that bears the database's name cannot be opened as a file, so here the open itself
  // fails.
  fs::create_directories(folder_in_place / "cell-sites.sqlite");
  auto folder = open_cell_site_db(folder_in_place.string());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("The cell site database could not be opened: ")) << folder.error();
}

TEST(OpenCellSiteDb, ReadsARelativeFolderAsAFolderNeverAsAUri) {
  const fs::path root = fresh_dir("open-relative");
  const fs::path before = fs::current_path();
  // The folder under test is relative, so the process's working directory is changed for this one
  // call. It is put back before the assertions, since a failing ASSERT leaves the test at once and
  // later tests would run in the wrong place.
  fs::current_path(root);
  auto db = open_cell_site_db("file:x?mode=ro");
  fs::current_path(before);
  ASSERT_TRUE(db) << db.error();
  // Read as a URI, the text would mean a file x opened read-only. It must instead be the literal
  // name of a folder that gets created.
  EXPECT_TRUE(fs::is_regular_file(root / "file:x?mode=ro" / "cell-sites.sqlite"));
  EXPECT_EQ(rows(*db, "SELECT count(*) FROM meta"), "2");
}

TEST(OpenCellSiteDb, WaitsForAWriterUpToItsBusyTimeout) {
  const fs::path folder = fresh_dir("open-busy");
  sql::Connection writer = open_test_db(folder);
  EXPECT_EQ(rows(writer, "PRAGMA busy_timeout"), "10000");
  // IMMEDIATE takes the write lock at once, without waiting for a first write.
  exec(writer, "BEGIN IMMEDIATE");
  // Opening still succeeds beside the writer: the tables are there, so setup has nothing to write,
  // and WAL lets readers in.
  sql::Connection second = open_test_db(folder);
  // A shorter wait shows the refusal without making the test slow.
  ASSERT_TRUE(second.set_busy_timeout(100));
  auto blocked = second.execute("INSERT INTO meta VALUES ('k', 'v')");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "database is locked");
  exec(writer, "COMMIT");
}

TEST(NextListId, SkipsEveryIdEverGiven) {
  struct Case {
    std::vector<int> lists;
    std::vector<int> removed;
    std::int64_t next;
  };
  // The answer is the highest id in either group plus one: lists 1, 2, 3 with removed 5 give 6,
  // and list 7 with removed 2 gives 8. With neither, counting starts at 1.
  const std::vector<Case> cases = {{{}, {}, 1}, {{1, 2, 3}, {5}, 6}, {{1, 2}, {3}, 4}, {{}, {9}, 10}, {{7}, {2}, 8}};
  int n = 0;
  for (const auto& c : cases) {
    sql::Connection db = open_test_db(fresh_dir("next-id-" + std::to_string(n++)));
    // This first call is for its side effect: the base schema has no removed_lists, and the
    // inserts below need it.
    ASSERT_TRUE(prepare_next_list_id(db));
    for (int id : c.lists)
      exec(db, "INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint) VALUES (" +
                   std::to_string(id) + ", 'att', '2024-06', 'month', 'a', 'now', 'f" + std::to_string(id) + "')");
    for (int id : c.removed) exec(db, "INSERT INTO removed_lists VALUES (" + std::to_string(id) + ")");
    auto next = prepare_next_list_id(db);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, c.next) << n;
  }
}

TEST(SchemaSteps, MakeTheirTablesOnceAndTestForThem) {
  sql::Connection db = open_test_db(fresh_dir("schema-steps"));
  EXPECT_EQ(has_cell_details_table(db), false);
  EXPECT_EQ(cell_site_db_table_exists(db, "cell_rows"), false);
  // The -1 keeps a failed query from passing as the 0 that means no table.
  EXPECT_EQ(cell_sources_table_exists(db).value_or(-1), 0);

  // The first call makes the tables, yet answers false because list 3 is not in row_lists. The row
  // inserted next turns the answer to true for 3 and leaves it false for 4.
  EXPECT_EQ(ensure_row_source_tables(db, 3), false);
  exec(db, "INSERT INTO row_lists VALUES (3)");
  EXPECT_EQ(ensure_row_source_tables(db, 3), true);
  EXPECT_EQ(ensure_row_source_tables(db, 4), false);
  EXPECT_EQ(cell_site_db_table_exists(db, "cell_rows"), true);

  ASSERT_TRUE(prepare_next_list_id(db));
  ASSERT_TRUE(prepare_next_list_id(db));
  EXPECT_EQ(rows(db,
                 "SELECT name FROM sqlite_master WHERE name IN ('detail_dicts', 'detail_dicts_layout', "
                 "'pack_dicts', 'cell_detail_packs', 'pack_layouts', 'removed_lists', 'cell_row_blocks') "
                 "ORDER BY name"),
            "cell_detail_packs\ncell_row_blocks\ndetail_dicts\ndetail_dicts_layout\npack_dicts\npack_layouts\n"
            "removed_lists");
  // One arbitrary column is enough, as these checks answer by the table's presence and not its
  // layout.
  exec(db, "CREATE TABLE cell_details (x)");
  exec(db, "CREATE TABLE cell_sources (x)");
  EXPECT_EQ(has_cell_details_table(db), true);
  EXPECT_EQ(cell_sources_table_exists(db).value_or(-1), 1);

  // A database that cannot be written cannot take the tables.
  sql::Connection read_only = open_test_db(fresh_dir("schema-read-only"));
  // query_only makes SQLite refuse writes on this connection, so creating the later tables fails
  // although the file itself is writable.
  exec(read_only, "PRAGMA query_only = ON");
  auto refused = prepare_next_list_id(read_only);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("The cell site database could not be set up: ")) << refused.error();
}

TEST(PathFileName, TakesTheLastPartInEitherStyle) {
  // The cases cover trailing separators, mixed styles, a bare name and a path made of separators
  // alone, which has no last part and gives an empty name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\lists\\att.csv", "att.csv"},
      {"C:/lists//", "lists"},
      {"C:\\lists\\", "lists"},
      {"att.csv", "att.csv"},
      {"", ""},
      {"//\\", ""},
      {"/srv/a\\b/c.zip", "c.zip"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(path_file_name(path), name) << path;
}

TEST(ErrorText, GivesTheJsonFailureWithItsPlace) {
  try {
    // The literal breaks off at the brace, so parse throws and FAIL is reached only if it did not.
    // The library's what() begins with a bracketed exception id; the expected text starts after
    // it.
    const auto parsed = nlohmann::json::parse("{\"a\": tru}");
    FAIL() << parsed.dump();
  } catch (const nlohmann::json::exception& e) {
    const std::string text = error_text(e);
    EXPECT_TRUE(text.starts_with("parse error at line 1, column ")) << text;
  }
}

}  // namespace
}  // namespace zarvo::cell_site_db
