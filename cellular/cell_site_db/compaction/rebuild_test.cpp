#include "cellular/cell_site_db/compaction/rebuild.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cellular/cell_site_db/compaction/testing.hpp"
#include "stores/test_support.hpp"

namespace zarvo::cell_site_db {
namespace {

namespace fs = std::filesystem;
using stores::testing::exec;
using stores::testing::rows;

// A source made as the program makes it, and a new file as the compaction
// opens it: raw, without a journal, the source attached as "src".
struct Rebuild {
  fs::path folder;
  sql::Connection source;
  sql::Connection copy;
  std::atomic<bool> cancel{false};
  std::vector<StageProgress> reports;
  std::function<void(const StageProgress&)> on_report;
  CompactResult result;

  void open(const std::string& name) {
    folder = stores::testing::fresh_dir(name);
    source = testing::open_test_db(folder / "db");
    copy = *sql::Connection::open((folder / "db" / "new.sqlite").string(), sql::kReadWrite | sql::kCreate);
    exec(copy, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    ASSERT_TRUE(copy.attach((folder / "db" / kDatabaseFileName).string(), "src"));
  }
  Outcome<> run() {
    return rebuild_compacted_db(
        source, copy, "12:34.5", cancel,
        [this](const StageProgress& p) {
          reports.push_back(p);
          if (on_report) on_report(p);
        },
        result);
  }
  // Each stage name once, in the order they came; the places' reports are
  // left out, as their pace decides whether one goes out.
  std::vector<std::string> phases() const {
    std::vector<std::string> seen;
    for (const StageProgress& p : reports) {
      const std::string name = p.stage.substr(0, p.stage.find(':'));
      if (name != "Copying the cells' places" && (seen.empty() || seen.back() != name)) seen.push_back(name);
    }
    return seen;
  }
};

// Two carriers' lists with their other columns and provenance; a table of
// the program's own that the compaction does not know, whose counter ran
// past its rows; an index of that table; a mark of an earlier compaction; a
// removed list; and a place whose id lies far beyond the others.
void fill_source(Rebuild& r) {
  const fs::path files = r.folder / "lists";
  testing::add_market_list(r.source, r.folder / "db", files, "att", "North");
  testing::add_market_list(r.source, r.folder / "db", files, "tmo", "East", 40);
  exec(r.source, R"(
    CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL);
    INSERT INTO notes(text) VALUES ('a'), ('b'), ('c');
    DELETE FROM notes WHERE id = 3;
    CREATE INDEX notes_text ON notes(text);
    INSERT OR REPLACE INTO meta(key, value) VALUES ('compacted_from', 'earlier|checked');
    INSERT INTO removed_lists(list_id) VALUES (9);
    UPDATE cells SET id = 2500000 WHERE id = (SELECT max(id) FROM cells);
  )");
}

TEST(CompactionRebuild, CopiesPacksIndexesChecksAndMarksTheNewFile) {
  Rebuild r;
  r.open("rebuild-whole");
  fill_source(r);
  const std::string cell_ids = rows(r.source, "SELECT group_concat(id) FROM (SELECT id FROM cells ORDER BY id)");
  const std::string made_later = rows(
      r.source,
      "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND name <> 'detail_dicts_layout'");

  ASSERT_TRUE(r.run()) << r.run().error();

  EXPECT_GT(r.result.details, 160u);
  EXPECT_EQ(r.result.packs, 160u);  // 120 and 40 cells, each one pack
  EXPECT_EQ(r.result.rows, r.result.details);
  EXPECT_EQ(r.result.blocks, 2u);
  EXPECT_EQ(rows(r.copy, "SELECT count(*), sum(rows) FROM cell_detail_packs"),
            fmt::format("{}|{}", r.result.packs, r.result.details));
  // Ids kept across the gap; the rows now live in packs and blocks only.
  EXPECT_EQ(rows(r.copy, "SELECT group_concat(id) FROM (SELECT id FROM cells ORDER BY id)"), cell_ids);
  EXPECT_EQ(rows(r.copy,
                 "SELECT (SELECT count(*) FROM cell_details), (SELECT count(*) FROM cell_rows), "
                 "(SELECT count(*) FROM removed_lists)"),
            "0|0|0");
  // The unknown table whole, its counter as the source had it.
  EXPECT_EQ(rows(r.copy, "SELECT group_concat(text) FROM notes"), "a,b");
  EXPECT_EQ(rows(r.copy, "SELECT seq FROM sqlite_sequence WHERE name = 'notes'"), "3");
  EXPECT_EQ(rows(r.copy, "SELECT value FROM meta WHERE key = 'compacted_from'"), "12:34.5|checked");
  EXPECT_EQ(rows(r.copy,
                 "SELECT count(*) FROM sqlite_master WHERE name IN ('notes_text', 'cells_key', "
                 "'lists_fingerprint', 'detail_dicts_layout')"),
            "4");
  EXPECT_EQ(rows(r.copy, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(rows(r.copy, "SELECT group_concat(name) FROM pragma_database_list"), "main");

  EXPECT_EQ(r.phases(),
            (std::vector<std::string>{"Copying the lists", "Learning how the carriers' rows are written",
                                      "Packing the carriers' rows", "Packing where each cell came from",
                                      "Indexing the cells", "Checking the compacted database against the original"}));
  // Only the indexes the new file lacked are made, each reported before.
  std::vector<std::string> indexing;
  for (const StageProgress& p : r.reports)
    if (p.stage.starts_with("Indexing the cells")) indexing.push_back(p.stage);
  EXPECT_EQ(std::to_string(indexing.size()), made_later);
  EXPECT_EQ(indexing.front(), "Indexing the cells: 84%");
  EXPECT_EQ(r.reports.back().stage, "Checking the compacted database against the original: 100%");
  EXPECT_EQ(r.reports.back().rows, r.result.details);
}

TEST(CompactionRebuild, ABaseSchemaAloneGivesEveryLaterTableEmpty) {
  Rebuild r;
  r.open("rebuild-base");
  ASSERT_TRUE(r.run()) << r.run().error();
  EXPECT_EQ(r.result.details + r.result.packs + r.result.rows + r.result.blocks + r.result.dictionaries, 0u);
  EXPECT_EQ(rows(r.copy,
                 "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('detail_dicts', "
                 "'pack_dicts', 'cell_detail_packs', 'pack_layouts', 'removed_lists', 'cell_row_blocks', "
                 "'detail_lists', 'detail_layouts', 'cell_details', 'row_lists', 'row_sources', 'cell_rows')"),
            "12");
  EXPECT_EQ(rows(r.copy, "SELECT value FROM meta WHERE key = 'compacted_from'"), "12:34.5|checked");
  EXPECT_EQ(r.reports.back().stage, "Checking the compacted database against the original: 100%");
  EXPECT_EQ(r.reports.back().rows, 0u);
}

TEST(CompactionRebuild, SchemaTextRunsOnlyAsTheOneStatementItClaimsToBe) {
  EXPECT_TRUE(is_table_definition("CREATE TABLE t(a)"));
  EXPECT_TRUE(is_table_definition("create  table\n\"t\"(a)"));
  EXPECT_TRUE(is_index_definition("CREATE UNIQUE INDEX i on t(a)"));
  EXPECT_TRUE(is_index_definition("Create Index i ON t(a)"));
  for (const char* other :
       {"", "CREATE", "CREATE TABLEX t(a)", "CREATE VIRTUAL TABLE t USING fts5(a)", "CREATE TEMP TABLE t(a)",
        "CREATE TRIGGER x AFTER INSERT ON t BEGIN SELECT 1; END", "ATTACH 'x' AS y", "DROP TABLE t"}) {
    EXPECT_FALSE(is_table_definition(other)) << other;
    EXPECT_FALSE(is_index_definition(other)) << other;
  }

  // Definitions edited in the source's schema: a second statement after one
  // that may run, and what the new file's data refuses. Each fails with its
  // step's text, and the source is left as it was.
  struct Case {
    const char* name;
    const char* edit;
    const char* error_start;
  };
  const std::vector<Case> cases = {
      {"table-tail", "UPDATE sqlite_master SET sql = sql || '; DELETE FROM src.lists' WHERE name = 'notes'",
       "The compacted database could not be set up: "},
      {"index-tail", "UPDATE sqlite_master SET sql = sql || '; DELETE FROM src.lists' WHERE name = 'notes_text'",
       "The index notes_text could not be made: "},
      {"index-unique",
       "UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX notes_text ON notes(seen)' "
       "WHERE name = 'notes_text'",
       "The index notes_text could not be made: UNIQUE constraint failed"},
  };
  for (const Case& c : cases) {
    Rebuild r;
    r.open(fmt::format("rebuild-schema-{}", c.name));
    testing::add_market_list(r.source, r.folder / "db", r.folder / "lists", "att", "North", 10);
    exec(r.source,
         "CREATE TABLE notes (text TEXT, seen INTEGER); INSERT INTO notes VALUES ('a', 1), ('b', 1); "
         "CREATE INDEX notes_text ON notes(seen);");
    exec(r.source, fmt::format("PRAGMA writable_schema=ON; {}; PRAGMA writable_schema=OFF;", c.edit));
    // The edited schema is read again as a new connection would read it.
    r.source = testing::open_test_db(r.folder / "db");
    auto rebuilt = r.run();
    ASSERT_FALSE(rebuilt) << c.name;
    EXPECT_TRUE(rebuilt.error().starts_with(c.error_start)) << c.name << ": " << rebuilt.error();
    EXPECT_EQ(rows(r.source, "SELECT count(*) FROM lists"), "1") << c.name;
  }
}

TEST(CompactionRebuild, ACancelWhileThePlacesAreCopiedStopsAfterTheRangeRunning) {
  Rebuild r;
  r.open("rebuild-cancel-places");
  testing::add_market_list(r.source, r.folder / "db", r.folder / "lists", "att", "North", 3);
  // Places at 1, 2, 3 and one in each of the next two ranges.
  exec(r.source, "UPDATE cells SET id = 1000001 WHERE id = 2; UPDATE cells SET id = 2000001 WHERE id = 3;");
  ASSERT_TRUE(r.copy.create_scalar_function(
      "test_cancel", 0,
      [&](sql::FunctionCall& call) {
        r.cancel = true;
        call.result_null();
      },
      0));
  // Once the tables are made, the first place of the second range sets the
  // flag while its statement runs.
  r.on_report = [&](const StageProgress& p) {
    if (p.stage.starts_with("Copying the lists"))
      exec(r.copy,
           "CREATE TEMP TRIGGER stop AFTER INSERT ON main.cells WHEN NEW.id >= 1000001 "
           "BEGIN SELECT test_cancel(); END");
  };
  auto rebuilt = r.run();
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error(), "Canceled.");
  EXPECT_EQ(rows(r.copy, "SELECT group_concat(id) FROM (SELECT id FROM main.cells ORDER BY id)"), "1,1000001");
  EXPECT_EQ(rows(r.copy, "SELECT count(*) FROM meta WHERE key = 'compacted_from'"), "0");
}

}  // namespace
}  // namespace zarvo::cell_site_db
