#pragma once
// The working files the program leaves on disk, in five scopes the user can
// measure and clear: "scratch", "media-cache", "checkpoints",
// "message-stores" and "installer-files".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::projects {

namespace fs = std::filesystem;

// The entries of a scope (name compared exactly), present or not; nothing
// for any other name. Listing the work-folder scopes creates their folders.
// "scratch" also holds what killed work left there: the pending store copies
// in the saved projects' data folders (left out while a save is copying) and
// the back end's nested-archive folders that no back end holds.
std::vector<fs::path> working_file_paths(std::string_view scope);

// The folders that decide whether the shell's old per-user folder may go.
struct LeftoverCandidate {
  fs::path shell_folder;
  fs::path data_folder;
  fs::path saved_projects_folder;
  fs::path web_view_folder;
};
// Whether the shell's folder is a leftover of an earlier version: an existing
// folder other than the data folder, holding none of the data, saved-projects
// and web-view folders, whose settings files were carried over, and whose name
// no saved project file mentions.
bool leftover_folder_removable(const LeftoverCandidate& candidate);

// The usage of every scope as compact JSON text, keys sorted.
std::string working_files_usage();

// Clears the scopes in order and answers the bytes freed; refused while any
// back-end task runs. An unknown scope or a failed removal ends the call, and
// what was removed before stays removed. Links are removed, never followed.
std::expected<std::uint64_t, std::string> clear_working_files(const std::vector<std::string>& scopes);

// Removes what killed work left: the unfinished stores of parse runs, the
// pending store copies of saves, the nested-archive folders no back end
// holds, and the request files of tower-dump reads. Run once at start by the copy of the program that holds the data
// folder (the one instance, or a test run with its own data root), before any
// command can start a parse or a save; failures are passed over.
void remove_killed_work_leftovers();

}  // namespace zarvo::projects
