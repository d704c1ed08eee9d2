#include "platform/crypto/base64.hpp"

#include <gtest/gtest.h>

namespace zarvo::crypto {
namespace {

std::string decoded(std::string_view text) {
  auto r = base64_decode(text);
  return r ? std::string(r->begin(), r->end()) : "error: " + r.error();
}

TEST(Base64, DecodesStrictly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGVsbG8h", "hello!"},
      {"aGk=", "hi"},
      {"aGVsbG8", "error: Invalid input length."},
      {"aGVs\nbG8=", "error: Invalid symbol 10, offset 4."},
      {"aGk=aGk=", "error: Invalid symbol 97, offset 4."},
      {"aGl=", "error: Invalid last symbol 108, offset 2."},
      {"a===", "error: Invalid padding"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;
}

TEST(Base64, EncodesTheTestVectorsOfTheRfcAfterWhatIsThere) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
  };
  for (const auto& [in, out] : vectors) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
    EXPECT_EQ(base64_encode(bytes, in.size()), out) << in;
    std::string appended = "data:,";
    base64_append(appended, bytes, in.size());
    EXPECT_EQ(appended, "data:," + std::string(out)) << in;
  }
}

TEST(Base64, RoundTrips) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  for (std::size_t n = 0; n < 8; ++n) {
    auto text = base64_encode(bytes.data(), n);
    auto back = base64_decode(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n));
  }
}

}  // namespace
}  // namespace zarvo::crypto
