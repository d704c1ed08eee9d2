#include "platform/crypto/sha256.hpp"

#include "platform/crypto/hex.hpp"

#include <gtest/gtest.h>

namespace zarvo::crypto {
namespace {

std::string hex(const Sha256Digest& digest) { return hex_text(digest); }

TEST(Sha256, MatchesTheStandardVectors) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Every byte counts, a NUL inside the text too.
  EXPECT_EQ(hex(sha256(std::string_view("a\0b", 3))),
            "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

}  // namespace
}  // namespace zarvo::crypto
