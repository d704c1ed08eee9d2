/*
 * Runs whole media merges on pairs of small stores and reads the merged file back. Each test fills
 * the two stores through the pair's connections, closes them, calls merge_media_stores and opens
 * the path named in the reply. Between them the tests cover which store's row stays, how missing
 * columns are filled, when hashes come along, and what each failure says and leaves on disk.
 */
#include "stores/merge_media.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stores/merge_testing.hpp"

namespace zarvo::stores {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Created by hand where a test needs it, because the pair's stores start without this table. Apart
// from `media_id` and `status` the columns have a default or may be NULL, so the inserts can leave
// them out.
constexpr const char* kHashTable =
    "CREATE TABLE media_hashes (media_id TEXT PRIMARY KEY, status TEXT NOT NULL, md5 TEXT NOT NULL DEFAULT '', "
    "sha1 TEXT NOT NULL DEFAULT '', sha256 TEXT NOT NULL DEFAULT '', size_bytes INTEGER, "
    "hashed_from TEXT NOT NULL DEFAULT '', hashed_at TEXT NOT NULL DEFAULT '', detail TEXT NOT NULL DEFAULT '')";

// Both stores hold i1 and a1, and the newer version of each must stay. i1 ends with a count of 2,
// from its own a1 and the added a2; i2 drops from a wrong 5 to 0; i3 arrives with a3 and a4 and
// gets 2.
TEST(MergeMediaStores, AddsItemsAndAssociationsByIdentityAndCountsAssociationsAgain) {
  auto pair = merge_pair("media", "media");
  exec(pair.incoming_db,
       "INSERT INTO media_items(media_id, kind, local_path, association_count, payload) VALUES "
       "('i1', 'photo', 'new/i1.jpg', 0, '{}'),"  // its stored count is wrong
       "('i2', 'photo', 'new/i2.jpg', 5, '{}');"
       "INSERT INTO media_associations(id, media_id, association_type, payload) VALUES ('a1', 'i1', 'message', 'new')");
  exec(pair.existing_db,
       "INSERT INTO media_items(media_id, kind, local_path, payload) VALUES "
       "('i1', 'photo', 'old/i1.jpg', '{}'), ('i3', 'video', 'old/i3.mp4', '{}');"
       "INSERT INTO media_associations(id, media_id, association_type, payload) VALUES "
       "('a1', 'i1', 'message', 'old'),"  // held
       "('a2', 'i1', 'thread', 'old'),"   // joins an item the newer store already had
       "('a3', 'i3', 'message', 'old'), ('a4', 'i3', 'message', 'old')");
  pair.close();
  // Dumped after closing, to prove later that the merge wrote to neither of its inputs.
  const std::string existing_before = dump_at(pair.existing);
  const std::string incoming_before = dump_at(pair.incoming);

  const json reply = reply_json(merge_media_stores(pair.existing_path(), pair.incoming_path()));
  const std::string path = reply.value("path", "");
  EXPECT_NE(path.find("incoming-merged-"), std::string::npos) << path;
  EXPECT_EQ(reply, json({{"count", 3}, {"path", path}}));
  sqlite::Connection merged = open_store(path);
  // Ordering by `row_id` also shows that the added rows come after those the newer store already
  // had.
  EXPECT_EQ(rows(merged, "SELECT media_id, local_path, association_count FROM media_items ORDER BY row_id"),
            "i1|new/i1.jpg|2\ni2|new/i2.jpg|0\ni3|old/i3.mp4|2");
  EXPECT_EQ(rows(merged, "SELECT id, media_id, payload FROM media_associations ORDER BY row_id"),
            "a1|i1|new\na2|i1|old\na3|i3|old\na4|i3|old");
  EXPECT_EQ(dump_at(pair.existing), existing_before);
  EXPECT_EQ(dump_at(pair.incoming), incoming_before);
}

// An earlier store written before these columns existed.
TEST(MergeMediaStores, DerivesTheColumnsTheEarlierStoreLacks) {
  auto pair = merge_pair("media-derived", "media");
  // The index has to go first, since SQLite refuses to drop a column that an index uses.
  exec(pair.existing_db,
       "DROP INDEX media_items_sort_idx; ALTER TABLE media_items DROP COLUMN sort_date;"
       "ALTER TABLE media_items DROP COLUMN from_url; ALTER TABLE media_items DROP COLUMN collection");
  struct Item {
    const char* media_id;
    const char* local_path;
    const char* archive_member;
    const char* url;
    const char* date_taken;
    const char* date_modified;
    const char* payload;
    const char* derived;  // sort_date|from_url|collection
  } items[] = {
      {"taken", "", "", "HTTPS://x", "2020-01-01", "2021", R"({"sent":"s","collection":"c"})", "2020-01-01|1|c"},
      {"sent", "p", "", "http://x", "", "2021", R"({"sent":"s","activity_date":"a"})", "s|0|"},
      {"activity", "", "m", "http://x", "", "2021", R"({"sent":"","activity_date":"a"})", "a|0|"},
      {"modified", "", "", "ftp://x", "", "2021", R"({"collection":null})", "2021|0|"},
      {"undated", "", "", "httpx", "", "", "{}", "!|1|"},
  };
  auto insert = pair.existing_db.prepare(
      "INSERT INTO media_items(media_id, kind, local_path, archive_member, url, date_taken, date_modified, payload) "
      "VALUES (?, 'photo', ?, ?, ?, ?, ?, ?)");
  ASSERT_TRUE(insert);
  for (const auto& item : items)
    ASSERT_TRUE(insert->bind_all({item.media_id, item.local_path, item.archive_member, item.url, item.date_taken,
                                  item.date_modified, item.payload}) &&
                insert->run());
  // Finalizes the statement, because one still open would keep SQLite from fully closing the
  // connection.
  insert = {};
  pair.close();

  const json reply = reply_json(merge_media_stores(pair.existing_path(), pair.incoming_path()));
  sqlite::Connection merged = open_store(reply.value("path", ""));
  for (const auto& item : items) {
    EXPECT_EQ(rows(merged, fmt::format("SELECT sort_date, from_url, collection FROM media_items WHERE media_id = '{}'",
                                       item.media_id)),
              item.derived)
        << item.media_id;
  }
}

// The stored values differ from what would be derived, so a wrong choice shows: deriving would
// give "2020" for `sort_date` and "payload" for `collection`, and could never give 7 for
// `from_url`.
TEST(MergeMediaStores, SharedDerivedColumnsAreCopiedAsTheyAre) {
  auto pair = merge_pair("media-shared-derived", "media");
  exec(pair.existing_db,
       "INSERT INTO media_items(media_id, kind, date_taken, sort_date, from_url, collection, payload) "
       "VALUES ('i', 'photo', '2020', 'kept', 7, 'own', '{\"collection\":\"payload\"}')");
  pair.close();
  const json reply = reply_json(merge_media_stores(pair.existing_path(), pair.incoming_path()));
  sqlite::Connection merged = open_store(reply.value("path", ""));
  EXPECT_EQ(rows(merged, "SELECT sort_date, from_url, collection FROM media_items"), "kept|7|own");
}

// i1 is hashed in both stores and keeps the newer hash; i9 is known to the earlier one alone and
// is added. Neither store has any items here, so the hashes come along whether or not their item
// is present. If the earlier store has no hash table, the merged store keeps what it had, be that
// a table or none.
TEST(MergeMediaStores, CarriesStoredHashesTheMergedStoreLacks) {
  struct Case {
    bool earlier, newer;
    const char* hashes;  // "absent" when the merged store has no table
  } cases[] = {
      {true, true, "i1|newer\ni9|older"},
      {true, false, "i1|older\ni9|older"},
      {false, true, "i1|newer"},
      {false, false, "absent"},
  };
  for (const auto& c : cases) {
    auto pair = merge_pair("media-hashes", "media");
    if (c.earlier) {
      exec(pair.existing_db, kHashTable);
      exec(pair.existing_db,
           "INSERT INTO media_hashes(media_id, status, size_bytes) VALUES ('i1', 'older', 1), "
           "('i9', 'older', NULL)");
    }
    if (c.newer) {
      exec(pair.incoming_db, kHashTable);
      exec(pair.incoming_db, "INSERT INTO media_hashes(media_id, status) VALUES ('i1', 'newer')");
    }
    pair.close();
    const json reply = reply_json(merge_media_stores(pair.existing_path(), pair.incoming_path()));
    sqlite::Connection merged = open_store(reply.value("path", ""));
    // The table is looked for first because the query would fail on a store without it.
    EXPECT_EQ(media_hashes_table_exists(merged, "main")
                  ? rows(merged, "SELECT media_id, status FROM media_hashes ORDER BY media_id")
                  : "absent",
              c.hashes)
        << c.earlier << c.newer;
  }
}

// Column names are read from the store files and become part of the statement text, so it is the
// quoting that keeps such a name from being run as SQL.
TEST(MergeMediaStores, ACraftedColumnNameIsOnlyEverAName) {
  // Unquoted, it would close the item column list at "note" and drop a table.
  testing::expect_crafted_column_is_only_a_name(
      merge_media_stores, "media", "media_items",
      "note) SELECT 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1; DROP TABLE media_associations; --", "media_id", "i",
      "media_associations", "kind, ", "'photo', ");
}

TEST(MergeMediaStores, TheSameStoreOnBothSidesIsDescribedAsItIs) {
  auto pair = merge_pair("media-same", "media");
  // The stored count of 4 has no association behind it, so a merge that recounted here would turn
  // it into 0.
  exec(pair.incoming_db,
       "INSERT INTO media_items(media_id, kind, association_count, payload) VALUES ('i', 'photo', 4, '{}')");
  pair.close();
  testing::expect_same_store_described(pair, merge_media_stores,
                                       json({{"count", 1}, {"path", fs::canonical(pair.incoming).string()}}));
}

// The first case shares no item column, yet the derived ones still fill the list, so SQLite gets
// as far as missing the earlier table. In the third case the newer store has no item table, so
// there are no columns to derive either, and the empty "()" is a syntax error. The second passes
// both INSERTs and fails in the recount. The fourth fails after the items are committed, hence its
// different opening words.
TEST(MergeMediaStores, FailuresNameTheirStep) {
  struct Case {
    // SQL run on one store before the merge; an empty text changes nothing.
    const char* earlier_change;
    const char* newer_change;
    const char* error;
  } cases[] = {
      {"DROP TABLE media_items", "", "Failed to merge media stores: no such table: previous_store.media_items"},
      {"", "ALTER TABLE media_items DROP COLUMN association_count",
       "Failed to merge media stores: no such column: association_count"},
      {"", "DROP TABLE media_items", "Failed to merge media stores: near \")\": syntax error"},
      {"CREATE TABLE media_hashes (media_id TEXT PRIMARY KEY)", "",
       "Failed to carry media hashes into the merge: no such column: status"},
  };
  for (const auto& c : cases) {
    auto pair = merge_pair("media-fail", "media");
    // The rows go in before the changes, since some of those drop the very table.
    exec(pair.existing_db, "INSERT INTO media_items(media_id, kind, payload) VALUES ('old', 'photo', '{}')");
    exec(pair.incoming_db, "INSERT INTO media_items(media_id, kind, payload) VALUES ('new', 'photo', '{}')");
    exec(pair.existing_db, c.earlier_change);
    exec(pair.incoming_db, c.newer_change);
    pair.close();
    auto reply = merge_media_stores(pair.existing_path(), pair.incoming_path());
    ASSERT_FALSE(reply) << c.error;
    EXPECT_EQ(reply.error(), c.error);
  }

  auto pair = merge_pair("media-locate", "media");
  pair.close();
  // Both paths are resolved before anything is copied, which is why the directory still holds just
  // the two stores at the end.
  const std::string missing = (pair.dir / "missing.sqlite").string();
  auto existing = merge_media_stores(missing, pair.incoming_path());
  ASSERT_FALSE(existing);
  EXPECT_EQ(existing.error(), "Failed to locate existing media store: No such file or directory (os error 2)");
  auto incoming = merge_media_stores(pair.existing_path(), missing);
  ASSERT_FALSE(incoming);
  EXPECT_EQ(incoming.error(), "Failed to locate incoming media store: No such file or directory (os error 2)");
  EXPECT_EQ(file_names(pair.dir), (std::vector<std::string>{"existing.sqlite", "incoming.sqlite"}));
}

TEST(MergeMediaStores, AFailedMergeLeavesTheCopyWithTheNewerItems) {
  auto pair = merge_pair("media-rolled-back", "media");
  exec(pair.existing_db, "INSERT INTO media_items(media_id, kind, payload) VALUES ('old', 'photo', '{}')");
  // With the column renamed in the newer store, the earlier item goes in and then the recount
  // fails on `assoc.media_id`. The earlier store has no associations, so that INSERT adds nothing
  // and does not fail first.
  exec(pair.incoming_db,
       "INSERT INTO media_items(media_id, kind, association_count, payload) VALUES ('new', 'photo', 3, '{}');"
       "ALTER TABLE media_associations RENAME COLUMN media_id TO item");
  pair.close();
  auto reply = merge_media_stores(pair.existing_path(), pair.incoming_path());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to merge media stores: no such column: assoc.media_id");
  auto names = file_names(pair.dir);
  ASSERT_EQ(names.size(), 3u);
  // The names come in sorted order, and "-" sorts before ".", so "incoming-merged-..." stands
  // between "existing.sqlite" and "incoming.sqlite".
  sqlite::Connection copy = open_store(pair.dir / names[1]);
  // The added "old" item is rolled back and the count is still the 3 that was stored, so the copy
  // left behind holds what the newer store held.
  EXPECT_EQ(rows(copy, "SELECT media_id, association_count FROM media_items"), "new|3");
}

}  // namespace
}  // namespace zarvo::stores
