#include "media/media_locations.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "media/gallery_test_support.hpp"
#include "platform/json/json.hpp"

namespace zarvo::media {
namespace {

using namespace testing;

json locations_of(const fs::path& path, std::optional<std::uint64_t> limit = std::nullopt) {
  auto reply = read_media_store_locations(path.string(), limit);
  EXPECT_TRUE(reply) << reply.error();
  return reply ? json::parse(*reply) : json();
}

std::string ids_of_locations(const json& items) {
  std::string out;
  for (const auto& item : items) out += item["media_id"].get<std::string>() + " ";
  return out;
}

TEST(MediaStoreLocations, ListsImagesAndVideosWithNumericCoordinates) {
  const fs::path path = fresh_dir("locations") / "media.sqlite";
  auto db = media_store(path);
  exec(db,
       "INSERT INTO media_items(row_id, media_id, kind, payload) VALUES "
       "(1, 'plain', 'image', '{\"photo_metadata\":{\"latitude\":51.5,\"longitude\":-0.1}}'), "
       "(2, 'text', 'image', '{\"photo_metadata\":{\"latitude\":\"51.5\",\"longitude\":-0.1}}'), "
       "(3, 'audio', 'audio', '{\"photo_metadata\":{\"latitude\":1,\"longitude\":2}}'), "
       "(4, 'capital', 'Image', '{\"photo_metadata\":{\"latitude\":1,\"longitude\":2}}'), "
       "(5, 'far', 'image', '{\"photo_metadata\":{\"latitude\":200,\"longitude\":2}}'), "
       "(6, 'zero', 'video', '{\"photo_metadata\":{\"latitude\":0,\"longitude\":0}}'), "
       "(7, 'half', 'image', '{\"photo_metadata\":{\"latitude\":1}}'), "
       "(8, 'broken', 'image', '{\"photo_metadata\":{\"latitude\":1,\"longitude\":2}'), "
       "(9, 'top', 'image', '{\"latitude\":1,\"longitude\":2}')");
  EXPECT_EQ(ids_of_locations(locations_of(path)), "plain far zero ");
  const std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  const std::pair<std::optional<std::uint64_t>, std::size_t> limits[] = {
      {0, 1}, {1, 1}, {2, 2}, {kHuge, 3}, {std::nullopt, 3}};
  for (const auto& [limit, count] : limits) EXPECT_EQ(locations_of(path, limit).size(), count) << limit.value_or(12345);

  exec(db, "DELETE FROM media_items WHERE media_id IN ('plain', 'far', 'zero')");
  EXPECT_EQ(locations_of(path).dump(), "[]");
}

TEST(MediaStoreLocations, AnswersTheFieldsTheMapNeeds) {
  const fs::path path = fresh_dir("locations") / "media.sqlite";
  auto db = media_store(path, StoreAge::loose);
  exec(db,
       "INSERT INTO media_items(media_id, kind, source_name, date_taken, local_path, archive_source, "
       "archive_member, extension, payload) VALUES "
       "('a', 'image', 'IMG_1.jpg', '2024-01-01', NULL, 'ret.zip', 'm/IMG_1.jpg', X'6A7067', "
       "'{\"photo_metadata\":{\"latitude\":1.5,\"longitude\":2,\"original_filename\":\"IMG_1.jpg\",\"extra\":1,"
       "\"master_id\":{\"z\":1,\"a\":2}},\"size\":1234,\"thumbnail_path\":\"/t.jpg\",\"other\":true}')");
  EXPECT_EQ(locations_of(path).dump(),
            R"([{"archive_member":"m/IMG_1.jpg","archive_source":"ret.zip","date_taken":"2024-01-01",)"
            R"("extension":"","kind":"image","local_path":"","media_id":"a","photo_metadata":{"capture_time":null,)"
            R"("embedded_capture_time":null,"height":null,"latitude":1.5,"location_source":null,"longitude":2,)"
            R"("master_id":{"a":2,"z":1},"original_filename":"IMG_1.jpg","width":null},"sent":null,"size":1234,)"
            R"("source_name":"IMG_1.jpg","thumbnail_path":"/t.jpg"}])");

  exec(db, "UPDATE media_items SET date_taken = NULL");
  auto reply = read_media_store_locations(path.string(), std::nullopt);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Failed to read media location: column 2 (date_taken) holds null, not text");
}

}  // namespace
}  // namespace zarvo::media
