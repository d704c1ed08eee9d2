#include "sources/archive_cache.hpp"

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <sys/stat.h>

#include "platform/desktop/user_dirs.hpp"
#include "platform/text/path_text.hpp"
#include "platform/zip/errors.hpp"

namespace zarvo::sources {

struct ArchiveIndexCache::Entry {
  std::string key;
  std::uint64_t length = 0;
  struct timespec modified{};
  std::mutex lock;
  std::optional<SharedArchive> archive;

  bool current_for(const struct stat& st) const {
    return length == static_cast<std::uint64_t>(st.st_size) && modified.tv_sec == st.st_mtim.tv_sec &&
           modified.tv_nsec == st.st_mtim.tv_nsec;
  }
};

std::expected<SharedArchive, std::string> ArchiveIndexCache::open(const std::filesystem::path& path) {
  const auto failed_opening = [&](int err) {
    return std::unexpected(fmt::format("Failed opening archive {}: {}", path.string(), desktop::os_error_text(err)));
  };
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return failed_opening(errno);

  std::shared_ptr<Entry> entry;
  {
    const std::lock_guard list(list_lock_);
    // Paths name the same archive when their components do, "/" and "\"
    // separating alike.
    const std::string key = text::path_text_key(path.native());
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->key == key; });
    if (it != entries_.end()) {
      entry = *it;
      entries_.erase(it);
      // A file rewritten since gets a new entry; holders of the old archive keep it.
      if (!entry->current_for(st)) entry.reset();
    } else if (entries_.size() >= kCapacity) {
      entries_.erase(entries_.begin());
    }
    if (!entry) {
      entry = std::make_shared<Entry>();
      entry->key = key;
      entry->length = static_cast<std::uint64_t>(st.st_size);
      entry->modified = st.st_mtim;
    }
    entries_.push_back(entry);
  }

  // Held while the archive is parsed, so that concurrent requests for it
  // parse once and the others wait for the copy.
  const std::lock_guard parse(entry->lock);
  if (entry->archive) return *entry->archive;
  auto source = zip::open_file_source(path);
  if (!source) {
    return std::unexpected(fmt::format("Failed opening archive {}: {}", path.string(), source.error()));
  }
  auto archive = zip::Archive::open(std::move(*source));
  if (!archive) return std::unexpected(fmt::format("Invalid archive {}: {}", path.string(), archive.error()));
  entry->archive = *archive;
  return *archive;
}

std::expected<SharedArchive, std::string> open_shared_archive(const std::filesystem::path& path) {
  static ArchiveIndexCache cache;
  return cache.open(path);
}

}  // namespace zarvo::sources
