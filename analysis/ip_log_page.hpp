#pragma once
// One page of a profile's IP-log store, optionally narrowed by a search text
// and a time range, oldest or newest first.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace zarvo::analysis {

inline constexpr std::uint64_t kLargestIpLogPage = 1000;

struct IpLogPageRequest {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;  // at most kLargestIpLogPage rows are read
  std::optional<std::string> search;
  std::optional<std::string> from_date;  // compared as text with time_sort, inclusive
  std::optional<std::string> to_date;
  std::optional<std::string> sort_direction;  // "asc" exactly for oldest first
};

// The page as the JSON text {"ok":true,"total":N,"logs":[payload, ...]}:
// `total` counts every row that passes the filters, each payload is parsed
// (null when it is not JSON). Undated rows ('' or '!') never pass a bound
// and come after the dated ones in both directions.
std::expected<std::string, std::string> read_ip_log_store_page(const IpLogPageRequest& request);

}  // namespace zarvo::analysis
