/*
 * Checks the range counts against real SQLite files, mostly by comparing one text that holds
 * either the three counts or the error. A twelve-row fixture store mixes exact keys, keys that
 * have to be read as times, and undated rows. The summary tests change a key in the file while
 * holding its size and modification time, to see which difference makes the next count scan again.
 * The fixture's numbers depend on its New York zone.
 */
#include "stores/record_range.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "stores/test_support.hpp"

namespace zarvo::stores {
namespace {

using testing::create_store;
using testing::exec;
using testing::fresh_dir;
using testing::open_store;
using testing::ScopedTimeZone;
namespace fs = std::filesystem;

struct Record {
  const char* bucket;
  const char* sort_key;
  const char* payload;
};

// A failed ASSERT_ returns from this function only, which must return void for it, so the caller
// goes on with the rows stored so far.
void insert(sqlite::Connection& db, const std::vector<Record>& records) {
  auto statement = db.prepare("INSERT INTO records(bucket, sort_key, payload) VALUES (?, ?, ?)");
  ASSERT_TRUE(statement);
  for (const auto& r : records) ASSERT_TRUE(statement->bind_all({r.bucket, r.sort_key, r.payload}) && statement->run());
}

std::string tally_text(const std::expected<RecordRangeTally, std::string>& t) {
  if (!t) return "error: " + t.error();
  return std::to_string(t->total) + "/" + std::to_string(t->in_range) + "/" + std::to_string(t->undated);
}

TEST(ExactUtcKey, FormMatchesTheSqlCondition) {
  struct Case {
    const char* key;
    bool exact;
  } cases[] = {
      {"2024-03-01T08:15:00Z", true},       {"2024-03-01T08:15:00.250Z", true}, {"2024-03-01T08:15:00..1Z", true},
      {"2024-03-01T08:15:00", false},       {"2024-03-01T08:15:00z", false},    {"2024-03-01t08:15:00Z", false},
      {"2024-03-01T08:15:00+00:00", false}, {"2024-03-01 08:15:00Z", false},    {"2024-03-01T08:15:0Z", false},
      {"2024-03-01T08:15:00.2x5Z", false},  {"2024-03-01T08:15:00Z ", false},   {"", false},
  };
  auto db = open_store(fresh_dir("exact") / "s.sqlite");
  exec(db, "CREATE TABLE records(sort_key TEXT)");
  for (const auto& c : cases) {
    EXPECT_EQ(is_exact_utc_key(c.key), c.exact) << c.key;
    // GLOB fixes the first 19 characters and the closing Z, case included. The rest takes what
    // lies between them and strips digits and points from its right end: ".2x5" leaves ".2x" and
    // is refused, while "..1" leaves nothing and passes.
    auto sql = db.prepare(
        "SELECT ?1 GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]*Z' "
        "AND rtrim(substr(?1, 20, length(?1) - 20), '0123456789.') = ''");
    ASSERT_TRUE(sql && sql->bind_all({c.key}));
    EXPECT_EQ(sql->single_int64(), c.exact ? 1 : 0) << c.key;
  }
}

class RecordRange : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fresh_dir("range") / "records.sqlite").string();
    auto db = create_store(path, "records");
    // Seven rows are dated: four by exact keys, three by keys read as instants. Five are undated:
    // the two without a time, the unresolved zone, the empty key and "not a date".
    insert(db, {
                   {"b1", "2024-03-31T23:59:59.900Z", R"({"time":"x"})"},
                   {"b1", "2024-04-01T00:00:00Z", R"({"time":"x"})"},
                   {"b2", "2024-03-05T10:00:00Z", R"({})"},           // a key but no time: undated
                   {"b2", "2024-03-05T10:00:00Z", R"({"time":""})"},  // likewise
                   {"b2", "2024-03-05T12:00:00Z", R"({"time":"t"})"},
                   {"b1", "2024-03-31 10:00:00 UTC", R"({"time":"t"})"},  // read as UTC
                   {"b3", "2024-03-05 10:00:00", R"({"time":"t"})"},      // local: 15:00Z
                   {"b3", "2024-03-05T10:00:00+00:00", R"({"time":"t"})"},
                   {"b3", "2024-03-05 zone unresolved", R"({"time":"t"})"},
                   {"b1", "", R"({"time":"t"})"},
                   {"b1", "2024-02-29T19:30:00Z", R"({"time":"t"})"},
                   {"b4", "not a date", "not even JSON"},  // never looked into
               });
  }

  // Held for the whole test, because the key without a zone is read in local time: 10:00 on 5
  // March is 15:00Z only at New York's winter offset of -05:00.
  ScopedTimeZone zone{"America/New_York"};
  std::string path;
};

TEST_F(RecordRange, CountsDatedRowsBetweenTheBounds) {
  // Only in_range varies; the total of 12 and the 5 undated rows do not depend on the bounds. For
  // instance, from 2024-03-01T00:00:00+05:00 means from 2024-02-29T19:00:00Z, which lets in the
  // 19:30 row and so all 7 dated ones.
  struct Case {
    const char* from;
    const char* to;
    int in_range;
  } cases[] = {
      {"", "", 12},
      {"word", "2024-03-01T08:15", 12},  // neither bound reads: every row
      {"2024-03-01T00:00:00", "2024-03-31T23:59:59", 5},
      // A date alone takes in its whole day, for exact keys and read ones.
      {"2024-03-01", "2024-03-31", 5},
      {"2024-03-31", "2024-03-31", 2},
      {"", "2024-03-05T10:00:00", 2},
      {"2024-04-01T00:00:00", "", 1},
      // Bounds with an offset are compared in UTC on both sides.
      {"2024-03-01T00:00:00+05:00", "", 7},
      {"", "2024-03-05T10:00:00-05:00", 4},
      {"2024-03-05T15:00:00", "2024-03-05T15:00:00", 1},
  };
  // Each range counted as a store's first count (in the pass that makes its
  // summary, on a copy of its own) and from the kept summary of the store.
  int copies = 0;
  for (const auto& c : cases) {
    const std::string copy =
        (fs::path(path).parent_path() / ("first-" + std::to_string(++copies) + ".sqlite")).string();
    fs::copy_file(path, copy);
    // The copy has a new name for each case, so no earlier summary can serve it, while the
    // original is scanned in the first case and reused afterwards.
    for (const std::string& store : {copy, path}) {
      auto tally = count_store_records_in_range(store, c.from, c.to);
      EXPECT_EQ(tally_text(tally), "12/" + std::to_string(c.in_range) + "/5")
          << c.from << " .. " << c.to << " " << store;
    }
  }
}

TEST_F(RecordRange, ReplyListsEveryPathInOrder) {
  const std::string missing = (fs::path(path).parent_path() / "missing.sqlite").string();
  // With no upper bound the row of 1 April joins the five of March, giving 6. The missing store
  // gets an error entry without costing the other its counts.
  EXPECT_EQ(count_record_stores_in_range({path, missing}, "2024-03-01", ""),
            R"([{"in_range":6,"path":")" + path + R"(","total":12,"undated":5},)" +
                R"({"error":"Failed to open SQLite record store: unable to open database file","path":")" + missing +
                R"("}])");
  EXPECT_EQ(count_record_stores_in_range({}, "", ""), "[]");
  // Counting must not create a store that was absent.
  EXPECT_FALSE(fs::exists(missing));
}

// Rewrites a row's key in place (same length, so the file keeps its size)
// and puts the file's modification time back, or moves it by a nanosecond.
void rewrite_key_in_place(const std::string& path, const char* from, const char* to, long nanosecond_shift) {
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    // The inner block closes the connection before the times are set below, so that no later write
    // can move them again.
    auto db = open_store(path);
    auto update = db.prepare("UPDATE records SET sort_key = ? WHERE sort_key = ?");
    ASSERT_TRUE(update && update->bind_all({to, from}) && update->run());
  }
  timespec times[2] = {before.st_atim, before.st_mtim};
  times[1].tv_nsec += nanosecond_shift;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
}

TEST_F(RecordRange, SummaryIsKeptWhileTheFileIsUnchanged) {
  const char* from = "2024-03-01";
  const char* to = "2024-03-31";
  EXPECT_EQ(tally_text(count_store_records_in_range(path, from, to)), "12/5/5");
  // The cached summary still holds the old key's instant...
  rewrite_key_in_place(path, "2024-03-05 10:00:00", "2023-03-05 10:00:00", 0);
  EXPECT_EQ(tally_text(count_store_records_in_range(path, from, to)), "12/5/5");
  // ...until the modification time differs, even by a nanosecond.
  rewrite_key_in_place(path, "2023-03-05 10:00:00", "2023-03-05 10:00:00", 1);
  // The second rewrite stores the same key and only shifts the time. The new scan finds the 2023
  // key left by the first rewrite, so 5 drops to 4.
  EXPECT_EQ(tally_text(count_store_records_in_range(path, from, to)), "12/4/5");
}

TEST_F(RecordRange, AnotherStorePutInItsPlaceIsCountedAgain) {
  const char* from = "2024-03-01";
  const char* to = "2024-03-31";
  EXPECT_EQ(tally_text(count_store_records_in_range(path, from, to)), "12/5/5");
  // A copy with one key moved out of the range, given the same size and
  // modification time, then renamed over the store: only its inode differs.
  const std::string copy = path + ".new";
  fs::copy_file(path, copy);
  struct stat original{};
  ASSERT_EQ(::stat(path.c_str(), &original), 0);
  rewrite_key_in_place(copy, "2024-03-05 10:00:00", "2023-03-05 10:00:00", 0);
  // The rewrite put back the copy's own times, so the original's have to be set here, before the
  // rename.
  const timespec times[2] = {original.st_atim, original.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
  fs::rename(copy, path);
  EXPECT_EQ(tally_text(count_store_records_in_range(path, from, to)), "12/4/5");
}

TEST(RecordRangeErrors, AStoreThatCannotBeScannedFailsAlone) {
  const fs::path dir = fresh_dir("range-errors");
  create_store(dir / "media.sqlite", "media");
  {
    auto db = open_store(dir / "null-bucket.sqlite");
    exec(db,
         "CREATE TABLE records(bucket TEXT, sort_key TEXT, payload TEXT);"
         "INSERT INTO records VALUES (NULL, '', '{}')");
  }
  {
    // The fixture's non-JSON payload does no harm beside a key that is no date; beside an exact
    // key, a broken payload fails the count.
    auto db = create_store(dir / "bad-payload.sqlite", "records");
    exec(db, "INSERT INTO records(bucket, sort_key, payload) VALUES ('b', '2024-03-05T10:00:00Z', '{broken')");
  }
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"missing.sqlite", "Failed to open SQLite record store: unable to open database file"},
      {"media.sqlite", "Failed to read record store times: no such table: records"},
      {"null-bucket.sqlite", "Failed to read record store time: column 0 (bucket) holds null, not text"},
      {"bad-payload.sqlite", "Failed to read record store time: malformed JSON"},
  };
  // Both bounds are open, so every row would be in range, yet the store must still be read and its
  // error reported.
  for (const auto& c : cases)
    EXPECT_EQ(tally_text(count_store_records_in_range((dir / c.name).string(), "", "")),
              std::string("error: ") + c.error);
}

}  // namespace
}  // namespace zarvo::stores
