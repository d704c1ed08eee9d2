#pragma once
// Texts too large for one command argument, sent by the front end in pieces:
// one process-wide list of open uploads under one lock. A holder that leaves
// by an exception marks the list unavailable for the rest of the process.
// An upload's text is held in memory up to 1 MiB and beyond that in a file
// of its own in the data folder that no folder lists, so that a case of
// hundreds of megabytes is never held in memory and leaves nothing behind.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zarvo::projects {

class SpooledText {
 public:
  SpooledText();
  SpooledText(SpooledText&& other) noexcept;
  SpooledText& operator=(SpooledText&& other) noexcept;
  SpooledText(const SpooledText&) = delete;
  SpooledText& operator=(const SpooledText&) = delete;
  ~SpooledText();

  // The text as one, for the texts a command hands over whole.
  static std::expected<SpooledText, std::string> of(std::string_view text);
  // A regular file read where it lies, never held whole (a saved project
  // read member by member); it is not to be appended to. The system's text
  // when it cannot be opened.
  static std::expected<SpooledText, std::string> open_file(const std::filesystem::path& path);

  // Adds the bytes at the end; "Failed to keep the upload: {}" with the
  // system's text when its file cannot take them.
  std::expected<void, std::string> append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Up to `n` bytes from `offset` into `out`, fewer only at the end; the
  // number read, or the system's text.
  std::expected<std::size_t, std::string> read_at(std::uint64_t offset, char* out, std::size_t n) const;
  // The whole text (for small texts and tests).
  std::expected<std::string, std::string> whole() const;
  // Whether the text is valid UTF-8, read a window at a time; or the system's text.
  std::expected<bool, std::string> is_utf8() const;

 private:
  std::string held_;  // the text while it is short
  int fd_ = -1;       // the file it moved to
  std::uint64_t size_ = 0;
};

// Opens an empty upload under a new id "upload-{ns}-{pid}": ns is the clock's
// nanoseconds since 1970 (0 before), and at least one more than the last
// id's, so two uploads begun in one clock tick never share an id.
std::expected<std::string, std::string> begin_text_upload();
// The upload's length in bytes after `chunk` was added.
std::expected<std::uint64_t, std::string> append_text_upload(std::string_view upload_id, std::string_view chunk);
// Drops the upload when it is open; never fails.
void cancel_text_upload(std::string_view upload_id);
// Removes the upload and hands over its whole text.
std::expected<SpooledText, std::string> take_text_upload(std::string_view upload_id);

}  // namespace zarvo::projects
