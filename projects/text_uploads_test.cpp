/*
 * Checks uploads through the public functions: ids stay distinct, lengths count bytes, and a taken
 * or cancelled id is refused afterwards. The small texts stay in memory, while the last test sends
 * enough to move one to its file and reads it back. The upload list is shared by the whole
 * process, so each test works only with ids it began itself.
 */
#include "projects/text_uploads.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "shell/test_support.hpp"

namespace zarvo::projects {
namespace {

namespace testing = shell::testing;

TEST(TextUploads, CollectPiecesByteByByteUnderDistinctIds) {
  const std::string first = begin_text_upload().value();
  const std::string second = begin_text_upload().value();
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::regex_match(first, std::regex("upload-[1-9][0-9]*-" + std::to_string(::getpid()))));
  EXPECT_EQ(append_text_upload(first, "abc").value(), 3u);
  EXPECT_EQ(append_text_upload(first, "de").value(), 5u);
  // This character takes two bytes in UTF-8, so the length goes from 5 to 7.
  EXPECT_EQ(append_text_upload(first, "\u00e9").value(), 7u);
  EXPECT_EQ(append_text_upload(first, "").value(), 7u);
  EXPECT_EQ(append_text_upload(second, "z").value(), 1u);
  std::string upper = first;
  upper[0] = 'U';
  EXPECT_EQ(testing::outcome(append_text_upload(upper, "x")), "No upload " + upper + " is open.");

  EXPECT_EQ(take_text_upload(first).value().whole().value(), "abcde\u00e9");
  EXPECT_EQ(testing::outcome(take_text_upload(first)), "No upload " + first + " is open.");
  EXPECT_EQ(testing::outcome(append_text_upload(first, "x")), "No upload " + first + " is open.");
  cancel_text_upload(second);
  cancel_text_upload("never-opened");
  EXPECT_EQ(testing::outcome(append_text_upload(second, "x")), "No upload " + second + " is open.");
}

TEST(TextUploads, UploadsBegunInOneClockTickKeepTheirOwnTexts) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = begin_text_upload().value();
    ASSERT_TRUE(ids.insert(id).second) << id;
    ASSERT_EQ(append_text_upload(id, "x").value(), 1u);
  }
  for (const auto& id : ids) EXPECT_EQ(take_text_upload(id).value().whole().value(), "x");
}

// A large upload moves to a file of its own, which no folder lists, and
// reads back byte for byte at any place.
TEST(TextUploads, ALargeUploadIsKeptInAFileNoFolderLists) {
  const std::string id = begin_text_upload().value();
  std::string sent;
  for (int piece = 0; piece < 5; ++piece) {
    // Two pieces make 800,000 bytes and stay in memory; the third makes 1,200,000, past the
    // 1,048,576 limit, and moves the text to the file.
    const std::string chunk(400'000, static_cast<char>('a' + piece));
    sent += chunk;
    ASSERT_EQ(append_text_upload(id, chunk).value(), sent.size());
  }
  const auto spool_folder = testing::world().data / "text-uploads";
  // The upload is still open here, so the empty listing shows that its file lost its name before
  // it was closed.
  EXPECT_TRUE(testing::names_in(spool_folder).empty());
  const SpooledText text = take_text_upload(id).value();
  EXPECT_EQ(text.size(), sent.size());
  EXPECT_EQ(text.whole().value(), sent);
  char middle[6] = {};
  // The second piece ends at byte 799,999, so these four bytes span two pieces; the zeroed array
  // ends the string.
  ASSERT_EQ(text.read_at(799'998, middle, 4).value(), 4u);
  EXPECT_EQ(std::string(middle), "bbcc");
  EXPECT_EQ(text.read_at(sent.size() - 2, middle, 6).value(), 2u);
}

}  // namespace
}  // namespace zarvo::projects
