/*
 * Keeps one text in a single file of the application's data folder, within a limit that counts
 * bytes, and reads it back or removes it. The functions share no state but that file and look up
 * its path anew on each call, so no order of calls is needed. An error from the folder lookup is
 * passed on unchanged, while file errors get a prefix telling which operation failed.
 */
#include "backend_runner/session_snapshot.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "platform/desktop/staged_file.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "shell/folders/app_dirs.hpp"

namespace zarvo::backend_runner {

namespace {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> snapshot_path() {
  auto data = shell::app_data_dir();
  if (!data) return data;
  return *data / kSnapshotFile;
}
}  // namespace

std::expected<std::string, std::string> write_session_snapshot(const std::string& content) {
  // Checked before the path is looked up, so that refused text never reaches the file.
  if (content.size() > kSnapshotLimitBytes) {
    return std::unexpected(fmt::format(
        "Session snapshot is too large for automatic restore ({} bytes). Save this case as a project instead.",
        content.size()));
  }
  auto path = snapshot_path();
  if (!path) return std::unexpected(std::move(path.error()));
  // Through a part file: a write cut short keeps the last whole snapshot.
  if (auto written = desktop::replace_file(*path, content); !written)
    return std::unexpected("Failed to write session snapshot: " + written.error());
  return path->string();
}

std::expected<std::string, std::string> read_session_snapshot() {
  auto path = snapshot_path();
  if (!path) return std::unexpected(std::move(path.error()));
  struct stat st{};
  // A failing stat is not reported here: the read below then supplies the error text, as for a
  // missing file. The limit itself is still readable: 52,428,800 bytes pass, 52,428,801 do not.
  if (::stat(path->c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kSnapshotLimitBytes) {
    ::unlink(path->c_str());
    return std::unexpected(
        fmt::format("Session snapshot was too large for automatic restore ({} bytes) and was cleared.", st.st_size));
  }
  auto text = desktop::read_utf8_file(*path);
  if (!text) return std::unexpected("Failed to read session snapshot: " + text.error());
  return text;
}

std::expected<void, std::string> clear_session_snapshot() {
  auto path = snapshot_path();
  if (!path) return std::unexpected(std::move(path.error()));
  // A missing file is already the wanted state, so clearing twice succeeds.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT)
    return std::unexpected("Failed to remove session snapshot: " + desktop::os_error_text(errno));
  return {};
}

}  // namespace zarvo::backend_runner
