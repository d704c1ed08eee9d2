#include "sources/archive_sources.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <fmt/format.h>

#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "sources/member_paths.hpp"
#include "sources/nested_archives.hpp"

namespace zarvo::sources {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::expected<void, std::string> stream_pdf_range(const std::string& pdf, std::uint64_t offset, std::uint64_t length,
                                                  const ByteSink& sink) {
  const auto opened = desktop::open_regular_file(pdf);
  if (!opened) return std::unexpected(fmt::format("Failed opening {}: {}", pdf, opened.error()));
  const int fd = *opened;
  const auto not_found = [&](std::string_view why) {
    return std::unexpected(fmt::format("Photo not found where {} keeps it: {}", pdf, why));
  };
  std::array<std::uint8_t, kChunk> buffer;
  std::expected<void, std::string> result;
  const bool reachable = offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (!reachable || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    result =
        std::unexpected(fmt::format("Failed reading {}: {}", pdf, desktop::os_error_text(reachable ? errno : EINVAL)));
  }
  while (length > 0 && result) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    const ssize_t n = ::read(fd, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = not_found(desktop::os_error_text(errno));
    } else if (n == 0) {
      result = not_found("failed to fill whole buffer");
    } else {
      length -= static_cast<std::uint64_t>(n);
      result = sink(std::span(buffer).first(static_cast<std::size_t>(n)));
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

std::expected<MemberIntegrity, std::string> stream_media_member(std::string_view archive, std::string_view member,
                                                                const MemberSink& sink) {
  const std::string source = resolve_archive_chain_path(archive);
  if (const auto range = parse_pdf_byte_range_member(source, member)) {
    if (range->second > kLargestPdfPhoto)
      return std::unexpected(fmt::format("Photo in {} is larger than any photo can be", source));
    if (auto room = sink.declared(range->second); !room) return std::unexpected(room.error());
    auto streamed = stream_pdf_range(source, range->first, range->second, sink.bytes);
    if (!streamed) return std::unexpected(streamed.error());
    return MemberIntegrity::sound;
  }
  auto reader = extract_nested_member(split_archive_chain(source), member);
  if (!reader) return std::unexpected(reader.error());
  if (auto room = sink.declared(reader->size()); !room) return std::unexpected(room.error());
  std::array<std::uint8_t, kChunk> buffer;
  bool any_read = false;
  for (;;) {
    auto n = reader->read(buffer);
    if (!n) {
      // Bytes that were read are kept; a wrong checksum over nothing is no member.
      if (is_invalid_checksum_error(n.error()) && any_read) return MemberIntegrity::checksum_mismatch;
      return std::unexpected(fmt::format("Failed reading archive member {}: {}", member, n.error()));
    }
    if (*n == 0) return MemberIntegrity::sound;
    any_read = true;
    if (auto taken = sink.bytes(std::span(buffer).first(*n)); !taken) return std::unexpected(taken.error());
  }
}

std::expected<MediaMember, std::string> recover_media_from_archive(std::string_view archive, std::string_view member) {
  MediaMember media;
  auto read = stream_media_member(archive, member,
                                  {.declared = [](std::uint64_t) { return std::expected<void, std::string>(); },
                                   .bytes =
                                       [&media](std::span<const std::uint8_t> chunk) {
                                         media.bytes.insert(media.bytes.end(), chunk.begin(), chunk.end());
                                         return std::expected<void, std::string>();
                                       }});
  if (!read) return std::unexpected(read.error());
  media.integrity = *read;
  return media;
}

}  // namespace zarvo::sources
