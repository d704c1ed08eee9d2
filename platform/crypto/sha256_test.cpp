#include "platform/crypto/sha256.hpp"

#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zarvo::crypto {
namespace {

std::string hex_digest(std::string_view text) {
  auto digest = sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (!digest) return "error: " + digest.error();
  std::string hex;
  for (std::uint8_t b : *digest) hex += fmt::format("{:02x}", b);
  return hex;
}

TEST(Sha256, MatchesTheStandardVectors) {
  struct Case {
    std::string_view in;
    const char* out;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string_view("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_digest(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zarvo::crypto
