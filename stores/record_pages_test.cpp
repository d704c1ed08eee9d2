/*
 * Checks the page reader and the owner key reader against small SQLite files built for each test.
 * The fixture stores six records out of order and turns each JSON reply into a short line, so that
 * order, filtering and totals can be compared at once. Separate tests cover the page size cap, the
 * error text of each step, and stores whose owner key is missing or unreadable.
 */
#include "stores/record_pages.hpp"

#include <gtest/gtest.h>

#include "platform/json/json.hpp"
#include "stores/case_store.hpp"
#include "stores/test_support.hpp"

namespace zarvo::stores {
namespace {

using testing::create_store;
using testing::exec;
using testing::fresh_dir;
using testing::open_store;
using testing::write_file;
namespace fs = std::filesystem;

struct Row {
  std::int64_t row_id;
  const char* bucket;
  std::string payload;
};

void insert_records(sqlite::Connection& db, const std::vector<Row>& rows) {
  auto insert = db.prepare("INSERT INTO records(row_id, bucket, payload) VALUES (?, ?, ?)");
  ASSERT_TRUE(insert);
  for (const auto& r : rows) ASSERT_TRUE(insert->bind_all({r.row_id, r.bucket, r.payload}) && insert->run());
}

// Holds rows 1, 4 and 5 in "calls" and 2, 3 and 6 in "texts". Rows 2, 3 and 4 have payloads that
// come back as null: two values in one text, plain words, and 129 nested arrays where 128 are
// allowed.
class RecordPage : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fresh_dir("pages") / "records.sqlite").string();
    auto db = create_store(path, "records");
    // Written out of row order: pages follow row_id, not insertion or bucket.
    // Only a single well-formed value within the nesting limit is a record.
    insert_records(db, {
                           {5, "calls", R"({"n":5})"},
                           {1, "calls", R"({"n":1,"tags":["a"]})"},
                           {3, "texts", "plain words"},
                           {2, "texts", R"({"n":2} {"n":3})"},
                           {4, "calls", std::string(129, '[') + std::string(129, ']')},
                           {6, "texts", " [1, 2] "},
                       });
  }

  // The records' "n" members (or "null"), and the total.
  std::string page(std::uint64_t offset, std::uint64_t limit, std::optional<std::string> bucket) {
    auto text = read_record_store_page(path, offset, limit, bucket);
    if (!text) return "error: " + text.error();
    json reply = *parse_json(*text);
    EXPECT_EQ(reply["ok"], true);
    std::string out;
    for (const auto& r : reply["records"]) {
      const json& record = r["record"];
      // An object is shown by its "n" alone, and other values are written compactly, so the stored
      // " [1, 2] " appears as [1,2].
      out += r["bucket"].get<std::string>() + ":" +
             (record.is_object() ? record["n"].dump()
              : record.is_null() ? "null"
                                 : record.dump()) +
             " ";
    }
    // Each record ends with a space, so an empty page reads just "total 6".
    return out + "total " + reply["total"].dump();
  }

  std::string path;
};

// The total ignores offset and limit but respects the bucket: offset 1 and limit 1 in "calls" skip
// row 1 and give row 4, a null, with total 3. Buckets match exactly, so a different case or a
// trailing space finds nothing.
TEST_F(RecordPage, PagesFollowRowOrderAndTheBucket) {
  struct Case {
    std::uint64_t offset, limit;
    std::optional<std::string> bucket;
    const char* page;
  } cases[] = {
      {0, 2000, std::nullopt, "calls:1 texts:null texts:null calls:null calls:5 texts:[1,2] total 6"},
      {1, 2, std::nullopt, "texts:null texts:null total 6"},
      {0, 2000, "", "calls:1 texts:null texts:null calls:null calls:5 texts:[1,2] total 6"},
      {0, 2000, "texts", "texts:null texts:null texts:[1,2] total 3"},
      {1, 1, "calls", "calls:null total 3"},
      {0, 2000, "Calls", "total 0"},
      {0, 2000, "calls ", "total 0"},
      {0, 0, std::nullopt, "total 6"},
      {6, 10, std::nullopt, "total 6"},
      {99, 10, "texts", "total 3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page(c.offset, c.limit, c.bucket), c.page) << c.offset << "/" << c.limit << "/" << c.bucket.value_or("-");
}

TEST_F(RecordPage, ReplyIsCompactWithSortedMembers) {
  auto text = read_record_store_page(path, 0, 1, std::nullopt);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"ok":true,"records":[{"bucket":"calls","record":{"n":1,"tags":["a"]}}],"total":6})");
}

// The payloads are the numbers 1 to 2500, so the last record of a full page, at index 1999, must
// be 2000, while the total still counts 2500.
TEST(RecordPageLimit, AtMost2000RecordsAPage) {
  const std::string path = (fresh_dir("pages-big") / "records.sqlite").string();
  auto db = create_store(path, "records");
  exec(db,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
       "INSERT INTO records(bucket, payload) SELECT 'b', i FROM n");
  // UINT64_MAX does not fit SQLite's signed 64-bit integers, so it works as a limit only because
  // it is capped first.
  for (std::uint64_t limit : {std::uint64_t{5000}, UINT64_MAX}) {
    auto text = read_record_store_page(path, 0, limit, std::nullopt);
    ASSERT_TRUE(text) << text.error();
    json reply = *parse_json(*text);
    EXPECT_EQ(reply["records"].size(), 2000u);
    EXPECT_EQ(reply["total"], 2500);
    EXPECT_EQ(reply["records"][1999]["record"], 2000);
  }
}

TEST(RecordPageErrors, EachStepNamesItsFailure) {
  const fs::path dir = fresh_dir("pages-errors");
  // A valid database without a records table must give the same not-found text as a missing file.
  create_store(dir / "media.sqlite", "media");
  {
    // Needs a bucket in its case below: without the filter the count does not mention that column
    // and would succeed.
    auto db = open_store(dir / "no-bucket.sqlite");
    exec(db, "CREATE TABLE records(row_id INTEGER PRIMARY KEY, payload TEXT)");
  }
  {
    // Counting succeeds here, so the failure comes from preparing the page query.
    auto db = open_store(dir / "no-payload.sqlite");
    exec(db, "CREATE TABLE records(row_id INTEGER PRIMARY KEY, bucket TEXT)");
  }
  {
    // An older store without the NOT NULL constraints.
    auto db = open_store(dir / "null-bucket.sqlite");
    exec(db,
         "CREATE TABLE records(row_id INTEGER PRIMARY KEY, bucket TEXT, payload TEXT);"
         "INSERT INTO records VALUES (1, NULL, '{}')");
  }
  const std::string missing = (dir / "missing.sqlite").string();
  // The cases go through the steps in order: opening, counting, preparing and reading. The last
  // one uses the store with the NULL bucket, yet reports a datatype mismatch, because SQLite
  // evaluates the offset before it returns any row.
  struct Case {
    std::string path;
    std::optional<std::string> bucket;
    std::uint64_t offset;
    std::string error;
  } cases[] = {
      {missing, std::nullopt, 0, store_not_found_text("records", missing)},
      {(dir / "media.sqlite").string(), std::nullopt, 0,
       store_not_found_text("records", (dir / "media.sqlite").string())},
      {(dir / "no-bucket.sqlite").string(), "b", 0, "Failed to count SQLite records: no such column: bucket"},
      {(dir / "no-payload.sqlite").string(), std::nullopt, 0,
       "Failed to prepare SQLite record query: no such column: payload"},
      {(dir / "null-bucket.sqlite").string(), std::nullopt, 0,
       "Failed to read SQLite records: column 0 (bucket) holds null, not text"},
      // An offset beyond what SQLite's integers hold is not a number to it.
      {(dir / "null-bucket.sqlite").string(), std::nullopt, UINT64_MAX,
       "Failed to read SQLite records: datatype mismatch"},
  };
  for (const auto& c : cases) {
    auto page = read_record_store_page(c.path, c.offset, 10, c.bucket);
    ASSERT_FALSE(page) << c.path;
    EXPECT_EQ(page.error(), c.error);
  }
}

TEST(RecordStoreOwnerKeys, OneEntryPerPathEmptyWhenUnreadable) {
  const fs::path dir = fresh_dir("owner-keys");
  // Takes the value as an SQL literal, so that NULL and a blob can be stored as well as text.
  auto keyed = [&](const char* name, const char* value_sql) {
    auto db = create_store(dir / name, "records");
    exec(db, std::string("INSERT INTO store_meta VALUES ('owner_key', ") + value_sql + ")");
  };
  keyed("a.sqlite", "'acct:1'");
  keyed("merged.sqlite", "'merged:acct:2'");
  keyed("null.sqlite", "NULL");
  keyed("blob.sqlite", "x'3432'");
  create_store(dir / "no-key.sqlite", "records");
  {
    auto db = open_store(dir / "no-meta.sqlite");
    exec(db, "CREATE TABLE records(x)");
  }
  // Not a SQLite file at all; whether opening or preparing fails, the key stays empty.
  write_file(dir / "text.sqlite", "not a database");
  std::vector<std::string> paths;
  for (const char* name : {"a.sqlite", "missing.sqlite", "no-meta.sqlite", "null.sqlite", "blob.sqlite", "text.sqlite",
                           "no-key.sqlite", "merged.sqlite"})
    paths.push_back((dir / name).string());
  // The only two readable keys are at the first and last path, so an entry dropped in between
  // would shift the result. The "merged:" prefix is returned as stored.
  EXPECT_EQ(record_store_owner_keys(paths),
            (std::vector<std::string>{"acct:1", "", "", "", "", "", "", "merged:acct:2"}));
  // Reading keys must not leave an empty database behind for a path that did not exist.
  EXPECT_FALSE(fs::exists(dir / "missing.sqlite"));
  EXPECT_TRUE(record_store_owner_keys({}).empty());
}

}  // namespace
}  // namespace zarvo::stores
