#pragma once
// The shared archive and the archive index cache. A return zip is opened and
// its central directory parsed once; every caller gets a copy of the opened
// archive, and copies read independently on any thread through positional
// reads on the one file handle. The process keeps the last four archives
// opened, keyed by path and kept current with the file's length and
// modification time.
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/zip/reader.hpp"

namespace zarvo::sources {

// Copies share the member index and the file handle; the archive stays open
// while any copy lives, also after its cache entry is gone.
using SharedArchive = zip::Archive;

class ArchiveIndexCache {
 public:
  static constexpr std::size_t kCapacity = 4;

  // A copy of the archive at `path`, parsed now unless an entry for the path
  // with the file's current length and modification time already holds it.
  // Errors: "Failed opening archive {}: {}" (path, system error) and
  // "Invalid archive {}: {}" (path, the reader's error text).
  std::expected<SharedArchive, std::string> open(const std::filesystem::path& path);

 private:
  struct Entry;
  std::mutex list_lock_;
  std::vector<std::shared_ptr<Entry>> entries_;  // least recently used first
};

// Through the process-wide cache.
std::expected<SharedArchive, std::string> open_shared_archive(const std::filesystem::path& path);

}  // namespace zarvo::sources
