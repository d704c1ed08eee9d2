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
  EXPECT_EQ(append_text_upload(first, "\u00e9").value(), 7u);
  EXPECT_EQ(append_text_upload(first, "").value(), 7u);
  EXPECT_EQ(append_text_upload(second, "z").value(), 1u);
  std::string upper = first;
  upper[0] = 'U';
  EXPECT_EQ(testing::outcome(append_text_upload(upper, "x")), "No upload " + upper + " is open.");

  EXPECT_EQ(take_text_upload(first).value(), "abcde\u00e9");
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
  for (const auto& id : ids) EXPECT_EQ(take_text_upload(id).value(), "x");
}

}  // namespace
}  // namespace zarvo::projects
