#pragma once
// A file written under a unique temporary name beside its destination and
// renamed over the destination once complete. Two writers of one destination
// never share a temporary file, and a half-written file never carries the
// destination's name: dropped before commit(), the temporary file is removed.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zarvo::desktop {

class StagedFile {
 public:
  // Creates "<stem>.<random>.part" beside `destination`, exclusively and
  // open for reading and writing, with `mode` (less the umask). The error is
  // the system's text.
  static std::expected<StagedFile, std::string> create(const std::filesystem::path& destination, unsigned mode = 0666);
  // For files whose in-progress name is fixed by their format: `temporary`
  // is created afresh, whatever carried that name before is removed (a link
  // there is removed, never followed). Two writers that meet on the name each
  // write their own file; only the last rename takes effect.
  static std::expected<StagedFile, std::string> create_named(const std::filesystem::path& destination,
                                                             const std::filesystem::path& temporary);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();

  const std::filesystem::path& temporary_path() const { return temporary_; }

  // Writes every byte, retrying interrupted writes; the system's text on failure.
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);

  // Copies the rest of the file open at `source` (from its current offset to
  // its end) by the system's in-kernel copy, falling back to reads and writes
  // where the two files do not allow it. The system's text on failure.
  std::expected<void, std::string> copy_from(int source);

  // Flushes what was written so far to the disk, where a full disk can still
  // refuse it; commit() then has little left to fail on but the rename.
  std::expected<void, std::string> flush();

  // What a failed rename leaves: files that took long to write may keep
  // their complete temporary file for the user to rescue.
  enum class OnFailedRename : std::uint8_t { remove, keep };

  // Flushes the data to disk, closes the file, renames it to the destination,
  // replacing what is there, and flushes the folder so that the rename
  // survives a power cut; the system's text on failure. The temporary file
  // is then removed, unless the rename itself failed and it is to be kept.
  std::expected<void, std::string> commit(OnFailedRename on_failed_rename = OnFailedRename::remove);
  // The same, renamed to `destination` (in the same folder) in place of the
  // name given at creation, for files whose name depends on what was written.
  std::expected<void, std::string> commit_as(const std::filesystem::path& destination,
                                             OnFailedRename on_failed_rename = OnFailedRename::remove);

 private:
  StagedFile(std::filesystem::path destination, std::filesystem::path temporary, int fd);
  void discard();

  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  int fd_ = -1;
};

// Replaces `destination` with `bytes` through a staged file: it then holds
// either its old content or all of the new. The error is the system's text.
std::expected<void, std::string> replace_file(const std::filesystem::path& destination, std::string_view bytes);
// The same through the fixed in-progress name `temporary` (see create_named).
std::expected<void, std::string> replace_file_via(const std::filesystem::path& destination,
                                                  const std::filesystem::path& temporary, std::string_view bytes);

}  // namespace zarvo::desktop
