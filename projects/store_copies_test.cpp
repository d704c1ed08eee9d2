/*
 * Exercises the copying and re-pointing of stores against real files and SQLite databases in fresh
 * folders, checking the changed project JSON, the returned map and the names left in the data
 * folder together. The expected name of a digest-named copy is worked out here from the source's
 * state on disk, so the source must stay unchanged between a copy and its check. Tower-dump cases
 * also watch the diagnostics log and the tower-dump lock, which are shared by the whole process
 * rather than by one test.
 */
#include "projects/store_copies.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <shared_mutex>

#include "platform/crypto/sha256.hpp"
#include "projects/tower_dump_store_lock.hpp"
#include "shell/logs/logs.hpp"
#include "shell/test_support.hpp"
#include "stores/test_support.hpp"

namespace zarvo::projects {
namespace {

namespace testing = shell::testing;
namespace sqlite = stores::sqlite;

// Gives the access and the modification time the same value; copy names depend only on the second.
// A failing assertion leaves just this helper, and the calling test goes on.
void set_store_mtime(const fs::path& path, std::int64_t secs, long nanos) {
  const timespec times[2] = {{secs, nanos}, {secs, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The name copy_case_stores gives a copy: from the canonical path, the size
// and the modification time in nanoseconds.
std::string expected_copy_name(const fs::path& source, std::string_view extension) {
  // Reads the source as it is now, so call it after the last change to the file's time or size. A
  // changed source gives another name.
  struct stat st{};
  EXPECT_EQ(::stat(source.c_str(), &st), 0);
  // A store of 8 bytes modified at 1'700'000'000 s and 5 ns ends its key in
  // ":8:1700000000000000005". The seconds are widened to 64 bits before the multiplication.
  const std::string key = fmt::format("{}:{}:{}", fs::canonical(source).string(), st.st_size,
                                      std::uint64_t(st.st_mtim.tv_sec) * 1'000'000'000u + st.st_mtim.tv_nsec);
  std::string digest;
  // Two digits for each byte keep leading zeros, so 0x0a gives "0a" and the digest is 64
  // characters long.
  for (const std::uint8_t byte : crypto::sha256(key)) digest += fmt::format("{:02x}", byte);
  return fmt::format("index-{}.{}", digest, extension);
}

// A SQLite store with `rows` rows in a table of its own.
void make_sqlite_store(const fs::path& path, int rows) {
  auto db = stores::testing::open_store(path);
  stores::testing::exec(db, "CREATE TABLE records(n INTEGER, body TEXT)");
  for (int i = 0; i < rows; ++i)
    stores::testing::exec(db, fmt::format("INSERT INTO records VALUES ({}, 'row {}')", i, i));
}

// Answers the count as text, or the open error's message in its place, so a failed comparison
// shows why the copy could not be opened. The read-only connection keeps the check from changing
// the copy.
std::string count_rows(const fs::path& path) {
  auto db = sqlite::Connection::open(path.string(), sqlite::kReadOnly);
  if (!db) return db.error().message;
  return stores::testing::rows(*db, "SELECT count(*) FROM records");
}

fs::path diagnostics_log() { return shell::logs_dir() / "diagnostics.log"; }

// Neither member is a store reference: "notes.txt" has the wrong ending and the "index_path" is a
// number. Both must survive untouched while the two marks are still set.
TEST(CaseStoreCopies, ACaseWithoutStoresIsMarkedReferencedAndNotPortable) {
  const fs::path data = testing::fresh_dir("no-stores.data");
  json project = json::parse(R"({"portable":true,"snapshot":{"path":"notes.txt","n":[1,{"index_path":5}]}})");
  auto map = copy_case_stores(project, data);
  ASSERT_TRUE(map) << map.error();
  EXPECT_TRUE(map->empty());
  EXPECT_EQ(project, json::parse(R"({"portable":false,"mediaMode":"referenced",
                                     "snapshot":{"path":"notes.txt","n":[1,{"index_path":5}]}})"));
  EXPECT_TRUE(testing::names_in(data).empty());
}

// The messages store is named in two places but must give one map entry and one file, so four
// references end as three copies.
TEST(CaseStoreCopies, CopiesEachStoreOnceUnderItsDigestAndKeysBookmarksAgain) {
  const fs::path work = testing::fresh_dir("stores");
  const fs::path data = testing::fresh_dir("p.data");
  const fs::path messages = work / "messages.sqlite", lines = work / "chat.jsonl", index = work / "chat.index.jsonl";
  make_sqlite_store(messages, 3);
  testing::write_file(lines, "{\"a\":1}\n");
  testing::write_file(index, "{\"i\":1}\n");
  json project = {{"snapshot",
                   {{"a", {{"message_store", {{"path", messages.string()}}}}},
                    {"b", json::array({{{"path", messages.string()}, {"count", 3}}})},
                    {"chat", {{"path", lines.string()}, {"index_path", index.string()}}}}},
                  {"communicationBookmarks", {{"bookmarks:" + messages.string(), "[1,2]"}, {"other", "x"}}}};
  auto map = copy_case_stores(project, data);
  ASSERT_TRUE(map) << map.error();

  const std::string copy = (data / expected_copy_name(messages, "sqlite")).string();
  const std::string lines_copy = (data / expected_copy_name(lines, "jsonl")).string();
  // The whole "index.jsonl" ending is kept after the digest, not just the last extension.
  const std::string index_copy = (data / expected_copy_name(index, "index.jsonl")).string();
  EXPECT_EQ(*map, (StoreMap{{messages.string(), copy}, {lines.string(), lines_copy}, {index.string(), index_copy}}));
  EXPECT_EQ(project["snapshot"]["a"]["message_store"]["path"], copy);
  EXPECT_EQ(project["snapshot"]["b"][0]["path"], copy);
  EXPECT_EQ(project["snapshot"]["chat"]["index_path"], index_copy);
  // Moved, not copied: a bookmark left under the old path as well would count twice.
  EXPECT_EQ(project["communicationBookmarks"], json({{"bookmarks:" + copy, "[1,2]"}, {"other", "x"}}));
  EXPECT_EQ(testing::names_in(data).size(), 3u);  // no ".pending" left
  EXPECT_EQ(count_rows(copy), "3");
  EXPECT_EQ(testing::read_file(index_copy), "{\"i\":1}\n");

  // Saved again, every reference lies in the data folder already.
  const json saved = project;
  // The references now name files inside the data folder, which keep their path. Copying them
  // again would give each save new names and new files.
  auto again = copy_case_stores(project, data);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(project, saved);

  // A store that changed gets a copy of its own; the old copy stays.
  json fresh = {{"path", messages.string()}};
  // The size stays the same, so the new time alone must change the name. `copy` still holds the
  // name worked out before this line, and the folder grows from three files to four.
  set_store_mtime(messages, 1'700'000'000, 5);
  auto changed = copy_case_stores(fresh, data);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(fresh["path"], (data / expected_copy_name(messages, "sqlite")).string());
  EXPECT_NE(fresh["path"], copy);
  EXPECT_EQ(testing::names_in(data).size(), 4u);
}

// Both refusals come back as an error and not as an exception, and the missing store's reference
// keeps its old text.
TEST(CaseStoreCopies, RefusesMissingStoresAndTimesBeforeNineteenSeventy) {
  const fs::path work = testing::fresh_dir("bad-stores");
  const fs::path data = testing::fresh_dir("bad.data");
  const std::string missing = (work / "gone.sqlite").string();
  json project = {{"x", {{"path", missing}}}};
  EXPECT_EQ(copy_case_stores(project, data).error(),
            "Cannot save missing parsed index " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(project["x"]["path"], missing);

  const fs::path old = work / "old.jsonl";
  testing::write_file(old, "x\n");
  // Ten seconds before 1970 has no unsigned count of nanoseconds to put in the name, so the copy
  // is refused.
  set_store_mtime(old, -10, 0);
  json dated = {{"path", old.string()}};
  EXPECT_EQ(copy_case_stores(dated, data).error(), "second time provided was later than self");
}

TEST(CaseStoreCopies, CopiesTheCommittedRowsOfAStoreOpenElsewhere) {
  const fs::path work = testing::fresh_dir("live");
  const fs::path data = testing::fresh_dir("live.data");
  const fs::path live = work / "live.sqlite";
  // The writer keeps its rows in the write-ahead log: nothing is
  // checkpointed into the store file while it stays open.
  auto writer = stores::testing::open_store(live);
  stores::testing::exec(writer,
                        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                        "CREATE TABLE records(n INTEGER, body TEXT)");
  // Five committed batches of 100 rows make the 500 expected below.
  for (int batch = 0; batch < 5; ++batch) {
    stores::testing::exec(writer, "BEGIN");
    for (int i = 0; i < 100; ++i)
      stores::testing::exec(writer, fmt::format("INSERT INTO records VALUES ({}, '{}')", i, std::string(200, 'x')));
    stores::testing::exec(writer, "COMMIT");
  }
  // This row belongs to a transaction left open during the copy. If it got into the copy, the
  // count would be 501.
  stores::testing::exec(writer, "BEGIN; INSERT INTO records VALUES (-1, 'not committed')");
  // Shows that the log file is really there; without it the test would pass without touching the
  // case it is about.
  ASSERT_TRUE(fs::exists(work / "live.sqlite-wal"));

  json project = {{"path", live.string()}};
  auto map = copy_case_stores(project, data);
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(count_rows(project["path"].get<std::string>()), "500");
  stores::testing::exec(writer, "ROLLBACK");

  // What SQLite cannot read is copied byte for byte.
  const fs::path odd = work / "odd.sqlite";
  // A run of "j" has no SQLite header, so the backup cannot read it and the plain copy has to take
  // over.
  const std::string junk(70'000, 'j');
  testing::write_file(odd, junk);
  json other = {{"path", odd.string()}};
  ASSERT_TRUE(copy_case_stores(other, data));
  EXPECT_EQ(testing::read_file(other["path"].get<std::string>()), junk);
}

// A case whose bookmarks name a tower-dump store.
json tower_case(const fs::path& store) {
  // The second entry has a matching key but a text that is not JSON. Comparing whole projects
  // against this value shows that it is passed over unchanged.
  return {{"communicationBookmarks",
           {{"tools:tower-dump.v1", json_text(json{{"store", store.string()}, {"zoom", 3}})},
            {"tower-dump.v1:bad", "not json"}}}};
}

TEST(TowerDumpStoreCopies, CopiesOnlyStoresNoActionIsWriting) {
  const fs::path work = testing::fresh_dir("towers");
  const fs::path data = testing::fresh_dir("towers.data");
  const fs::path store = work / "tower-dump-1.sqlite";
  make_sqlite_store(store, 2);
  std::error_code ec;
  // Clears what an earlier test may have logged, so that the log's absence later shows the stores
  // were passed over silently.
  fs::remove(diagnostics_log(), ec);

  {  // A tower-dump action is running.
    // The lock is held by this same thread, so a copy that waited for it would not come back. It
    // has to notice the lock and pass the store over.
    std::shared_lock action(tower_dump_store_lock);
    json project = tower_case(store);
    EXPECT_TRUE(copy_tower_dump_stores(project, data).empty());
    EXPECT_EQ(project, tower_case(store));
  }
  // An empty side file is enough to count as in use. Each is removed before the next round, so the
  // two are tested apart and neither blocks the copy further down.
  for (const char* side : {"tower-dump-1.sqlite-wal", "tower-dump-1.sqlite-journal"}) {
    testing::write_file(work / side, "");
    json project = tower_case(store);
    EXPECT_TRUE(copy_tower_dump_stores(project, data).empty()) << side;
    EXPECT_EQ(project, tower_case(store));
    fs::remove(work / side);
  }
  EXPECT_TRUE(testing::names_in(data).empty());
  EXPECT_FALSE(fs::exists(diagnostics_log()));

  json project = tower_case(store);
  const std::string copy = (data / "tower-dump-1.sqlite").string();
  // Tower-dump copies keep the store's own file name, unlike the digest names of the other stores.
  EXPECT_EQ(copy_tower_dump_stores(project, data), (StoreMap{{store.string(), copy}}));
  EXPECT_EQ(project["communicationBookmarks"]["tools:tower-dump.v1"], json_text(json{{"store", copy}, {"zoom", 3}}));
  EXPECT_EQ(count_rows(copy), "2");

  // A copy of the same size, not older, is taken as it is, even while an
  // action runs; a copied entry is not copied again.
  std::shared_lock action(tower_dump_store_lock);
  json again = tower_case(store);
  // The entry is still pointed and still reported in the map, although no bytes are copied this
  // time.
  EXPECT_EQ(copy_tower_dump_stores(again, data), (StoreMap{{store.string(), copy}}));
  // This project's entry already names the file in the data folder, so nothing changes and the map
  // is empty.
  EXPECT_TRUE(copy_tower_dump_stores(project, data).empty());
  EXPECT_FALSE(fs::exists(diagnostics_log()));
}

TEST(TowerDumpStoreCopies, ReportsACopyThatFails) {
  const fs::path work = testing::fresh_dir("tower-fail");
  const fs::path data = testing::fresh_dir("tower-fail.data");
  const fs::path store = work / "tower-dump-2.sqlite";
  make_sqlite_store(store, 1);
  // The copy's final name is taken by a folder that a rename cannot replace.
  fs::create_directories(data / "tower-dump-2.sqlite" / "inside");
  json project = tower_case(store);
  // The failure shows only in the log: the map stays empty and the entry keeps its old path, so
  // the bookmark goes on naming a store that exists.
  EXPECT_TRUE(copy_tower_dump_stores(project, data).empty());
  EXPECT_EQ(project, tower_case(store));
  const std::string log = testing::read_file(diagnostics_log());
  // Searched for rather than compared whole, since the log may hold other fields and lines.
  EXPECT_NE(log.find(R"x("error":"putting in place: Is a directory (os error 21)","phase":"towerDumpStoreNotCopied")x"),
            std::string::npos)
      << log;
}

// Covers a store that is gone, one still present, one with no file to take its place, and one that
// exists but holds no tables.
TEST(StoreRepointing, PointsStoresThatAreGoneAtTheDataFolder) {
  const fs::path data = testing::fresh_dir("moved.data");
  const fs::path work = testing::fresh_dir("still-here");
  make_sqlite_store(data / "index-a.sqlite", 1);
  testing::write_file(data / "index-b.jsonl", "x\n");
  // One byte that is no database is enough, because a tower-dump entry is pointed at a file by its
  // name.
  testing::write_file(data / "tower-dump-3.sqlite", "t");
  make_sqlite_store(data / "present.sqlite", 1);
  // The same name exists in both folders. The reference must stay with the working store, since
  // the data folder only stands in for stores that are gone.
  make_sqlite_store(work / "present.sqlite", 1);
  // A small store without tables of its own holds no data.
  {
    auto empty = stores::testing::open_store(work / "index-e.sqlite");
    stores::testing::exec(empty, "PRAGMA user_version=1");
  }
  make_sqlite_store(data / "index-e.sqlite", 1);

  const std::string old_a = "/old/place/p.data/index-a.sqlite";
  // The Windows path has to give the name "index-b.jsonl" even where a backslash is no separator,
  // so that a project saved on another system finds its copies.
  json project = {
      {"snapshot",
       {{"s", {{"path", old_a}, {"index_path", "C:\\Cases\\p.data\\index-b.jsonl"}}},
        {"t", json::array({{{"path", (work / "present.sqlite").string()}}, {{"path", "/old/none.sqlite"}}})},
        {"e", {{"path", (work / "index-e.sqlite").string()}}}}},
      {"communicationBookmarks",
       {{"k:" + old_a, "v"}, {"tower-dump.v1", json_text(json{{"store", "/old/tower-dump-3.sqlite"}})}}}};
  // The four are index-a, index-b, index-e and the tower-dump entry. The renamed bookmark key is
  // not counted, nor are the two references that keep their paths.
  EXPECT_EQ(repoint_case_stores(project, data), 4u);
  const auto& s = project["snapshot"];
  EXPECT_EQ(s["s"]["path"], (data / "index-a.sqlite").string());
  EXPECT_EQ(s["s"]["index_path"], (data / "index-b.jsonl").string());
  EXPECT_EQ(s["t"][0]["path"], (work / "present.sqlite").string());
  EXPECT_EQ(s["t"][1]["path"], "/old/none.sqlite");
  EXPECT_EQ(s["e"]["path"], (data / "index-e.sqlite").string());
  const auto& bookmarks = project["communicationBookmarks"];
  EXPECT_FALSE(bookmarks.contains("k:" + old_a));
  EXPECT_EQ(bookmarks["k:" + (data / "index-a.sqlite").string()], "v");
  EXPECT_EQ(bookmarks["tower-dump.v1"], json_text(json{{"store", (data / "tower-dump-3.sqlite").string()}}));

  // The new paths name stores that exist, and "/old/none.sqlite" still has no file to take, so a
  // second run changes nothing.
  EXPECT_EQ(repoint_case_stores(project, data), 0u);
}

}  // namespace
}  // namespace zarvo::projects
