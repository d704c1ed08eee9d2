#include "media/media_hash_sources.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "backend_runner/hashing_stop.hpp"
#include "media/local_media.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/utf8.hpp"
#include "sources/archive_sources.hpp"
#include "sources/member_extraction.hpp"
#include "sources/member_paths.hpp"
#include "sources/nested_archives.hpp"

namespace zarvo::media {

namespace fs = std::filesystem;

namespace {

bool stop_requested() { return backend_runner::media_hashing_stop_request.load(std::memory_order_seq_cst); }

std::unexpected<std::string> canceled() { return std::unexpected(std::string(kHashingCanceledText)); }

// The chosen digests, all fed from the same bytes.
class DigestSet {
 public:
  explicit DigestSet(HashSelection selection) {
    if (selection.md5) md5_.emplace(crypto::DigestAlgorithm::md5);
    if (selection.sha1) sha1_.emplace(crypto::DigestAlgorithm::sha1);
    if (selection.sha256) sha256_.emplace(crypto::DigestAlgorithm::sha256);
  }

  void feed(std::span<const std::uint8_t> bytes) {
    for (auto* digest : {&md5_, &sha1_, &sha256_}) {
      if (*digest) (*digest)->update(bytes);
    }
    size_ += bytes.size();
  }

  MediaHashDigests finish() {
    const auto hex = [](std::optional<crypto::Digest>& digest) {
      return digest ? crypto::hex_text(digest->finish()) : std::string();
    };
    return {.md5 = hex(md5_), .sha1 = hex(sha1_), .sha256 = hex(sha256_), .size = size_};
  }

 private:
  std::optional<crypto::Digest> md5_, sha1_, sha256_;
  std::uint64_t size_ = 0;
};

MediaHashSource local_file(const fs::path& path) { return {LocalFile{path.native()}, text::utf8_lossy(path.native())}; }

MediaHashSource file_member(std::string archive, std::string member) {
  std::string from = text::utf8_lossy(archive) + "!" + text::utf8_lossy(member);
  return {ArchiveFileMember{std::move(archive), std::move(member)}, std::move(from)};
}

std::expected<MediaHashDigests, std::string> hash_local_file(const std::string& path, HashSelection selection) {
  const auto opened = desktop::open_regular_file(path);
  if (!opened) return std::unexpected(fmt::format("Failed opening {}: {}", text::utf8_lossy(path), opened.error()));
  const int fd = *opened;
  auto digests = stream_digests(
      [fd](std::span<std::uint8_t> out) -> std::expected<std::size_t, std::string> {
        for (;;) {
          const ssize_t n = ::read(fd, out.data(), out.size());
          if (n >= 0) return static_cast<std::size_t>(n);
          if (errno != EINTR) return std::unexpected(desktop::os_error_text(errno));
        }
      },
      selection);
  ::close(fd);
  return digests;
}

std::expected<MediaHashDigests, std::string> hash_chain_member(const ArchiveChainMember& place,
                                                               HashSelection selection) {
  if (sources::parse_pdf_byte_range_member(place.chain, place.member)) {
    // The sources' reader of PDF ranges, with its size limit and its texts;
    // each piece it gives goes straight to the digests.
    if (stop_requested()) return canceled();
    DigestSet digests(selection);
    const sources::MemberSink sink{
        .declared = [](std::uint64_t) { return std::expected<void, std::string>(); },
        .bytes = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
          if (stop_requested()) return canceled();
          digests.feed(bytes);
          return {};
        },
    };
    if (auto read = sources::stream_media_member(place.chain, place.member, sink); !read)
      return std::unexpected(read.error());
    return digests.finish();
  }
  // A member of nested zips is streamed as a member of a zip on disk is, a
  // checksum that does not match at its end failing it alike.
  auto reader = sources::extract_nested_member(sources::split_archive_chain(place.chain), place.member);
  if (!reader) return std::unexpected(reader.error());
  return stream_digests([&](std::span<std::uint8_t> out) { return reader->read(out); }, selection);
}

}  // namespace

MediaHashSource resolve_media_hash_source(const MediaHashWorkItem& item, MediaHashSourceState& state) {
  const std::string& local = item.local_path;
  if (!local.empty()) {
    if (desktop::is_file(local)) return local_file(local);
    if (auto moved = sources::resolve_relocated_path(local); moved && desktop::is_file(*moved))
      return local_file(*moved);
    if (auto unpacked = sources::locate_unpacked_file_zip(local))
      return file_member(std::move(unpacked->zip), std::move(unpacked->member));
  }
  if (!item.archive_source.empty() && !item.archive_member.empty()) {
    const std::string& member = item.archive_member;
    const std::string source = without_page_part(item.archive_source);
    if (source.find('!') == std::string::npos) {
      if (auto beside = file_beside_source(source, member)) return local_file(*beside);
    }
    auto cached = state.chains.find(source);
    if (cached == state.chains.end())
      cached = state.chains.emplace(source, sources::resolve_archive_chain_path(source)).first;
    const std::string& chain = cached->second;
    if (chain.find('!') != std::string::npos || sources::parse_pdf_byte_range_member(chain, member)) {
      return {ArchiveChainMember{chain, member}, text::utf8_lossy(chain) + "!" + text::utf8_lossy(member)};
    }
    if (desktop::is_file(chain)) return file_member(chain, member);
    return {NoFile{fmt::format("Archive not found: {}", text::utf8_lossy(chain))}, ""};
  }
  if (!local.empty()) return {NoFile{fmt::format("File not found: {}", text::utf8_lossy(local))}, ""};
  if (item.url.size() >= 4 && text::ascii_equal_ignoring_case(std::string_view(item.url).substr(0, 4), "http"))
    return {LinkOnly{}, ""};
  return {NoFile{"The return does not record where this file is"}, ""};
}

std::expected<MediaHashDigests, std::string> stream_digests(const HashByteReader& read, HashSelection selection) {
  DigestSet digests(selection);
  // Not cleared first: only bytes the reader gave are ever looked at.
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kHashBlockBytes);
  const std::span<std::uint8_t> buffer(block.get(), kHashBlockBytes);
  for (;;) {
    if (stop_requested()) return canceled();
    auto n = read(buffer);
    if (!n) return std::unexpected(fmt::format("Failed reading media: {}", n.error()));
    if (*n == 0) return digests.finish();
    digests.feed(buffer.first(*n));
  }
}

std::expected<MediaHashDigests, std::string> hash_archive_member(const sources::SharedArchive& archive,
                                                                 std::string_view member, HashSelection selection) {
  auto reader = sources::open_archive_member(archive, member);
  if (!reader) return std::unexpected(reader.error());
  return stream_digests([&](std::span<std::uint8_t> out) { return reader->read(out); }, selection);
}

std::expected<MediaHashDigests, std::string> hash_media_source(const MediaHashPlace& place, HashSelection selection,
                                                               MediaHashSourceState& state) {
  if (const auto* file = std::get_if<LocalFile>(&place)) return hash_local_file(file->path, selection);
  if (const auto* member = std::get_if<ArchiveFileMember>(&place)) {
    if (!state.archive || fs::path(*state.archive_path) != fs::path(member->archive)) {
      state.archive.reset();
      state.archive_path.reset();
      auto opened = sources::open_shared_archive(member->archive);
      if (!opened) return std::unexpected(std::move(opened.error()));
      state.archive.emplace(std::move(*opened));
      state.archive_path = member->archive;
    }
    return hash_archive_member(*state.archive, member->member, selection);
  }
  return hash_chain_member(std::get<ArchiveChainMember>(place), selection);
}

}  // namespace zarvo::media
