#include "media/media_hashes.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "media/gallery_test_support.hpp"
#include "stores/merge_media.hpp"

namespace zarvo::media {
namespace {

using namespace testing;

TEST(MediaKindClause, ChoosesOneKindOrEveryListedKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"image", "kind = 'image'"},
      {" Images ", "kind = 'image'"},
      {"VIDEO", "kind = 'video'"},
      {"videos", "kind = 'video'"},
      {"audio", "kind = 'audio'"},
      {"Recordings", "kind = 'audio'"},
      {"all", "kind IN ('image', 'video', 'audio')"},
      {"", "kind IN ('image', 'video', 'audio')"},
      {"document", "kind IN ('image', 'video', 'audio')"},
      {"im age", "kind IN ('image', 'video', 'audio')"},
  };
  for (const auto& [kind, clause] : cases) EXPECT_EQ(media_kind_clause(kind), clause) << kind;
}

TEST(MediaHashRows, CreatesTheTableAndListsAStoreNeverHashed) {
  const fs::path path = fresh_dir("hashes") / "media.sqlite";
  {
    auto db = media_store(path);
    exec(db,
         "INSERT INTO media_items(row_id, media_id, kind, payload) VALUES (1, 'a', 'image', '{}'), "
         "(2, 'b', 'document', '{}'), (3, 'c', 'audio', '{}'), (4, 'd', 'video', '{}')");
    EXPECT_FALSE(stores::media_hashes_table_exists(db, "main"));
  }
  auto listed = read_media_hash_rows(path.string(), "all");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(written_media_hash_rows(*listed).text,
            R"([{"media_id":"a","kind":"image","source_name":"","mime_type":"","local_path":"","archive_source":"",)"
            R"("archive_member":"","url":"","date_taken":"","date_modified":"","status":"","md5":"","sha1":"",)"
            R"("sha256":"","size_bytes":null,"hashed_from":"","hashed_at":"","detail":""},)"
            R"({"media_id":"c","kind":"audio","source_name":"","mime_type":"","local_path":"","archive_source":"",)"
            R"("archive_member":"","url":"","date_taken":"","date_modified":"","status":"","md5":"","sha1":"",)"
            R"("sha256":"","size_bytes":null,"hashed_from":"","hashed_at":"","detail":""},)"
            R"({"media_id":"d","kind":"video","source_name":"","mime_type":"","local_path":"","archive_source":"",)"
            R"("archive_member":"","url":"","date_taken":"","date_modified":"","status":"","md5":"","sha1":"",)"
            R"("sha256":"","size_bytes":null,"hashed_from":"","hashed_at":"","detail":""}])");
  auto db = stores::testing::open_store(path);
  EXPECT_TRUE(stores::media_hashes_table_exists(db, "main"));
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM media_hashes"), "0");
}

TEST(MediaHashRows, JoinsEachItemWithItsDigestsInRowOrder) {
  const fs::path path = fresh_dir("hashes") / "media.sqlite";
  auto db = media_store(path);
  exec(db,
       "INSERT INTO media_items(row_id, media_id, kind, payload) VALUES "
       "(3, 'late', 'image', '{\"source_name\":\"  Beach.jpg \\n\",\"date_taken\":20240101,\"url\":null,"
       "\"mime_type\":\"image/jpeg\",\"local_path\":\"/p/Beach.jpg\",\"archive_source\":\"r.zip\","
       "\"archive_member\":\"m/Beach.jpg\",\"date_modified\":\"2024\"}'), "
       "(1, 'early', 'video', 'not json'), (2, 'mid', 'audio', '[\"source_name\"]')");
  ASSERT_TRUE(open_media_hash_store(path.string()));
  exec(db,
       "INSERT INTO media_hashes VALUES ('late', 'hashed', 'm', 's1', 's256', 0, '/p/Beach.jpg', "
       "'2024-05-01T12:34:56Z', ''), ('early', 'unreadable', '', '', '', NULL, 'r.zip!v.mp4', "
       "'2024-05-01T12:34:57Z', 'The file could not be read')");
  auto listed = read_media_hash_rows(path.string(), " Images ");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(written_media_hash_rows(*listed).text,
            R"([{"media_id":"late","kind":"image","source_name":"Beach.jpg","mime_type":"image/jpeg",)"
            R"("local_path":"/p/Beach.jpg","archive_source":"r.zip","archive_member":"m/Beach.jpg","url":"",)"
            R"("date_taken":"","date_modified":"2024","status":"hashed","md5":"m","sha1":"s1","sha256":"s256",)"
            R"("size_bytes":0,"hashed_from":"/p/Beach.jpg","hashed_at":"2024-05-01T12:34:56Z","detail":""}])");
  listed = read_media_hash_rows(path.string(), "");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].media_id, "early");
  EXPECT_EQ((*listed)[0].source_name, "");
  EXPECT_EQ((*listed)[0].status, "unreadable");
  EXPECT_FALSE((*listed)[0].size_bytes.has_value());
  EXPECT_EQ((*listed)[0].detail, "The file could not be read");
  EXPECT_EQ((*listed)[1].media_id, "mid");
  EXPECT_EQ((*listed)[1].status, "");
  EXPECT_EQ((*listed)[2].media_id, "late");
}

TEST(MediaHashRows, FailsWholeOnAnUnreadableRowOrStore) {
  const fs::path dir = fresh_dir("hashes");
  auto db = media_store(dir / "media.sqlite", StoreAge::loose);
  exec(db,
       "INSERT INTO media_items(row_id, media_id, kind, payload) VALUES (1, 'a', 'image', '{}'), "
       "(2, X'37', 'image', '{}')");
  auto failed = read_media_hash_rows((dir / "media.sqlite").string(), "all");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to read media hashes: column 0 (media_id) holds a blob, not text");

  auto missing = read_media_hash_rows((dir / "none.sqlite").string(), "all");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("This case's media list could not be found.")) << missing.error();

  // A store that cannot be written cannot be given the table.
  if (::geteuid() != 0) {
    const fs::path read_only = dir / "read-only.sqlite";
    media_store(read_only);
    fs::permissions(read_only, fs::perms::owner_read);
    auto refused = read_media_hash_rows(read_only.string(), "all");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to prepare media hash table: attempt to write a readonly database");
  }
}

}  // namespace
}  // namespace zarvo::media
