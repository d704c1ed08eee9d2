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

// What the investigator is told when a member is opened whose bytes do not
// match its stored checksum; the bytes are kept all the same.
inline constexpr std::string_view kDamagedMemberWarning =
    "The archive member's checksum does not match: its contents may be damaged.";

// Whether a member's bytes matched its stored checksum.
enum class MemberIntegrity { sound, checksum_mismatch };

// Receives the member's bytes in order; its error ends the read and is
// passed on as it is.
using ByteSink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

struct MemberSink {
  // Told the member's declared size before any of its bytes arrive; its error
  // ends the read before anything was read.
  std::function<std::expected<void, std::string>(std::uint64_t declared)> declared;
  ByteSink bytes;
};

// No picture embedded in a PDF comes near this; a larger range is a damaged
// or made-up record.
inline constexpr std::uint64_t kLargestPdfPhoto = 512ull << 20;

// Streams the member to `sink`, at most its declared size. A member whose
// bytes were read but whose stored checksum does not match is kept and
// answered as a checksum mismatch (a mismatch before any byte is a failure).
// Errors: those of the member choice and of the nested archives; for a PDF
// range, "Photo in {} is larger than any photo can be" past kLargestPdfPhoto,
// "Failed opening {}: {}", "Failed reading {}: {}" when the offset cannot be
// reached and "Photo not found where {} keeps it: {}" when the range cannot
// be read whole ("failed to fill whole buffer" for a file that ends first);
// and "Failed reading archive member {}: {}".
std::expected<MemberIntegrity, std::string> stream_media_member(std::string_view archive, std::string_view member,
                                                                const MemberSink& sink);

// The member's bytes in full, for callers that need them in memory.
struct MediaMember {
  std::vector<std::uint8_t> bytes;
  MemberIntegrity integrity = MemberIntegrity::sound;
};
std::expected<MediaMember, std::string> recover_media_from_archive(std::string_view archive, std::string_view member);

}  // namespace zarvo::sources
