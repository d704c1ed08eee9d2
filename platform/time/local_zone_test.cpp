#include "platform/time/local_zone.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace zarvo::time {
namespace {

TEST(LocalTimeZone, FollowsTz) {
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  struct Case {
    const char* tz;
    const char* zone;  // nullptr: taken as UTC
  } cases[] = {
      {"America/New_York", "America/New_York"},
      {":Europe/Berlin", "Europe/Berlin"},
      {"Not/AZone", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    const date::time_zone* zone = local_time_zone();
    if (c.zone) {
      ASSERT_NE(zone, nullptr) << c.tz;
      EXPECT_EQ(zone->name(), c.zone);
    } else {
      EXPECT_EQ(zone, nullptr) << c.tz;
    }
  }
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
}

}  // namespace
}  // namespace zarvo::time
