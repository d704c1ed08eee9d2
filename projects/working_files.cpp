#include "projects/working_files.hpp"

#include <fmt/format.h>

#include <array>
#include <mutex>

#include "backend_runner/interrupted_parses.hpp"
#include "backend_runner/nested_copies.hpp"
#include "backend_runner/parse_runs.hpp"
#include "backend_runner/request_files.hpp"
#include "backend_runner/tasks.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/json/json.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "projects/store_copies.hpp"
#include "shell/files/file_commands.hpp"
#include "shell/folders/app_dirs.hpp"
#include "shell/folders/saved_projects_dir.hpp"
#include "stores/kept_connections.hpp"
#include "updates/updates.hpp"

namespace zarvo::projects {

namespace {

constexpr std::array kScratchFolders{"zarvodesk-media-transcode", "zarvodesk-media-open", "zarvodesk-media-cache",
                                     "zarvodesk-image-thumbnails", "zarvodesk-video-thumbnails"};
constexpr std::string_view kScratchPrefix = "zarvodesk-meta-";
constexpr std::array kMediaCacheFolders{"media-cache", "media-originals", "media-thumbnails"};
constexpr std::array kStoreFolders{"message-stores", "ip-log-stores", "record-stores", "media-stores", "parse-runs"};
// The order the usage is measured in; the reply sorts its keys.
constexpr std::array<std::string_view, 5> kScopes{"media-cache", "message-stores", "checkpoints", "scratch",
                                                  "installer-files"};

// Entries of the temporary folder, which back-end children get as TMPDIR,
// whose names begin with `prefix` (case-sensitive), in listing order.
void add_temp_entries_with_prefix(std::vector<fs::path>& out, std::string_view prefix) {
  desktop::for_each_entry(desktop::temp_dir(), [&](const fs::directory_entry& entry) {
    if (text::utf8_lossy(entry.path().filename().string()).starts_with(prefix)) out.push_back(entry.path());
    return true;
  });
}

// What killed saves, parses and tower-dump reads left among the scratch files:
// the saves' pending store copies (only while no save is copying, which
// `copies_free` tells), the back end's nested-archive folders that no back end
// holds, and the hand-overs' request files, which name evidence files.
void add_killed_work_scratch(std::vector<fs::path>& out, bool copies_free) {
  if (copies_free) {
    if (auto projects = shell::saved_projects_dir()) {
      auto pending = pending_store_copies(*projects);
      out.insert(out.end(), pending.begin(), pending.end());
    }
  }
  auto nested = backend_runner::abandoned_nested_copies(desktop::temp_dir());
  out.insert(out.end(), nested.begin(), nested.end());
  auto requests = backend_runner::abandoned_request_files(desktop::temp_dir());
  out.insert(out.end(), requests.begin(), requests.end());
}

// Removes a folder with everything in it, anything else (a link too) as itself.
// Kept connections of stores in it are closed first, so that no descriptor
// holds a removed store's space.
void remove_entry(const fs::path& path, fs::file_status status, std::error_code& ec) {
  stores::kept_connections().close_under(path);
  // remove_all takes a link away as itself and never walks into one.
  if (fs::is_directory(status))
    fs::remove_all(path, ec);
  else
    fs::remove(path, ec);
}

template <std::size_t N>
void add_work_folders(std::vector<fs::path>& out, const std::array<const char*, N>& names) {
  for (const char* name : names) out.push_back(shell::work_subdir(name));
}

// The components of a path without empty ones (a trailing separator).
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const auto& part : path.lexically_normal())
    if (!part.empty()) out.push_back(part);
  return out;
}

// Whether `inner` is `outer` or lies below it, compared component by component.
bool holds(const fs::path& outer, const fs::path& inner) {
  const auto a = components(outer), b = components(inner);
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Whether a saved project file or sidecar mentions the folder's name; an
// unreadable one counts as a mention. Without a listing the folder may go only
// when there is no saved-projects folder at all.
bool saved_projects_mention(const fs::path& saved_projects_folder, std::string_view name) {
  std::error_code ec;
  fs::directory_iterator it(saved_projects_folder, ec);
  if (ec) return desktop::path_present(saved_projects_folder);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (text::file_name_extension(it->path().filename().string()) != "json") continue;
    auto content = desktop::read_whole_file(it->path());
    if (!content || content->find(name) != std::string::npos) return true;
  }
  return false;
}

std::optional<fs::path> leftover_data_folder() {
  if (std::getenv("ZARVO_TEST_DATA_ROOT")) return std::nullopt;
  auto shell_folder = desktop::shell_app_data_dir();
  auto data_folder = shell::app_data_dir();
  if (!shell_folder || !data_folder) return std::nullopt;
  auto saved_projects_folder = shell::saved_projects_dir();
  auto web_view_folder = desktop::web_view_data_dir();
  if (!saved_projects_folder || !web_view_folder) return std::nullopt;
  const LeftoverCandidate candidate{*shell_folder, *data_folder, *saved_projects_folder, *web_view_folder};
  if (!leftover_folder_removable(candidate)) return std::nullopt;
  return *shell_folder;
}

std::vector<fs::path> scope_entries(std::string_view scope, bool copies_free) {
  std::vector<fs::path> out;
  if (scope == "scratch") {
    for (const char* name : kScratchFolders) out.push_back(desktop::temp_dir() / name);
    add_temp_entries_with_prefix(out, kScratchPrefix);
    add_killed_work_scratch(out, copies_free);
  } else if (scope == "media-cache") {
    add_work_folders(out, kMediaCacheFolders);
  } else if (scope == "checkpoints") {
    add_temp_entries_with_prefix(out, backend_runner::kInterruptedParsePrefix);
  } else if (scope == "message-stores") {
    add_work_folders(out, kStoreFolders);
  } else if (scope == "installer-files") {
    out = updates::stale_update_files();
    if (auto leftover = leftover_data_folder()) out.push_back(std::move(*leftover));
  }
  return out;
}

}  // namespace

bool leftover_folder_removable(const LeftoverCandidate& c) {
  if (components(c.shell_folder) == components(c.data_folder) || !desktop::is_folder(c.shell_folder)) return false;
  for (const char* name : shell::kCarriedSettingsFiles)
    if (desktop::path_present(c.shell_folder / name) && !desktop::path_present(c.data_folder / name)) return false;
  const auto parts = components(c.shell_folder);
  if (parts.empty()) return false;
  // The folder may hold what is still in use: the page's settings above all.
  if (holds(c.shell_folder, c.web_view_folder) || holds(c.shell_folder, c.data_folder) ||
      holds(c.shell_folder, c.saved_projects_folder))
    return false;
  return !saved_projects_mention(c.saved_projects_folder, text::utf8_lossy(parts.back().string()));
}

std::vector<fs::path> working_file_paths(std::string_view scope) {
  std::unique_lock copies(store_copy_lock, std::try_to_lock);
  return scope_entries(scope, copies.owns_lock());
}

std::string working_files_usage() {
  json usage = json::object();
  for (std::string_view scope : kScopes) {
    std::uint64_t total = 0;
    for (const auto& path : working_file_paths(scope)) total += shell::measure_path_size(path);
    usage[std::string(scope)] = total;
  }
  return json_text(usage);
}

std::expected<std::uint64_t, std::string> clear_working_files(const std::vector<std::string>& scopes) {
  if (backend_runner::backend_task_running(""))
    return std::unexpected(std::string("Finish or cancel the running task before clearing working files."));
  // Held to the end, so that no save starts a copy among those being removed.
  std::unique_lock copies(store_copy_lock, std::try_to_lock);
  std::uint64_t freed = 0;
  for (const auto& scope : scopes) {
    if (std::find(kScopes.begin(), kScopes.end(), scope) == kScopes.end())
      return std::unexpected(fmt::format("Unknown working file scope: {}", scope));
    for (const auto& path : scope_entries(scope, copies.owns_lock())) {
      std::error_code ec;
      const auto status = fs::symlink_status(path, ec);
      if (ec || !fs::exists(status)) continue;
      const std::uint64_t size = shell::measure_path_size(path);
      remove_entry(path, status, ec);
      if (ec)
        return std::unexpected(
            fmt::format("Failed to remove {}: {}", text::utf8_lossy(path.string()), desktop::os_error_text(ec)));
      freed += size;
    }
  }
  return freed;
}

void remove_killed_work_leftovers() {
  std::vector<fs::path> leftovers;
  if (auto data = shell::app_data_dir()) leftovers = backend_runner::unfinished_store_files(*data);
  add_killed_work_scratch(leftovers, true);
  for (const auto& path : leftovers) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (!ec) remove_entry(path, status, ec);
  }
}

}  // namespace zarvo::projects
