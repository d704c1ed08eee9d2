#include "media/media_page.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "media/gallery_test_support.hpp"
#include "platform/json/json.hpp"

namespace zarvo::media {
namespace {

using namespace testing;

// The four items of the gallery's worked example, and an association that
// dates item c in February.
fs::path example_store() {
  const fs::path path = fresh_dir("page") / "media.sqlite";
  auto db = media_store(path);
  exec(db,
       "INSERT INTO media_items(row_id, media_id, kind, sort_date, from_url, collection, source_name, payload) VALUES "
       "(1, 'a', 'image', '2024-01-02', 0, 'Camera', 'Beach.JPG', '{\"media_id\":\"a\"}'), "
       "(2, 'b', 'video', '!', 1, 'Camera', 'clip_1.mp4', '{\"media_id\":\"b\"}'), "
       "(3, 'c', 'image', '2024-01-01', 0, 'Saved', 'c.png', '{\"media_id\":\"c\"}'), "
       "(4, 'd', 'document', '2024-01-03', 0, 'Camera', 'd.pdf', '{\"media_id\":\"d\"}');"
       "INSERT INTO media_associations(id, media_id, association_type, sent_sort, payload) VALUES "
       "('x1', 'c', 'attachment', '2024-02-01', '{}')");
  return path;
}

json page(const MediaPageRequest& request, const ThumbnailRegistrar& registrar = {}) {
  auto reply = read_media_store_page(request, registrar);
  EXPECT_TRUE(reply) << reply.error();
  return reply ? json::parse(*reply) : json();
}

std::string ids_of(const json& reply) {
  std::string out;
  for (const auto& entry : reply["media"]) out += entry.is_object() ? entry.value("media_id", "?") : entry.dump();
  return out;
}

TEST(MediaStorePage, AnswersTheWorkedExampleOfTheGallery) {
  const std::string path = example_store().string();
  const auto reply = read_media_store_page({.path = path, .offset = 0, .limit = 50, .kind = " VIDEO "}, {});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"({"collections":{"Camera":2,"Saved":1},"media":[{"association_counts":{},"media_id":"b"}],)"
                    R"("offset":0,"ok":true,"total":1})");
}

TEST(MediaStorePage, FiltersAndOrdersInEitherDirection) {
  const std::string path = example_store().string();
  struct Case {
    const char* what;
    MediaPageRequest request;
    const char* ids;
    int total;
  };
  const Case cases[] = {
      {"oldest first, undated last", {}, "cab", 3},
      {"newest first", {.sort_direction = "desc"}, "acb", 3},
      {"only desc exactly", {.sort_direction = "DESC"}, "cab", 3},
      {"desc with a blank", {.sort_direction = " desc"}, "cab", 3},
      {"kind in any case", {.kind = "Image"}, "ca", 2},
      {"kind all", {.kind = " ALL "}, "cab", 3},
      {"a kind never listed", {.kind = "document"}, "", 0},
      {"no ids", {.media_ids = std::vector<std::string>{}}, "", 0},
      {"some ids", {.media_ids = std::vector<std::string>{"a", "d", "zz"}}, "a", 1},
      {"a collection", {.collection = " Saved "}, "c", 1},
      {"all collections", {.collection = "All"}, "cab", 3},
      {"leaving a collection out", {.collection = "!Camera"}, "c", 1},
      {"a lone ! keeps every set collection", {.collection = "!"}, "cab", 3},
      {"links only", {.source = "url"}, "b", 1},
      {"files in the return", {.source = "return"}, "ca", 2},
      {"any source", {.source = "ALL"}, "cab", 3},
      {"search in names, lower-cased", {.search = " BEACH "}, "a", 1},
      {"an underscore is a wildcard", {.search = "b_ach"}, "a", 1},
      {"a percent sign is a wildcard", {.search = "c%png"}, "c", 1},
      {"from a date, or an association on or after it", {.from_date = "2024-01-02"}, "ca", 2},
      {"to a date, inclusive", {.to_date = "2024-01-01"}, "c", 1},
      {"an association inside the range", {.from_date = "2024-01-15", .to_date = "2024-02-01"}, "c", 1},
      {"conditions together", {.kind = "image", .from_date = "2024-01-02", .collection = "Camera"}, "a", 1},
  };
  for (const auto& c : cases) {
    MediaPageRequest request = c.request;
    request.path = path;
    request.limit = 50;
    const json reply = page(request);
    EXPECT_EQ(ids_of(reply), c.ids) << c.what;
    EXPECT_EQ(reply["total"], c.total) << c.what;
  }
}

TEST(MediaStorePage, PagesThroughDatedThenUndatedItems) {
  const std::string path = example_store().string();
  struct Case {
    std::uint64_t offset;
    std::uint64_t limit;
    bool descending;
    const char* ids;
  };
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {0, 2, false, "ca"}, {1, 2, false, "ab"},   {2, 1, false, "b"},   {2, 5, false, "b"}, {3, 5, false, ""},
      {1, 1, true, "c"},   {kHuge, 5, false, ""}, {kHuge, 5, true, ""}, {0, 0, false, ""},
  };
  for (const auto& c : cases) {
    const json reply =
        page({.path = path, .offset = c.offset, .limit = c.limit, .sort_direction = c.descending ? "desc" : "asc"});
    EXPECT_EQ(ids_of(reply), c.ids) << c.offset << "+" << c.limit;
    EXPECT_EQ(reply["offset"].get<std::uint64_t>(), c.offset) << "the offset is echoed as asked";
    EXPECT_EQ(reply["total"], 3) << c.offset;
    // Collections only come with the first page, whatever its size.
    EXPECT_EQ(reply["collections"].empty(), c.offset != 0) << c.offset;
  }
}

TEST(MediaStorePage, HoldsAtMostFiveHundredEntries) {
  const fs::path path = fresh_dir("page") / "media.sqlite";
  auto db = media_store(path);
  exec(db,
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
       "INSERT INTO media_items(media_id, kind, sort_date, payload) SELECT 'm' || i, 'image', '2024', '{}' FROM n");
  for (bool descending : {false, true}) {
    const json reply =
        page({.path = path.string(), .offset = 0, .limit = 1000, .sort_direction = descending ? "desc" : "asc"});
    EXPECT_EQ(reply["media"].size(), 500u);
    EXPECT_EQ(reply["total"], 600);
  }
}

// Stores of older back ends date an item by its own fields and know neither
// links nor collections.
TEST(MediaStorePage, ReadsStoresWithoutTheNewerColumns) {
  const fs::path path = fresh_dir("page") / "media.sqlite";
  auto db = media_store(path, StoreAge::older);
  exec(db,
       "INSERT INTO media_items(row_id, media_id, kind, date_taken, date_modified, payload) VALUES "
       "(1, 'undated', 'image', '', '', '{\"media_id\":\"undated\"}'), "
       "(2, 'taken', 'image', '2024-03-01', '2020-01-01', '{\"media_id\":\"taken\"}'), "
       "(3, 'sent', 'video', '', '', '{\"media_id\":\"sent\",\"sent\":\"2024-02-01\"}'), "
       "(4, 'activity', 'audio', '', '', '{\"media_id\":\"activity\",\"activity_date\":\"2024-04-01\"}'), "
       "(5, 'modified', 'image', '', '2024-01-01', '{\"media_id\":\"modified\"}'), "
       "(6, 'unreadable', 'image', 'yesterday', '', '{\"media_id\":\"unreadable\"}')");
  struct Case {
    MediaPageRequest request;
    const char* ids;
  };
  const Case cases[] = {
      {{}, "modified,sent,taken,activity,undated,unreadable,"},
      {{.sort_direction = "desc"}, "activity,taken,sent,modified,undated,unreadable,"},
      {{.source = "url", .collection = "Camera"}, "modified,sent,taken,activity,undated,unreadable,"},
      // Compared as text: "yesterday" sorts after every year.
      {{.from_date = "2024-02-01"}, "sent,taken,activity,unreadable,"},
      {{.to_date = "2024-02-01"}, "modified,sent,"},
  };
  for (const auto& c : cases) {
    MediaPageRequest request = c.request;
    request.path = path.string();
    request.limit = 50;
    const json reply = page(request);
    std::string ids;
    for (const auto& entry : reply["media"]) ids += entry["media_id"].get<std::string>() + ",";
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(reply["collections"], json::object());
  }
}

TEST(MediaStorePage, EnrichesEachEntry) {
  const fs::path dir = fresh_dir("page");
  const fs::path path = dir / "media.sqlite";
  stores::testing::write_file(dir / "thumb.jpg", "jpeg");
  auto db = media_store(path);
  exec(db,
       "INSERT INTO media_associations(id, media_id, association_type, message_id, thread_name, payload) VALUES "
       "('1', 'p', 'attachment', 'm1', '', '{}'), ('2', 'p', 'shared_link', 'm2', '', '{}'), "
       "('3', 'p', 'activity', '', 'Story Archive', '{}'), ('4', 'p', 'activity', '', '', '{}'), "
       "('5', 'p', 'profile_photo', '', '', '{}'), ('6', 'p', 'profile_photo', '', '', '{}'), "
       "('7', 'store-id', 'attachment', 'm3', '', '{}');"
       // Without NOT NULL, as only a damaged store would hold it.
       "CREATE TABLE media_hashes (media_id TEXT PRIMARY KEY, status TEXT, md5 TEXT DEFAULT '', sha1 TEXT DEFAULT '', "
       "sha256 TEXT DEFAULT '', size_bytes INTEGER, hashed_from TEXT DEFAULT '', hashed_at TEXT DEFAULT '', "
       "detail TEXT DEFAULT '');"
       "INSERT INTO media_hashes(media_id, status, md5, size_bytes, hashed_at) VALUES "
       "('p', 'hashed', 'ab', 4, '2024-05-01T12:34:56Z'), ('nostatus', NULL, 'ab', NULL, ''), "
       "('nulls', 'unreadable', NULL, NULL, NULL), ('number', 'hashed', X'35', 1, '')");
  const std::string thumb = (dir / "thumb.jpg").string();
  const std::string gone = (dir / "gone.jpg").string();
  struct Case {
    const char* what;
    std::string payload;
    std::string entry;
  };
  const Case cases[] = {
      {"counts by label, digests as stored", R"({"media_id":"p"})",
       R"({"association_counts":{"Messages":2,"Story Archive":1,"activity":1,"profile photo":2},)"
       R"("hashes":{"detail":"","hashed_at":"2024-05-01T12:34:56Z","md5":"ab","sha1":"","sha256":"",)"
       R"("size_bytes":4,"status":"hashed"},"media_id":"p"})"},
      {"the store's own id first", R"({"media_id":"p","store_media_id":"store-id"})",
       R"({"association_counts":{"Messages":1},"media_id":"p","store_media_id":"store-id"})"},
      {"an id that is not a text", R"({"media_id":7})", R"({"association_counts":{},"media_id":7})"},
      {"a null status is no digest", R"({"media_id":"nostatus","hashes":"kept"})",
       R"({"association_counts":{},"hashes":"kept","media_id":"nostatus"})"},
      {"null digests", R"({"media_id":"nulls"})",
       R"({"association_counts":{},"hashes":{"detail":"","hashed_at":null,"md5":null,"sha1":"","sha256":"",)"
       R"("size_bytes":null,"status":"unreadable"},"media_id":"nulls"})"},
      {"a digest that is not a text", R"({"media_id":"number"})", R"({"association_counts":{},"media_id":"number"})"},
      {"not JSON", "{oops", "null"},
      {"an array passes through", "[3,1]", "[3,1]"},
      {"keys sorted at every level", R"({"z":{"b":1,"a":2},"a":0})",
       R"({"a":0,"association_counts":{},"z":{"a":2,"b":1}})"},
      {"an existing thumbnail is streamed", R"({"thumbnail_path":")" + thumb + R"(","thumbnail_data_url":"data:x"})",
       R"({"association_counts":{},"thumbnail_path":")" + thumb + R"(","thumbnail_url":"stream:)" + thumb + R"("})"},
      {"a blank URL is replaced", R"({"thumbnail_path":")" + thumb + R"(","thumbnail_url":" "})",
       R"({"association_counts":{},"thumbnail_path":")" + thumb + R"(","thumbnail_url":"stream:)" + thumb + R"("})"},
      {"a URL is kept", R"({"thumbnail_path":")" + gone + R"(","thumbnail_url":"http://x/1"})",
       R"({"association_counts":{},"thumbnail_path":")" + gone + R"(","thumbnail_url":"http://x/1"})"},
      {"a thumbnail that is gone", R"({"thumbnail_path":")" + gone + R"(","thumbnail_url":""})",
       R"({"association_counts":{}})"},
      {"a NUL would cut the path short", R"({"thumbnail_path":")" + thumb + R"(\u0000.other"})",
       R"({"association_counts":{}})"},
      {"a folder is no thumbnail", R"({"thumbnail_path":")" + dir.string() + R"("})", R"({"association_counts":{}})"},
      {"a path that is not a text", R"({"thumbnail_path":5,"thumbnail_url":null})",
       R"({"association_counts":{},"thumbnail_path":5,"thumbnail_url":null})"},
  };
  std::vector<std::string> registered;
  const ThumbnailRegistrar registrar = [&](std::string_view file) -> std::expected<std::string, std::string> {
    registered.emplace_back(file);
    return "stream:" + std::string(file);
  };
  for (const auto& c : cases) {
    exec(db, "DELETE FROM media_items");
    auto insert = db.prepare("INSERT INTO media_items(media_id, kind, payload) VALUES ('x', 'image', ?)");
    ASSERT_TRUE(insert && insert->bind_all({std::string_view(c.payload)}) && insert->run());
    const json reply = page({.path = path.string(), .offset = 0, .limit = 5}, registrar);
    ASSERT_EQ(reply["media"].size(), 1u) << c.what;
    EXPECT_EQ(reply["media"][0].dump(), c.entry) << c.what;
  }
  EXPECT_EQ(registered, (std::vector<std::string>{thumb, thumb}));

  // A registration that fails leaves the entry as it was.
  exec(db, "DELETE FROM media_items");
  exec(db, "INSERT INTO media_items(media_id, kind, payload) VALUES ('x', 'image', '{\"thumbnail_path\":\"" + thumb +
               "\"}')");
  const json failed = page({.path = path.string(), .offset = 0, .limit = 5},
                           [](std::string_view) -> std::expected<std::string, std::string> {
                             return std::unexpected(std::string("no server"));
                           });
  EXPECT_EQ(failed["media"][0].dump(), R"({"association_counts":{},"thumbnail_path":")" + thumb + R"("})");
}

TEST(MediaStorePage, FallsBackToThePayloadCountWithoutAssociations) {
  const fs::path path = fresh_dir("page") / "media.sqlite";
  auto db = media_store(path);
  exec(db,
       "DROP TABLE media_associations;"
       "INSERT INTO media_items(row_id, media_id, kind, sort_date, payload) VALUES "
       "(1, 'a', 'image', '1', '{\"association_count\":3}'), (2, 'b', 'image', '2', '{\"association_count\":0}'), "
       "(3, 'c', 'image', '3', '{\"association_count\":2.0}'), (4, 'd', 'image', '4', '{}')");
  const json reply = page({.path = path.string(), .offset = 0, .limit = 5});
  std::vector<std::string> counts;
  for (const auto& entry : reply["media"]) counts.push_back(entry["association_counts"].dump());
  EXPECT_EQ(counts, (std::vector<std::string>{R"({"Unclassified":3})", "{}", "{}", "{}"}));
  // A date range needs the table: the count fails with its own text.
  auto dated = read_media_store_page({.path = path.string(), .offset = 0, .limit = 5, .from_date = "1"}, {});
  ASSERT_FALSE(dated);
  EXPECT_EQ(dated.error(), "Failed to count SQLite media: no such table: media_associations");
}

TEST(MediaStorePage, FailsWholeOnAnUnreadableRow) {
  const fs::path path = fresh_dir("page") / "media.sqlite";
  auto db = media_store(path, StoreAge::loose);
  exec(db,
       "INSERT INTO media_items(media_id, kind, sort_date, payload) VALUES ('a', 'image', '1', '{}'), "
       "('b', 'image', '2', NULL)");
  auto reply = read_media_store_page({.path = path.string(), .offset = 0, .limit = 5}, {});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to read SQLite media: column 0 (payload) holds null, not text");

  exec(db,
       "UPDATE media_items SET payload = '{\"media_id\":\"a\"}';"
       "INSERT INTO media_associations(id, media_id, association_type, payload) VALUES ('1', 'a', NULL, '{}')");
  reply = read_media_store_page({.path = path.string(), .offset = 0, .limit = 5}, {});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().find("Failed"), std::string::npos) << "the database's text alone: " << reply.error();

  auto missing = read_media_store_page({.path = (fresh_dir("page") / "none.sqlite").string()}, {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("This case's media list could not be found.")) << missing.error();
}

}  // namespace
}  // namespace zarvo::media
