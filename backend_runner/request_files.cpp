/*
 * Collects the regular files directly named as tower-dump requests whose last change is at least
 * kRequestFileSettle old; it only lists them and removes nothing.
 */
#include "backend_runner/request_files.hpp"

#include <sys/stat.h>

#include <cstdint>

#include "platform/desktop/file_checks.hpp"
#include "shell/folders/app_dirs.hpp"

namespace zarvo::backend_runner {

std::vector<fs::path> abandoned_request_files(const fs::path& temp) {
  std::vector<fs::path> out;
  const auto settled_before = static_cast<std::int64_t>(shell::now_unix_secs()) - kRequestFileSettle.count();
  desktop::for_each_entry(temp, [&](const fs::directory_entry& entry) {
    const fs::path& file = entry.path();
    const std::string name = file.filename().string();
    if (!name.starts_with(kTowerDumpRequestPrefix) || !name.ends_with(".json")) return true;
    struct stat st{};
    // lstat examines a link itself, so S_ISREG rejects even a link to an old file.
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtim.tv_sec <= settled_before)
      out.push_back(file);
    return true;
  });
  return out;
}

}  // namespace zarvo::backend_runner
