#pragma once
// Reading one member of an archive source as a record or media item names it:
// a byte range of a PDF, or a member of a zip that may lie inside other zips
// ("outer.zip!inner/b.zip") and may have moved since the case was made.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::sources {

// Receives the member's bytes in order; its error ends the read and is
// passed on as it is.
using ByteSink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

// Streams the member to `sink`, at most its declared size. A member whose
// bytes were all read but whose stored checksum does not match is kept.
// Errors: those of the member choice and of the nested archives, "Failed
// opening {}: {}" and "Failed reading {}: {}" for a PDF, and "Failed reading
// archive member {}: {}".
std::expected<void, std::string> stream_media_member(std::string_view archive, std::string_view member,
                                                     const ByteSink& sink);

// The member's bytes in full, for callers that need them in memory.
std::expected<std::vector<std::uint8_t>, std::string> recover_media_from_archive(std::string_view archive,
                                                                                 std::string_view member);

}  // namespace zarvo::sources
