#include "media/media_associations.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "media/gallery_test_support.hpp"
#include "platform/json/json.hpp"

namespace zarvo::media {
namespace {

using namespace testing;

json associations_of(const fs::path& path, const std::string& media_id) {
  auto reply = read_media_store_associations(path.string(), media_id);
  EXPECT_TRUE(reply) << reply.error();
  return reply ? json::parse(*reply) : json();
}

TEST(MediaStoreAssociations, OrdersDatedRowsFirstThenTheUndatedOnes) {
  const fs::path path = fresh_dir("associations") / "media.sqlite";
  auto db = media_store(path);
  exec(db,
       "INSERT INTO media_associations(id, media_id, association_type, sent_sort, payload) VALUES "
       "('u2', 'a', 't', '!', '{}'), ('d2', 'a', 't', '2024-02-01', '{}'), ('u1', 'a', 't', '', '{}'), "
       "('d1b', 'a', 't', '2024-01-01', '{}'), ('d1a', 'a', 't', '2024-01-01', '{}'), ('other', 'b', 't', '1', '{}')");
  std::string ids;
  const json reply = associations_of(path, "a");
  for (const auto& association : reply["associations"]) ids += association["id"].get<std::string>() + " ";
  EXPECT_EQ(ids, "d1a d1b d2 u1 u2 ");
  EXPECT_EQ(associations_of(path, "none").dump(), R"({"associations":[],"media_id":"none","ok":true})");
}

TEST(MediaStoreAssociations, TakesTheMessageIndexFromTheColumnOrTheWholeNumberOfThePayload) {
  struct Case {
    const char* column;  // SQL value of message_index
    const char* payload;
    const char* index;  // the answered "message_index"
  };
  const Case cases[] = {
      {"NULL", R"({"message_index":7})", "7"},
      {"NULL", R"({"message_index":-7})", "-7"},
      {"NULL", R"({"message_index":7.5})", "null"},
      {"NULL", R"({"message_index":7.0})", "null"},
      {"NULL", R"({"message_index":7e0})", "null"},
      {"NULL", R"({"message_index":"7"})", "null"},
      {"NULL", R"({"message_index":9223372036854775807})", "9223372036854775807"},
      {"NULL", R"({"message_index":9223372036854775808})", "null"},
      {"NULL", R"({"nested":{"message_index":7}})", "null"},
      {"NULL", "not json", "null"},
      {"3", R"({"message_index":7})", "3"},
      {"0", "not json", "0"},
  };
  const fs::path path = fresh_dir("associations") / "media.sqlite";
  auto db = media_store(path);
  for (const auto& c : cases) {
    exec(db, "DELETE FROM media_associations");
    auto insert =
        db.prepare(fmt::format("INSERT INTO media_associations(id, media_id, association_type, message_index, payload) "
                               "VALUES ('1', 'a', 't', {}, ?)",
                               c.column));
    ASSERT_TRUE(insert && insert->bind_all({c.payload}) && insert->run());
    EXPECT_EQ(associations_of(path, "a")["associations"][0]["message_index"].dump(), c.index)
        << c.column << " " << c.payload;
  }
}

TEST(MediaStoreAssociations, FindsTheIndexColumnInAnyLetterCaseAndDoesWithoutIt) {
  const fs::path older = fresh_dir("associations") / "media.sqlite";
  auto db = media_store(older, StoreAge::older);
  exec(db,
       "INSERT INTO media_associations(id, media_id, association_type, payload) VALUES "
       "('1', 'a', 't', '{\"message_index\":7}')");
  EXPECT_EQ(associations_of(older, "a")["associations"][0]["message_index"], 7);

  exec(db,
       "ALTER TABLE media_associations ADD COLUMN MESSAGE_INDEX INTEGER; UPDATE media_associations SET "
       "MESSAGE_INDEX = 3");
  EXPECT_EQ(associations_of(older, "a")["associations"][0]["message_index"], 3);
}

TEST(MediaStoreAssociations, AnswersEveryColumnWithThePayloadWrittenAgain) {
  const fs::path path = fresh_dir("associations") / "media.sqlite";
  auto db = media_store(path);
  exec(db,
       "INSERT INTO media_associations(id, media_id, association_type, confidence, message_id, message_index, "
       "thread_id, thread_name, sent, sent_sort, author, payload) VALUES "
       "('1', 'a', 'attachment', 'high', 'm1', NULL, 't1', 'Ann', '2024-01-01 10:00', '2024-01-01T10:00:00', "
       "'ann', '{ \"z\": 1, \"a\": {\"y\": 2.50, \"b\": null} }'), "
       "('2', 'a', 'attachment', '', '', NULL, '', '', '', '', '', '[1]')");
  EXPECT_EQ(associations_of(path, "a").dump(),
            R"({"associations":[{"association_type":"attachment","author":"ann","confidence":"high","id":"1",)"
            R"("kind":"message","message_id":"m1","message_index":null,"payload":{"a":{"b":null,"y":2.5},"z":1},)"
            R"("sent":"2024-01-01 10:00","thread_id":"t1","thread_name":"Ann"},)"
            R"({"association_type":"attachment","author":"","confidence":"","id":"2","kind":"source",)"
            R"("message_id":"","message_index":null,"payload":[1],"sent":"","thread_id":"","thread_name":""}],)"
            R"("media_id":"a","ok":true})");
}

TEST(MediaStoreAssociations, FailsWholeOnARowOfTheWrongShape) {
  const fs::path path = fresh_dir("associations") / "media.sqlite";
  auto db = media_store(path, StoreAge::loose);
  struct Case {
    const char* row;  // id, confidence, message_index of the second row
    const char* error;
  };
  const Case cases[] = {
      {"'2', NULL, NULL", "Failed to read SQLite media association: column 2 (confidence) holds null, not text"},
      // A TEXT column turns a number into text; a blob stays as it is.
      {"X'33', '', NULL", "Failed to read SQLite media association: column 0 (id) holds a blob, not text"},
      {"'2', '', 1.5",
       "Failed to read SQLite media association: column 4 (message_index) holds a real, not an integer"},
  };
  for (const auto& c : cases) {
    exec(db, fmt::format("DELETE FROM media_associations; INSERT INTO media_associations(id, confidence, "
                         "message_index, media_id, association_type, payload) VALUES "
                         "('1', '', NULL, 'a', 't', '{{}}'), ({}, 'a', 't', '{{}}')",
                         c.row));
    auto reply = read_media_store_associations(path.string(), "a");
    ASSERT_FALSE(reply) << c.row;
    EXPECT_EQ(reply.error(), c.error);
  }

  exec(db, "DROP TABLE media_associations");
  auto missing = read_media_store_associations(path.string(), "a");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to prepare SQLite media association query: no such table: media_associations");
}

}  // namespace
}  // namespace zarvo::media
