#include "platform/crypto/sha256.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zarvo::crypto {
namespace {

std::string hex(const Sha256Digest& digest) {
  std::string out;
  for (const auto b : digest) out += fmt::format("{:02x}", b);
  return out;
}

TEST(Sha256, MatchesTheStandardVectors) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace zarvo::crypto
