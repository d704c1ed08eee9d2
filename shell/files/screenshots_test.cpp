#include "shell/files/screenshots.hpp"

#include <set>

#include <gtest/gtest.h>

#include "platform/desktop/user_dirs.hpp"
#include "shell/test_support.hpp"

namespace zarvo::shell {
namespace {

namespace fs = std::filesystem;

TEST(Screenshots, PathsAreNeverHandedOutTwice) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto path = create_temp_screenshot_path().value();
    EXPECT_TRUE(seen.insert(path).second) << path;
    EXPECT_EQ(fs::path(path).parent_path(), desktop::temp_dir());
  }
}

TEST(Screenshots, RemovesOnlyItsOwnFiles) {
  auto path = create_temp_screenshot_path().value();
  EXPECT_TRUE(remove_temp_screenshot(path));  // never written: still fine
  testing::write_file(path, "png");
  EXPECT_TRUE(remove_temp_screenshot(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(remove_temp_screenshot(path + "/../" + fs::path(path).filename().string()).error().size() > 0);

  const fs::path temp = desktop::temp_dir();
  for (const fs::path& refused :
       {temp / "zarvo-screenshot-.png", temp / "zarvo-screenshot-12a4.png", temp / "zarvo-screenshot-1234.PNG",
        temp / "Zarvo-screenshot-1234.png", temp / "sub" / "zarvo-screenshot-1234.png",
        testing::world().root / "zarvo-screenshot-1234.png"}) {
    testing::write_file(refused, "keep");
    auto r = remove_temp_screenshot(refused.string());
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error(), "Zarvo only removes its own temporary screenshots; it will not remove " + refused.string());
    EXPECT_TRUE(fs::exists(refused));
  }
  EXPECT_TRUE(remove_temp_screenshot((temp / "zarvo-screenshot-1234.png").string()));
  EXPECT_TRUE(remove_temp_screenshot(temp.string() + "/zarvo-screenshot-99.png"));
}

}  // namespace
}  // namespace zarvo::shell
