#pragma once
// Reading the times of record stores' sort keys and of the bounds of a date
// range.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::stores {

// The instant a sort key names, in milliseconds since 1970-01-01T00:00:00Z,
// floored to a whole second. Times with a zone are read with it; times
// without one in the computer's local zone; a date alone as midnight UTC.
// Keys that say their zone is unresolved read as nothing.
std::optional<std::int64_t> parse_record_time(std::string_view text);

// One side of a date range.
struct RangeBound {
  // The bound in UTC as exact keys are compared with it: "%Y-%m-%d" for a
  // date alone, "%Y-%m-%dT%H:%M:%S" otherwise.
  std::string text;
  std::int64_t first_ms = 0;  // the bound's instant
  std::int64_t last_ms = 0;   // the last millisecond it covers: its second, or its whole day for a date alone
};

// A bound without an offset reads as UTC; a text that does not read is no
// bound at all.
std::optional<RangeBound> parse_range_bound(std::string_view text);

}  // namespace zarvo::stores
