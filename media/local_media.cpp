#include "media/local_media.hpp"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "media/media_types.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "shell/files/file_commands.hpp"
#include "sources/archive_sources.hpp"
#include "sources/media_cache.hpp"
#include "sources/member_extraction.hpp"
#include "sources/member_paths.hpp"

namespace zarvo::media {

namespace fs = std::filesystem;

namespace {

bool starts_with_bytes(std::span<const std::uint8_t> head, std::size_t at, std::string_view bytes) {
  if (head.size() < at + bytes.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (head[at + i] != static_cast<std::uint8_t>(bytes[i])) return false;
  }
  return true;
}

bool ends_with_ascii_ignoring_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text::ascii_equal_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

bool regular_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string answer(const fs::path& path) { return text::utf8_lossy(path.native()); }

// A member joined to the folder of an unpacked return: only a relative path
// that stays inside that folder (no root, no drive, no ".." part).
std::optional<fs::path> member_beside(const fs::path& folder, std::string_view member) {
  const text::PathComponents split = text::split_path_text(member);
  if (!split.root.empty() || split.parts.empty()) return std::nullopt;
  if (split.parts.front().size() == 2 && split.parts.front()[1] == ':') return std::nullopt;
  for (std::string_view part : split.parts) {
    if (part == "..") return std::nullopt;
  }
  return folder / text::join_path_text("", split.parts);
}

// The recovered member on its way to the cache: the first bytes are held
// until they show the type, then the file is staged under its final name and
// the member streamed into it.
class RecoveredFile {
 public:
  RecoveredFile(fs::path target, bool type_known, std::string_view member)
      : target_(std::move(target)), type_known_(type_known), member_(member) {}

  std::expected<void, std::string> declared(std::uint64_t size) {
    auto room = sources::ExtractionRoom::reserve(member_, size, target_);
    if (!room) return std::unexpected(room.error());
    room_.emplace(*room);
    return {};
  }

  std::expected<void, std::string> take(std::span<const std::uint8_t> bytes) {
    if (auto taken = room_->take(bytes.size()); !taken)
      return std::unexpected(fmt::format("Failed reading archive member {}: {}", member_, taken.error()));
    if (!out_) {
      const std::size_t held = std::min(kSniffBytes - head_.size(), bytes.size());
      head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(held));
      bytes = bytes.subspan(held);
      if (head_.size() < kSniffBytes) return {};
      if (auto opened = open(); !opened) return opened;
    }
    return write(bytes);
  }

  std::expected<std::string, std::string> finish() {
    if (!out_) {
      if (auto opened = open(); !opened) return std::unexpected(opened.error());
    }
    if (auto committed = out_->commit(); !committed) return failed_writing(committed.error());
    return answer(output_);
  }

 private:
  static std::unexpected<std::string> failed_writing(const std::string& error) {
    return std::unexpected(fmt::format("Failed writing recovered media cache: {}", error));
  }

  std::expected<void, std::string> open() {
    std::optional<std::string_view> found;
    if (!type_known_) found = sniff_media_extension(head_);
    output_ = found ? append_file_extension(target_, *found) : target_;
    auto staged = desktop::StagedFile::create(output_, 0600);
    if (!staged) return failed_writing(staged.error());
    out_.emplace(std::move(*staged));
    return write(head_);
  }

  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    if (auto written = out_->write_all(bytes); !written) return failed_writing(written.error());
    return {};
  }

  fs::path target_;
  bool type_known_;
  std::string_view member_;
  std::optional<sources::ExtractionRoom> room_;
  std::vector<std::uint8_t> head_;
  fs::path output_;
  std::optional<desktop::StagedFile> out_;
};

}  // namespace

std::optional<std::string_view> sniff_media_extension(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (starts_with_bytes(b, 0, "\xFF\xD8\xFF")) return "jpg";
  if (starts_with_bytes(b, 0, "\x89PNG\r\n\x1A\n")) return "png";
  if (starts_with_bytes(b, 0, "GIF87a") || starts_with_bytes(b, 0, "GIF89a")) return "gif";
  if (n >= 12 && starts_with_bytes(b, 0, "RIFF")) {
    if (starts_with_bytes(b, 8, "WAVE")) return "wav";
    if (starts_with_bytes(b, 8, "WEBP")) return "webp";
    return std::nullopt;
  }
  if (n >= 12 && starts_with_bytes(b, 4, "ftyp")) {
    if (starts_with_bytes(b, 8, "M4A ") || starts_with_bytes(b, 8, "M4B ")) return "m4a";
    for (std::string_view brand : {"heic", "heix", "hevc", "mif1", "msf1"}) {
      if (starts_with_bytes(b, 8, brand)) return "heic";
    }
    if (starts_with_bytes(b, 8, "qt  ")) return "mov";
    return "mp4";
  }
  if (starts_with_bytes(b, 0, "\x1A\x45\xDF\xA3")) return "webm";
  if (starts_with_bytes(b, 0, "OggS")) return "ogg";
  if (starts_with_bytes(b, 0, "#!AMR")) return "amr";
  if (starts_with_bytes(b, 0, "ID3")) return "mp3";
  return std::nullopt;
}

std::string without_page_part(std::string_view source) {
  std::vector<std::string> parts = sources::split_archive_chain(source);
  if (parts.size() < 2) return std::string(source);
  if (!ends_with_ascii_ignoring_case(parts.back(), ".html") && !ends_with_ascii_ignoring_case(parts.back(), ".htm"))
    return std::string(source);
  parts.pop_back();
  return fmt::format("{}", fmt::join(parts, "!"));
}

std::optional<fs::path> file_beside_source(std::string_view source, std::string_view member) {
  const fs::path resolved = sources::resolve_relocated_path(source).value_or(std::string(source));
  if (!regular_file_at(resolved) || ends_with_ascii_ignoring_case(source, ".zip")) return std::nullopt;
  const auto beside = member_beside(resolved.parent_path(), member);
  if (!beside || !regular_file_at(*beside)) return std::nullopt;
  return beside;
}

fs::path append_file_extension(const fs::path& path, std::string_view extension) {
  fs::path out = path;
  out += ".";
  out += extension;
  return out;
}

std::expected<std::string, std::string> ensure_local_media_path(const std::optional<std::string>& local_path,
                                                                const std::optional<std::string>& archive_source,
                                                                const std::optional<std::string>& archive_member) {
  if (local_path) {
    const std::string local(text::trim_unicode_whitespace(*local_path));
    if (shell::path_exists(local)) return local;
    if (auto moved = sources::resolve_relocated_path(local)) return std::move(*moved);
    if (auto recovered = sources::recover_from_archive(local)) return std::move(*recovered);
  }

  const std::string member(text::trim_unicode_whitespace(archive_member.value_or("")));
  if (text::trim_unicode_whitespace(archive_source.value_or("")).empty() || member.empty())
    return std::unexpected(std::string("Missing archive source/member for local media recovery"));
  const std::string source = without_page_part(text::trim_unicode_whitespace(*archive_source));

  if (const auto beside = file_beside_source(source, member)) return answer(*beside);

  const fs::path target = sources::media_cache_file_path(source, member);
  if (anything_at(target)) return answer(target);
  const std::string extension = media_path_extension(target.native());
  const bool type_known = !extension.empty() && media_mime_type(extension) != "application/octet-stream";
  if (!type_known) {
    for (std::string_view candidate : kRecoveredMediaExtensions) {
      if (const fs::path found = append_file_extension(target, candidate); anything_at(found)) return answer(found);
    }
  }

  RecoveredFile file(target, type_known, member);
  const sources::MemberSink sink{
      .declared = [&](std::uint64_t size) { return file.declared(size); },
      .bytes = [&](std::span<const std::uint8_t> bytes) { return file.take(bytes); },
  };
  // A member whose checksum alone is wrong is kept as read.
  if (auto read = sources::stream_media_member(source, member, sink); !read) return std::unexpected(read.error());
  return file.finish();
}

}  // namespace zarvo::media
