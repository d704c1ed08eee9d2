#pragma once
// A saved project's files in the saved-projects folder: the project file
// "<id>.json" (written through "<id>.pending"), its metadata sidecar
// "<id>.meta.json" (written through "<id>.meta.pending") and its data folder
// "<id>.data"; the project id that names them, and the metadata record that
// the sidecar caches so the project list never has to read whole cases.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace zarvo::projects {

namespace fs = std::filesystem;

// The front end's current unsaved work, kept as a project of its own.
inline constexpr std::string_view kUnsavedWorkspaceId = "__unsaved_workspace__";

// The given text without Unicode white space at either end, when it can name
// a file on every system the project may travel to; "Missing project id" or
// "Invalid project id" otherwise.
std::expected<std::string, std::string> validate_project_id(std::string_view text);

// "<id>.json", "<id>.pending", "<id>.meta.json", "<id>.meta.pending" and
// "<id>.data" in `folder`, for an id that passed validate_project_id.
fs::path project_file_in(const fs::path& folder, std::string_view id);
fs::path project_pending_file(const fs::path& project_file);
fs::path metadata_sidecar_file(const fs::path& project_file);
fs::path metadata_sidecar_pending_file(const fs::path& project_file);
fs::path project_data_dir_in(const fs::path& folder, std::string_view id);

// The same in the saved-projects folder, after validating the id; the errors
// are those of validate_project_id and saved_projects_dir.
std::expected<fs::path, std::string> saved_project_file(std::string_view id);
std::expected<fs::path, std::string> saved_project_data_dir(std::string_view id);
// Creates the data folder with its parents.
std::expected<fs::path, std::string> ensure_saved_project_data_dir(std::string_view id);

struct SavedProjectMetadata {
  std::string id;
  std::string name;
  std::string created_at;
  std::string updated_at;
  std::vector<std::string> source_paths;
  std::uint64_t provider_count = 0;
  std::uint64_t profile_count = 0;
  std::optional<std::string> case_number;  // absent and null alike
  std::uint64_t size_bytes = 0;
  std::uint64_t json_bytes = 0;
};

// The record with its members in their fixed order; "caseNumber" only when
// there is one.
ordered_json metadata_record(const SavedProjectMetadata& metadata);

// The parts of a project file the native side reads.
struct SavedProjectEnvelope {
  SavedProjectMetadata metadata;
  // "snapshot"."caseDetails"."caseNumber"; nothing when any of them is
  // absent or null.
  std::optional<std::string> snapshot_case_number;
};

// A metadata record, or a project file read through an 8 KiB buffer with
// everything else skipped unbuilt. A repeated member, a missing required one
// or one of another type (a negative or fractional count too) makes the
// record unreadable: nothing.
std::optional<SavedProjectMetadata> parse_metadata_record(std::string_view text);
std::optional<SavedProjectEnvelope> read_project_envelope(const fs::path& project_file);

// The sidecar's record when its last-write time is not earlier than the
// project file's (to the nanosecond) and it reads; else nothing.
std::optional<SavedProjectMetadata> read_metadata_sidecar(const fs::path& project_file);
// Writes the sidecar from the "metadata" member of `project` through the
// sidecar's pending file and a rename. Failures leave the old sidecar, which
// is then older than the project file and so not trusted.
void write_metadata_sidecar(const fs::path& project_file, const json& project);
// The same from a record read back (the list's, with all its members).
void write_metadata_sidecar(const fs::path& project_file, const SavedProjectMetadata& metadata);

// The id of another saved project (not `excluded_id`, never the unsaved
// workspace) whose trimmed, lower-cased name equals the trimmed, lower-cased
// `name`. Nothing when there is none, and also when the folder holds a name
// that is not UTF-8 or a project that cannot be read before a match is found.
std::optional<std::string> find_saved_project_named(std::string_view name, std::string_view excluded_id);

// The answer when another project already has the name.
std::string duplicate_name_message(std::string_view name);

}  // namespace zarvo::projects
