#pragma once
// Whole-file reads, and whole-file writes that never leave a half-written
// file in the place of a good one.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::desktop {

namespace fs = std::filesystem;

// The file's bytes, read to its end; the system's text on failure.
std::expected<std::string, std::string> read_whole_file(const fs::path& path);
std::expected<std::vector<std::uint8_t>, std::string> read_whole_file_bytes(const fs::path& path);
// The same for a text file: bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_utf8_file(const fs::path& path);

// New content for a file, written in full to "<target>.part" and flushed to
// the disk; `target` itself is untouched until commit() renames the part
// over it, so it always holds either its old content or all of the new.
// A part that is never committed is removed. Errors are the system's text.
class StagedFile {
 public:
  static std::expected<StagedFile, std::string> write(const fs::path& target, std::string_view bytes);
  std::expected<void, std::string> commit();

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

 private:
  StagedFile(fs::path target, fs::path part) : target_(std::move(target)), part_(std::move(part)) {}
  fs::path target_;
  fs::path part_;  // empty once committed or moved from
};

// StagedFile::write and commit in one.
std::expected<void, std::string> replace_file(const fs::path& target, std::string_view bytes);

}  // namespace zarvo::desktop
