/*
 * Walks the saved-projects folder once, makes a metadata record for each readable project file,
 * then sorts the records and prints them as one JSON array. A record comes from the sidecar where
 * that will do, else from the project file, and what was learned there is written back to spare
 * the next listing the work. Sizes are measured afresh and laid over what the sidecar says. The
 * walk also changes the folder as it goes, since sidecars are written and deleted on the way.
 */
#include "projects/project_list.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "platform/desktop/user_dirs.hpp"
#include "platform/json/json.hpp"
#include "platform/text/path_text.hpp"
#include "platform/text/utf8.hpp"
#include "projects/project_files.hpp"
#include "shell/files/file_commands.hpp"
#include "shell/folders/saved_projects_dir.hpp"

namespace zarvo::projects {

namespace {

constexpr std::string_view kSidecarEnding = ".meta.json";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The subtraction cannot wrap, whereas testing a + b would come too late. With a two below the
  // maximum, b = 1 gives the exact sum and b = 3 stops at the maximum.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t file_bytes(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// A sidecar stays while the project file it belongs to is there.
void drop_orphan_sidecar(const fs::path& sidecar) {
  // The ending is stripped as often as it repeats: "a.meta.json.meta.json" comes down to "a", so
  // "a.json" is the file looked for.
  std::string stem = sidecar.filename().string();
  while (stem.ends_with(kSidecarEnding)) stem.resize(stem.size() - kSidecarEnding.size());
  struct stat st{};
  if (::stat((sidecar.parent_path() / (stem + ".json")).c_str(), &st) == 0) return;
  std::error_code ec;
  fs::remove(sidecar, ec);
}

// The record of one project file, from its sidecar or from the file itself.
std::optional<SavedProjectMetadata> project_record(const fs::path& folder, const fs::path& project_file,
                                                   std::string_view file_name) {
  auto metadata = read_metadata_sidecar(project_file);
  if (!metadata || !metadata->case_number) {
    auto envelope = read_project_envelope(project_file);
    if (!envelope) return std::nullopt;
    metadata = std::move(envelope->metadata);
    // A project without a case number gets an empty text here, not an unset member, because an
    // unset one fails the test above and makes the project file be read again.
    if (!metadata->case_number)
      metadata->case_number = std::string(text::trim_unicode_whitespace(envelope->snapshot_case_number.value_or("")));
    write_metadata_sidecar(project_file, *metadata);
  }
  // Both sizes are set after the sidecar is written and on either path, so the record carries what
  // the disk holds now. A stem that is no valid id has no data folder to measure and counts the
  // project file alone.
  metadata->json_bytes = file_bytes(project_file);
  metadata->size_bytes = metadata->json_bytes;
  const std::string_view stem = file_name.substr(0, file_name.size() - std::string_view(".json").size());
  if (text::is_valid_utf8(stem)) {
    if (auto id = validate_project_id(stem))
      metadata->size_bytes =
          saturating_add(metadata->size_bytes, shell::measure_path_size(project_data_dir_in(folder, *id)));
  }
  return metadata;
}

}  // namespace

std::expected<std::string, std::string> list_saved_projects() {
  auto folder = shell::saved_projects_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return std::unexpected("Failed to read saved projects: " + desktop::os_error_text(ec));

  std::vector<SavedProjectMetadata> records;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string file_name = it->path().filename().string();
    if (text::file_name_extension(file_name) != "json") continue;
    // Sidecars end in ".json" too, so they must be sorted out before the rest is taken for project
    // files.
    if (file_name.ends_with(kSidecarEnding)) {
      drop_orphan_sidecar(it->path());
      continue;
    }
    if (auto record = project_record(*folder, it->path(), file_name)) records.push_back(std::move(*record));
  }
  // A listing that fails part way ends the iterator and leaves the error.
  if (ec) return std::unexpected("Failed to read saved project entry: " + desktop::os_error_text(ec));

  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  ordered_json list = ordered_json::array();
  for (const auto& record : records) list.push_back(metadata_record(record));
  return json_text(list);
}

}  // namespace zarvo::projects
