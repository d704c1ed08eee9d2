#include "support/case_check.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/test_support.hpp"

namespace zarvo::support {
namespace {

namespace fs = std::filesystem;
namespace sqlite = stores::sqlite;
using shell::testing::fresh_dir;
using shell::testing::write_file;

void make_store(const fs::path& path, const char* sql) {
  auto db = sqlite::Connection::open(path.string(), sqlite::kReadWrite | sqlite::kCreate);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute(sql)) << sql;
}

TEST(CaseCheck, ChecksEveryKindOfStorePath) {
  const fs::path dir = fresh_dir("case-check-stores");
  const fs::path good = dir / "messages.sqlite";
  make_store(good,
             "CREATE TABLE messages(id INTEGER PRIMARY KEY, body TEXT);"
             "INSERT INTO messages(id, body) VALUES (1,'a'),(2,'b'),(7,'c');"
             "DELETE FROM messages WHERE id < 7;"
             "CREATE TABLE empty(x);"
             "CREATE TABLE \"odd\"\"name\"(x); INSERT INTO \"odd\"\"name\" VALUES (1);"
             "CREATE TABLE norowid(k TEXT PRIMARY KEY) WITHOUT ROWID; INSERT INTO norowid VALUES ('k');");
  const fs::path upper = dir / "records.SQLITE";
  make_store(upper, "CREATE TABLE records(x); INSERT INTO records VALUES (1);");
  write_file(dir / "not-a-database.sqlite", std::string(4096, 'x'));
  write_file(dir / "messages.jsonl", "{}\n");
  ASSERT_EQ(::mkfifo((dir / "pipe.sqlite").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.sqlite");

  const std::string paths[] = {good.string(),
                               upper.string(),
                               (dir / "not-a-database.sqlite").string(),
                               (dir / "messages.jsonl").string(),
                               (dir / "pipe.sqlite").string(),
                               (dir / "folder.sqlite").string(),
                               (dir / "missing.sqlite").string()};
  std::vector<json> checks;
  for (const auto& path : paths) checks.push_back(check_store_file(path));

  EXPECT_EQ(checks[0]["tables"], json::parse(R"({"empty":null,"messages":7,"norowid":null,"odd\"name":1})"));
  EXPECT_EQ(checks[0]["exists"], true);
  EXPECT_EQ(checks[0]["usable"], true);
  EXPECT_GT(checks[0]["bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(checks[1]["tables"], json::parse(R"({"records":1})"));
  // Opens (SQLite reads lazily) but its table list cannot be read.
  EXPECT_EQ(checks[2]["tables"], json::object());
  EXPECT_FALSE(checks[2].contains("openError"));
  EXPECT_EQ(checks[3], (json{{"bytes", 3}, {"exists", true}, {"path", paths[3]}, {"usable", true}}));
  // A FIFO is there, but it is never opened: the check must not wait on it.
  EXPECT_EQ(checks[4], (json{{"bytes", 0}, {"exists", true}, {"path", paths[4]}, {"usable", false}}));
  EXPECT_EQ(checks[5]["exists"], false);
  EXPECT_FALSE(checks[5].contains("tables"));
  EXPECT_EQ(checks[6], (json{{"bytes", nullptr}, {"exists", false}, {"path", paths[6]}, {"usable", false}}));
}

TEST(CaseCheck, CopiesTheSummaryAndReplacesEachProfilesStores) {
  const fs::path dir = fresh_dir("case-check-summary");
  write_file(dir / "case.json", "{}");
  write_file(dir / "a.jsonl", "x");
  const json summary = {
      {"open", true},
      {"caseName", "Smith"},
      {"profiles", json::array({json{{"provider", "meta"}, {"stores", json::array({5, (dir / "a.jsonl").string()})}},
                                json{{"provider", "google"}}, json(nullptr)})}};
  const json check = build_case_check(summary, dir / "case.json", dir / "gone.data");
  EXPECT_EQ(check["caseFile"], (json{{"exists", true}, {"path", (dir / "case.json").string()}}));
  EXPECT_EQ(check["caseData"], (json{{"exists", false}, {"path", (dir / "gone.data").string()}}));
  EXPECT_EQ(check["caseName"], "Smith");
  ASSERT_EQ(check["profiles"][0]["stores"].size(), 1u);
  EXPECT_EQ(check["profiles"][0]["stores"][0]["path"], (dir / "a.jsonl").string());
  EXPECT_EQ(check["profiles"][1]["stores"], json::array());
  EXPECT_EQ(check["profiles"][2], nullptr);

  const json unsaved = build_case_check(json{{"caseId", nullptr}}, std::nullopt, std::nullopt);
  EXPECT_FALSE(unsaved.contains("caseFile"));
  EXPECT_FALSE(unsaved.contains("caseData"));
  EXPECT_EQ(build_case_check(json("text"), std::nullopt, std::nullopt), json("text"));
}

}  // namespace
}  // namespace zarvo::support
