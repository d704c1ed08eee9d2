#pragma once
// Reading record stores page by page, and the owner key each store records.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::stores {

inline constexpr std::uint64_t kLargestRecordPage = 2000;

// The page as compact JSON text: {"ok":true,"records":[{"bucket","record"}],
// "total"}, rows in write order, at most 2,000 of them. A bucket that is
// missing or empty reads every bucket.
std::expected<std::string, std::string> read_record_store_page(const std::string& path, std::uint64_t offset,
                                                               std::uint64_t limit,
                                                               const std::optional<std::string>& bucket);

// One owner key per path, in order; the empty text for a store whose key
// cannot be read.
std::vector<std::string> record_store_owner_keys(const std::vector<std::string>& paths);

}  // namespace zarvo::stores
