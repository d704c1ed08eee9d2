/*
 * Runs the range counts on a small store whose rows each bring a different case of category, app
 * or date, and compares the whole reply text. The same rows are counted with and without the `app`
 * column, since that column changes how rows lacking a payload category are grouped. Comparing the
 * full text also pins the order of the groups and of the JSON members.
 */
#include "messages/range_counts.hpp"

#include <gtest/gtest.h>

#include "messages/test_messages.hpp"
#include "stores/case_store.hpp"
#include "stores/test_support.hpp"

namespace zarvo::messages {
namespace {

using stores::testing::exec;
using stores::testing::fresh_dir;

// Row 4 has a category to be trimmed, row 5 a blank one and no date, and row 8 a number as
// category. Row 7 contains the word "category" in quotes but is not JSON, so the text search finds
// it and the JSON check must turn it away.
const std::vector<testing::StoredMessage> kRangeMessages = {
    {1, R"({"id":"m1","sent":"2024-03-01T10:00:00Z","artifact_type":"call","app":"WhatsApp"})"},
    {2, R"({"id":"m2","sent":"2024-03-01T11:00:00Z","artifact_type":"like"})"},
    {3, R"({"id":"m3","sent":"2024-03-02T00:00:00Z","artifact_type":"comment_like"})"},
    {4, R"({"id":"m4","sent":"2024-03-02T09:00:00Z","artifact_type":"comment","category":" Posts "})"},
    {5, R"({"id":"m5","sent":"","artifact_type":"comment","category":"  "})"},
    {6, R"({"id":"m6","sent":"2024-03-03T00:00:00Z","source_section":"Calls","app":"WhatsApp"})"},
    {7, R"(broken "category" {)"},
    {8, R"({"id":"m8","sent":"2024-03-04","category":5})"},
};

class RangeCounts : public ::testing::Test {
 protected:
  // The fixture store, with or without the `app` column.
  std::string store(bool with_app) {
    const std::string path = (fresh_dir("range") / "m.sqlite").string();
    auto db = testing::create_message_store(path, kRangeMessages);
    // The broken message still has columns of its own.
    exec(db,
         "UPDATE messages SET sent = '2024-03-03T05:00:00Z', sent_date = '2024-03-03', artifact_type = 'like' "
         "WHERE row_id = 7");
    if (!with_app) exec(db, "ALTER TABLE messages DROP COLUMN app");
    return path;
  }

  // Puts a failure into the same string as a reply, so one comparison covers both outcomes.
  static std::string counts(const std::string& path, std::string_view from = "", std::string_view to = "") {
    auto got = count_message_store_in_range(path, from, to);
    return got ? *got : "error: " + got.error();
  }
};

// With `app`, rows 2, 3, 5 and 7 fall back to Messages and rows 1 and 6 to Calls. Without it the
// type decides: 2 and 7 become Likes, 3 Comment Likes, 5 Comments, and row 6, which has only a
// section, moves to Messages. Equal counts are ordered by label, so "5" comes before the words.
TEST_F(RangeCounts, CategoriesComeFromThePayloadElseTheColumns) {
  // A payload that names a category but is no JSON counts by its columns.
  EXPECT_EQ(counts(store(true)),
            R"({"apps":[{"count":6,"label":""},{"count":2,"label":"WhatsApp"}],)"
            R"("categories":[{"count":4,"label":"Messages"},{"count":2,"label":"Calls"},{"count":1,"label":"5"},)"
            R"({"count":1,"label":"Posts"}],"ok":true,"total":8})");
  EXPECT_EQ(counts(store(false)),
            R"({"apps":[],"categories":[{"count":2,"label":"Likes"},{"count":1,"label":"5"},)"
            R"({"count":1,"label":"Calls"},{"count":1,"label":"Comment Likes"},{"count":1,"label":"Comments"},)"
            R"({"count":1,"label":"Messages"},{"count":1,"label":"Posts"}],"ok":true,"total":8})");
}

// The upper bound 2024-03-03 includes its whole day: rows 1, 2, 3, 4, 6 and 7 make 6, while
// undated row 5 and row 8 of the next day stay out. The lower bound with a time drops row 3, sent
// at midnight of that day, but keeps row 4 sent at 09:00, giving 4 with rows 6, 7 and 8.
TEST_F(RangeCounts, DatesBoundBySentDayOrSortKeyAndLeaveUndatedOut) {
  const std::string path = store(false);
  struct Case {
    const char* from;
    const char* to;
    const char* want;
  } cases[] = {
      {"", " 2024-03-03 ",
       R"({"apps":[],"categories":[{"count":2,"label":"Likes"},{"count":1,"label":"Calls"},)"
       R"({"count":1,"label":"Comment Likes"},{"count":1,"label":"Messages"},{"count":1,"label":"Posts"}],)"
       R"("ok":true,"total":6})"},
      {"2024-03-02T05:00:00", "",
       R"({"apps":[],"categories":[{"count":1,"label":"5"},{"count":1,"label":"Likes"},)"
       R"({"count":1,"label":"Messages"},{"count":1,"label":"Posts"}],"ok":true,"total":4})"},
      {"2024-03-05", "2024-03-09", R"({"apps":[],"categories":[],"ok":true,"total":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(counts(path, c.from, c.to), c.want) << c.from << " " << c.to;
}

TEST_F(RangeCounts, OnlySqliteStoresAreCounted) {
  EXPECT_EQ(counts("/cases/messages.jsonl"), "error: Range counts are only kept for SQLite message stores");
  EXPECT_EQ(counts("/cases/messages.sqlite.bak"), "error: Range counts are only kept for SQLite message stores");
  const std::string path = store(true);
  // Swaps the last 6 characters, "sqlite", for capitals, since the ending is matched whatever its
  // case. After the rename the old path must report a missing store, which needs a file system
  // that tells capitals from small letters.
  const std::string upper = path.substr(0, path.size() - 6) + "SQLITE";
  std::filesystem::rename(path, upper);
  EXPECT_TRUE(counts(upper).ends_with(R"("ok":true,"total":8})")) << counts(upper);
  EXPECT_EQ(counts(path), "error: " + stores::store_not_found_text("messages", path));
}

}  // namespace
}  // namespace zarvo::messages
