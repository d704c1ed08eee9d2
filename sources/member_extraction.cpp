/*
 * Finds the stored entry a recorded path means and copies it to disk without exceeding its
 * declared size. resolve_or_extract_path tries the local and relocated path first, then
 * recover_from_archive, which locates the zip, reuses an unmarked cache file or makes a new copy.
 * A new copy goes through a fixed order: open the entry, reserve room, stage the output, write,
 * commit, clear the damage mark. A failure at any step before the commit ends in an empty result,
 * and the caller gets the missing local path back.
 */
#include "sources/member_extraction.hpp"

#include <array>
#include <fmt/format.h>
#include <vector>

#include "platform/desktop/disk_space.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "platform/zip/errors.hpp"
#include "shell/files/file_commands.hpp"
#include "sources/media_cache.hpp"
#include "sources/member_paths.hpp"
#include "sources/relocations.hpp"

namespace zarvo::sources {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecoveryBuffer = 8 * 1024;

std::string not_found(std::string_view member) { return fmt::format("Archive member {} not found", member); }

std::string unreadable(std::string_view name, std::string_view error) {
  return fmt::format("Failed reading archive member {}: {}", name, error);
}

bool under_linked_media(std::string_view stored_name) {
  return text::ascii_lower(text::with_forward_slashes(stored_name)).find("linked_media/") != std::string::npos;
}

fs::path damage_marker_path(const fs::path& cache) {
  fs::path marker = cache;
  // Appending with += extends the file name, giving "x.jpg.damaged" beside "x.jpg"; the / operator
  // would make a path below it.
  marker += ".damaged";
  return marker;
}

}  // namespace

std::expected<ExtractionRoom, std::string> ExtractionRoom::reserve(std::string_view what, std::uint64_t declared,
                                                                   const fs::path& destination) {
  // A bare file name has an empty parent, so the current folder's volume is asked instead.
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  if (const auto free = desktop::free_disk_bytes(folder); free && *free < declared) {
    return std::unexpected(
        fmt::format("There is not enough free disk space to extract {}: {} bytes are needed and {} are free.", what,
                    declared, *free));
  }
  return ExtractionRoom(declared);
}

std::expected<void, std::string> ExtractionRoom::take(std::size_t bytes) {
  // Testing before subtracting keeps the unsigned counter from wrapping. With 17 bytes left, a
  // chunk of 18 is refused and the count stays at 17.
  if (bytes > left_) return std::unexpected(zip::io_error(zip::kDataPastDeclaredSize));
  left_ -= bytes;
  return {};
}

std::expected<void, std::string> mark_cache_file_damaged(const fs::path& cache) {
  return desktop::replace_file(damage_marker_path(cache), "");
}

bool cache_file_marked_damaged(const fs::path& cache) {
  std::error_code ec;
  // The status of the marker itself is read, without following a link. A status that cannot be
  // read counts as no marker.
  return fs::exists(fs::symlink_status(damage_marker_path(cache), ec));
}

void clear_cache_file_damage_mark(const fs::path& cache) {
  std::error_code ec;
  fs::remove(damage_marker_path(cache), ec);
}

std::expected<zip::EntryReader, std::string> open_archive_member(const SharedArchive& archive,
                                                                 std::string_view member) {
  for (const std::string& candidate : member_name_candidates(member)) {
    if (const auto index = archive.find(candidate)) {
      // A candidate that is found but does not open is passed over without an error; the looser
      // passes below decide what is reported.
      if (auto reader = archive.open_entry(*index)) return reader;
    }
  }

  const auto entries = archive.entries();
  const std::string key = normalize_member_relative_path(member);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The first entry with an equal key decides. If it cannot be opened the search ends with its
    // stored name in the error, and later entries with the same key are not tried.
    if (normalize_member_relative_path(entries[i].name) != key) continue;
    auto reader = archive.open_entry(i);
    if (!reader) return std::unexpected(unreadable(entries[i].name, reader.error()));
    return reader;
  }

  const std::string_view file_name = text::final_path_component(member);
  const std::string name_key = text::is_valid_utf8(file_name) ? normalize_member_relative_path(file_name) : "";
  // An empty key has to stop here, as it would equal that of any entry whose own file name gives
  // an empty key.
  if (name_key.empty()) return std::unexpected(not_found(member));
  std::optional<std::size_t> chosen;
  std::size_t matches = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (normalize_member_relative_path(text::final_path_component(entries[i].name)) != name_key) continue;
    if (under_linked_media(entries[i].name)) {
      // Resetting the count to 1 forgets ordinary matches met earlier, so they cannot make the
      // result ambiguous. The loop therefore runs on after a second ordinary match: a linked_media
      // entry may still follow.
      chosen = i;
      matches = 1;
      break;
    }
    if (matches++ == 0) chosen = i;
  }
  if (matches == 0) return std::unexpected(not_found(member));
  if (matches > 1) {
    return std::unexpected(
        fmt::format("Archive contains multiple files named {}; a more specific source path is required", name_key));
  }
  auto reader = archive.open_entry(*chosen);
  if (!reader) return std::unexpected(unreadable(member, reader.error()));
  return reader;
}

std::expected<void, std::string> write_recovered_media_file(desktop::StagedFile& out, std::string_view member,
                                                            zip::EntryReader& reader, ExtractionRoom& room) {
  const auto failed = [&](const std::string& error) {
    return std::unexpected(fmt::format("Failed reading {} from its zip: {}", member, error));
  };
  std::array<std::uint8_t, kRecoveryBuffer> buffer;
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) return failed(n.error());
    if (*n == 0) return {};
    // The room is taken before the write, so a chunk that passes the declared size does not reach
    // the output.
    if (auto taken = room.take(*n); !taken) return failed(taken.error());
    if (auto written = out.write_all(std::span(buffer).first(*n)); !written) return failed(written.error());
  }
}

std::optional<UnpackedFileLocation> locate_unpacked_file_zip(std::string_view path) {
  const std::string trimmed(text::trim_unicode_whitespace(path));
  if (trimmed.empty() || shell::path_exists(trimmed)) return std::nullopt;
  // The recorded path is tried before its relocation, so a zip still found at its recorded place
  // wins over a moved one.
  if (auto location = unpacked_file_zip_location(trimmed)) return location;
  const std::vector<SourceRelocation> relocations = source_relocations_snapshot();
  if (auto mapped = relocate_source_path(trimmed, relocations)) return unpacked_file_zip_location(*mapped);
  return std::nullopt;
}

std::optional<std::string> recover_from_archive(std::string_view path) {
  const auto location = locate_unpacked_file_zip(path);
  if (!location) return std::nullopt;
  const fs::path cache = media_cache_file_path(text::utf8_lossy(location->zip), location->member);
  std::error_code ec;
  // A marked copy is not reused here, but it stays in place until a good copy is committed over
  // it.
  if (fs::is_regular_file(cache, ec) && !cache_file_marked_damaged(cache)) return cache.string();

  auto archive = open_shared_archive(location->zip);
  if (!archive) return std::nullopt;
  auto reader = open_archive_member(*archive, location->member);
  if (!reader) return std::nullopt;
  auto room = ExtractionRoom::reserve(location->member, reader->size(), cache);
  if (!room) return std::nullopt;
  auto out = desktop::StagedFile::create(cache);
  if (!out) return std::nullopt;
  if (!write_recovered_media_file(*out, location->member, *reader, *room) || !out->commit()) return std::nullopt;
  // The mark goes after the commit. Cleared earlier, a failed copy would leave the old damaged
  // file looking sound.
  clear_cache_file_damage_mark(cache);
  return cache.string();
}

std::string resolve_or_extract_path(std::string_view path) {
  std::string local = resolve_relocated_or_trimmed_path(path);
  if (shell::path_exists(local)) return local;
  // The path is passed as recorded, since the zip lookup does its own trimming and relocating.
  if (auto recovered = recover_from_archive(path)) return std::move(*recovered);
  return local;
}

}  // namespace zarvo::sources
