/*
 * Checks the path shortening by itself and then the whole rewrite against a small database.
 * paths_db fills that database with full paths next to stored ones, stored_paths prints the three
 * tables as one text, and kRelocated is that text after a successful rewrite. The two relocation
 * tests compare these to cover a first run, a repeated run, a missing cell_sources table, and a
 * failure followed by a retry.
 */
#include "cellular/cell_site_db/stored_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellular/cell_site_db/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;
using stores::testing::rows;
using testing::open_test_db;

TEST(StoredPaths, CopiesKeepTheirPathFromTheOriginalsFolderOn) {
  // Pairs of input and expected result. They cover both separators, a capital letter, a nested
  // second "originals", paths already in stored form, and texts that must pass through untouched,
  // the empty one included.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(D:\CellDB\originals\12\list.csv)", R"(originals\12\list.csv)"},
      {R"(D:\CellDB\Originals\12\list.csv)", R"(Originals\12\list.csv)"},
      {"D:/CellDB/originals/12/list.csv", "originals/12/list.csv"},
      {"/home/a/originals/x/originals/12/list.csv", "originals/x/originals/12/list.csv"},
      {R"(originals\12\list.csv)", R"(originals\12\list.csv)"},
      {"Originals/12/list.csv", "Originals/12/list.csv"},
      {R"(D:\elsewhere\list.csv)", R"(D:\elsewhere\list.csv)"},
      {"D:/unoriginals/list.csv", "D:/unoriginals/list.csv"},
      {"", ""},
  };
  for (const auto& [copy, stored] : cases) EXPECT_EQ(stored_copy_path(copy), stored) << copy;
}

// List 1 holds full paths to be shortened, list 2 is already in stored form, and list 3 has an
// empty source. Cells 10 and 11 share a path, so a single update has to reach both. cell_sources
// is created here because a newly opened database does not have it.
sql::Connection paths_db(const std::string& name) {
  sql::Connection db = open_test_db(fresh_dir(name));
  exec(db, R"(
    INSERT INTO lists(id, carrier, as_of, precision, label, added_at, fingerprint, source) VALUES
      (1, 'att', '2024-05', 'month', 'L1', 'now', 'f1', 'C:\Lists\ATT'),
      (2, 'att', '2024-06', 'month', 'L2', 'now', 'f2', 'Imported from share.zarvocells'),
      (3, 'att', '2024-07', 'month', 'L3', 'now', 'f3', '');
    INSERT INTO list_files(list_id, path, sha256, size, copy) VALUES
      (1, 'C:\Lists\ATT\2024-05.xlsx', 'a', 1, 'D:\CellDB\originals\1\2024-05.xlsx'),
      (1, '\\share\lists\b.csv', 'b', 1, ''),
      (2, 'list.csv', 'c', 1, 'originals/2/list.csv');
    CREATE TABLE cell_sources (list_id INTEGER NOT NULL, cell TEXT NOT NULL, path TEXT NOT NULL, member TEXT NOT NULL,
      sheet TEXT NOT NULL, row INTEGER NOT NULL, PRIMARY KEY(list_id, cell)) WITHOUT ROWID;
    INSERT INTO cell_sources VALUES (1, '10', '/data/a.csv', '', '', 2), (1, '11', '/data/a.csv', '', '', 3),
      (1, '12', 'b.csv', '', '', 4);
    -- A row already in stored form must not be written.
    CREATE TRIGGER stored_rows_stay BEFORE UPDATE ON list_files WHEN old.list_id = 2
      BEGIN SELECT RAISE(ABORT, 'rewrote a stored row'); END;
  )");
  return db;
}

// Columns are joined by "|", rows by a newline and tables by "--". The blank line before the
// second "--" is the empty source of list 3.
const char* const kRelocated =
    "2024-05.xlsx|originals\\1\\2024-05.xlsx\nb.csv|\nlist.csv|originals/2/list.csv\n--\n"
    "ATT\nImported from share.zarvocells\n\n--\n10|a.csv\n11|a.csv\n12|b.csv";

// The ORDER BY clauses fix the row order, so two results can be compared as plain text.
std::string stored_paths(sql::Connection& db) {
  return rows(db, "SELECT path, copy FROM list_files ORDER BY rowid") + "\n--\n" +
         rows(db, "SELECT source FROM lists ORDER BY id") + "\n--\n" +
         rows(db, "SELECT cell, path FROM cell_sources ORDER BY cell");
}

TEST(StoredPaths, RelocationRewritesFullPathsOnceAndMarksIt) {
  sql::Connection db = paths_db("paths-relocate");
  ASSERT_EQ(relocate_stored_paths(db), Outcome<>{});
  EXPECT_EQ(stored_paths(db), kRelocated);
  EXPECT_EQ(rows(db, "SELECT value FROM meta WHERE key = 'paths'"), "names");

  // Marked: not read again, whatever the marker holds.
  exec(db, "UPDATE meta SET value = 'other' WHERE key = 'paths'; UPDATE lists SET source = 'C:\\x\\y' WHERE id = 3");
  // Had this call read the table again, 'C:\x\y' would have become 'y'.
  ASSERT_EQ(relocate_stored_paths(db), Outcome<>{});
  EXPECT_EQ(rows(db, "SELECT source FROM lists WHERE id = 3"), "C:\\x\\y");

  // A database without cell_sources must still relocate without an error.
  sql::Connection without_sources = open_test_db(fresh_dir("paths-no-cell-sources"));
  EXPECT_EQ(relocate_stored_paths(without_sources), Outcome<>{});
}

TEST(StoredPaths, AFailedRewriteChangesNothingAndLeavesTheMarkerUnset) {
  sql::Connection db = paths_db("paths-failure");
  // list_files is rewritten before lists, so when this trigger fires the file paths have already
  // changed. RAISE(ABORT) undoes only the failing statement; restoring those file paths takes the
  // rollback of the whole transaction.
  exec(db, "CREATE TRIGGER no_sources BEFORE UPDATE ON lists BEGIN SELECT RAISE(ABORT, 'sources are fixed'); END");
  const std::string before = stored_paths(db);
  // The trigger's own message must arrive as the error text.
  EXPECT_EQ(relocate_stored_paths(db), Outcome<>(std::unexpected(std::string("sources are fixed"))));
  EXPECT_EQ(stored_paths(db), before);
  EXPECT_EQ(rows(db, "SELECT count(*) FROM meta WHERE key = 'paths'"), "0");
  // With no marker left behind, the next call starts over and reaches the full result.
  exec(db, "DROP TRIGGER no_sources");
  ASSERT_EQ(relocate_stored_paths(db), Outcome<>{});
  EXPECT_EQ(stored_paths(db), kRelocated);
}

}  // namespace
}  // namespace zarvo::cell_site_db
