#include "platform/crypto/random.hpp"

#include <set>

#include <gtest/gtest.h>

namespace zarvo::crypto {
namespace {

TEST(RandomUuid, IsAFreshVersionFourUuidInLowercaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = random_uuid_hex();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace zarvo::crypto
