#pragma once
// The profile search: does any message of one message store mention a text
// or a telephone number? The first question about a store builds a cache
// beside the program's other temporary files: a trigram full-text index of
// every message's text and the set of 10-digit numbers in them, named after
// the store's path, size and last-write time, so that it serves every later
// question (and later runs) while the store is unchanged.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::analysis {

// The folder of the cache files inside the program's temporary folder.
inline constexpr const char* kProfileSearchFolder = "zarvo-profile-search";

// With `phone` not empty, whether a message holds that number; otherwise
// whether one holds the query as a text, letters in any case. The error is
// the failing facility's own text. Every call of the process runs under one
// lock, from reading the store's metadata to the answer.
std::expected<bool, std::string> profile_store_matches(const std::string& path, std::string_view query,
                                                       std::string_view phone);

// The cache's key text for a store file of that size and last-write time
// (seconds and nanoseconds since 1970-01-01 UTC), and the cache file's name.
std::string profile_cache_key(std::string_view path, std::uint64_t size, std::int64_t mtime_seconds,
                              std::int64_t mtime_nanoseconds);
std::string profile_cache_file_name(std::string_view key);

// Every text and number of the value, each followed by a line feed: object
// members in byte order of their names, the names themselves left out.
std::string flatten_payload_text(const json& value);

// The distinct 10-digit numbers written in the text, ascending: runs of
// digits that spaces, parentheses, dashes and full stops may split, of ten
// digits or of eleven beginning with 1.
std::vector<std::string> harvest_phone_numbers(std::string_view text);

}  // namespace zarvo::analysis
