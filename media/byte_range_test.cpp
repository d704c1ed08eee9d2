#include "media/byte_range.hpp"

#include <gtest/gtest.h>

namespace zarvo::media {
namespace {

TEST(ParseByteRange, TakesOneRangeOfTheThreeFormsWithinTheFile) {
  struct Case {
    std::string_view value;
    std::uint64_t total;
    std::optional<ByteRange> range;
  };
  const Case cases[] = {
      {"bytes=0-", 5'000'000, ByteRange{0, 4'999'999}},
      {"bytes=0-4999999", 5'000'000, ByteRange{0, 4'999'999}},
      {"bytes=10-20", 100, ByteRange{10, 20}},
      {"bytes=10-1000", 100, ByteRange{10, 99}},
      {"bytes=99-99", 100, ByteRange{99, 99}},
      {"bytes=-500", 100, ByteRange{0, 99}},
      {"bytes=-1", 100, ByteRange{99, 99}},
      {"bytes=-100", 100, ByteRange{0, 99}},
      {" \t bytes=+5-+6 \u3000", 100, ByteRange{5, 6}},
      {"bytes=0-18446744073709551615", 100, ByteRange{0, 99}},
      // Refused.
      {"bytes=-0", 100, std::nullopt},
      {"bytes=-", 100, std::nullopt},
      {"bytes=0-10,20-30", 100, std::nullopt},
      {"bytes=100-", 100, std::nullopt},
      {"bytes=20-10", 100, std::nullopt},
      {"Bytes=0-1", 100, std::nullopt},
      {"items=0-1", 100, std::nullopt},
      {"bytes=0-1", 0, std::nullopt},
      {"bytes=5", 100, std::nullopt},
      {"bytes= 0-1", 100, std::nullopt},
      {"bytes=0 -1", 100, std::nullopt},
      {"bytes=0-1-2", 100, std::nullopt},
      {"bytes=+-1", 100, std::nullopt},
      {"bytes=++1-2", 100, std::nullopt},
      {"bytes=-1-", 100, std::nullopt},
      {"bytes=0x1-2", 100, std::nullopt},
      {"bytes=18446744073709551616-", 100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_byte_range(c.value, c.total), c.range) << c.value << " of " << c.total;
}

TEST(IsOpenByteRange, IsAStartWithNothingAfterTheDash) {
  const std::pair<std::string_view, bool> cases[] = {
      {"bytes=0-", true}, {" bytes=100- ", true}, {"bytes=0-10", false}, {"bytes=-10", false},
      {"bytes=-", false}, {"bytes=0-,5-", false}, {"bytes=0", false},    {"Bytes=0-", false},
  };
  for (const auto& [value, open] : cases) EXPECT_EQ(is_open_byte_range(value), open) << value;
}

}  // namespace
}  // namespace zarvo::media
