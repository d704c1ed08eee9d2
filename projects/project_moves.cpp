/*
 * Renames, deletes and reveals saved projects through separate file-system steps that are not
 * atomic together, so their order matters. Both rename commands validate the ids and meet in
 * rename_saved_project_files, which makes its checks and parses the project before it touches the
 * disk, then moves the file, moves the data folder and writes the new text. When a step fails, the
 * moves already made are undone in reverse. Deleting takes the project file last, so that a delete
 * that failed on the data folder can be repeated.
 */
#include "projects/project_moves.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/desktop/user_dirs.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"
#include "platform/time/civil.hpp"
#include "projects/project_files.hpp"
#include "projects/store_copies.hpp"
#include "shell/folders/saved_projects_dir.hpp"
#include "stores/kept_connections.hpp"

namespace zarvo::projects {

namespace {

// lstat does not follow links, so a symbolic link whose target is gone still counts as standing at
// the name.
bool something_at(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// Both names reach one file: the same path, or one file a case-blind file
// system knows by two spellings.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // When either path is missing this comes out false, by the result or by the error, so a free
  // target is not mistaken for another spelling of the source.
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::expected<void, std::string> rename_without_replacing(const fs::path& from, const fs::path& to) {
  int failed = 0;
  // On a case-blind file system "smith.json" already exists while "Smith.json" is being renamed to
  // it, and RENAME_NOREPLACE would refuse. A plain rename changes just the spelling.
  if (same_file(from, to)) {
    failed = ::rename(from.c_str(), to.c_str());
  } else {
    failed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // A file system without the flag: the caller has just found `to` free.
    if (failed != 0 && errno == EINVAL) failed = ::rename(from.c_str(), to.c_str());
  }
  if (failed != 0) return std::unexpected(desktop::os_error_text(errno));
  return {};
}

std::expected<json, std::string> rename_saved_project_files(const fs::path& folder, std::string_view old_id,
                                                            std::string_view new_id,
                                                            const std::optional<std::string>& name,
                                                            const ProjectRenamer& rename) {
  const fs::path old_file = project_file_in(folder, old_id);
  if (!something_at(old_file)) return std::unexpected(std::string("Saved project was not found."));
  const fs::path new_file = project_file_in(folder, new_id);
  const fs::path old_data = project_data_dir_in(folder, old_id);
  const fs::path new_data = project_data_dir_in(folder, new_id);
  const bool moving = old_id != new_id;
  // Linux tells "Smith.json" from "smith.json": only the project's own files
  // under another spelling may stand at the new names.
  if (moving) {
    if (something_at(new_file) && !same_file(old_file, new_file))
      return std::unexpected(std::string("A saved project with that name already exists. Choose a different name."));
    if (something_at(new_data) && !same_file(old_data, new_data))
      return std::unexpected(std::string("A saved project data folder with that name already exists."));
  }

  // Reading and parsing come before the first move, so a project that is unreadable or malformed
  // is refused with nothing to undo.
  auto text = desktop::read_whole_file(old_file);
  if (!text) return std::unexpected("Failed to read saved project: " + text.error());
  json project;
  try {
    project = json::parse(*text);
  } catch (const json::exception& e) {
    return std::unexpected(fmt::format("Failed to parse saved project: {}", e.what()));
  }
  // Swapping with an empty string gives the buffer back, which clear() need not do; the parsed
  // project no longer needs the raw text.
  std::string().swap(*text);
  const auto metadata = project.is_object() ? project.find("metadata") : project.end();
  if (!project.is_object() || metadata == project.end() || !metadata->is_object())
    return std::unexpected(std::string("Saved project metadata is incomplete."));
  (*metadata)["id"] = new_id;
  // Without a name the stored one stays, which is how the file-name sync moves a project and
  // leaves its title alone.
  if (name) (*metadata)["name"] = *name;
  (*metadata)["updatedAt"] = time::rfc3339_utc(std::chrono::system_clock::now());

  // A project may have no data folder, so the undo further down has to know whether one was really
  // moved.
  bool moved_data = false;
  if (moving) {
    // The file goes first: if this rename fails nothing has moved, and if the folder's fails there
    // is a single move to take back.
    if (auto renamed = rename(old_file, new_file); !renamed)
      return std::unexpected("Failed to rename saved project file: " + renamed.error());
    if (something_at(old_data)) {
      if (auto renamed = rename(old_data, new_data); !renamed) {
        (void)rename(new_file, old_file);
        return std::unexpected("Failed to rename saved project data: " + renamed.error());
      }
      moved_data = true;
    }
    // This edits the project in memory, where store paths still name the old folder:
    // ".../old.data/index-1.jsonl" becomes ".../new.data/index-1.jsonl". The write below puts it
    // on disk.
    repoint_case_stores(project, new_data);
  }

  // Until this write succeeds, the file at the new name still holds the old text with the old id
  // and paths. Moving the folder and then the file back is therefore enough to restore the
  // project.
  if (auto written = desktop::replace_file_via(new_file, project_pending_file(new_file), json_text(project));
      !written) {
    if (moved_data) (void)rename(new_data, old_data);
    if (moving) (void)rename(new_file, old_file);
    return std::unexpected("Failed to update saved project: " + written.error());
  }
  write_metadata_sidecar(new_file, project);
  const fs::path old_sidecar = metadata_sidecar_file(old_file);
  // When just the letter case changed on a case-blind file system, the old sidecar name reaches
  // the sidecar written a line above, and removing it would lose the new one. A failed removal is
  // ignored, as the next listing drops sidecars without a project file.
  if (moving && !same_file(old_sidecar, metadata_sidecar_file(new_file))) {
    std::error_code ec;
    fs::remove(old_sidecar, ec);
  }
  return project;
}

std::expected<std::string, std::string> rename_saved_project(std::string_view project_id,
                                                             std::string_view new_project_id,
                                                             std::string_view new_name) {
  auto old_id = validate_project_id(project_id);
  if (!old_id) return std::unexpected(std::move(old_id.error()));
  auto new_id = validate_project_id(new_project_id);
  if (!new_id) return std::unexpected(std::move(new_id.error()));
  const std::string name(text::trim_unicode_whitespace(new_name));
  if (name.empty()) return std::unexpected(std::string("Enter a project name."));
  // The project's own id is passed over, so that it can keep its name or change its spelling
  // without clashing with itself.
  if (find_saved_project_named(name, *old_id)) return std::unexpected(duplicate_name_message(name));
  auto folder = shell::saved_projects_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto project = rename_saved_project_files(*folder, *old_id, *new_id, name);
  if (!project) return std::unexpected(std::move(project.error()));
  return json_text(*project);
}

std::expected<std::string, std::string> sync_saved_project_file_name(std::string_view project_id,
                                                                     std::string_view new_project_id) {
  auto old_id = validate_project_id(project_id);
  if (!old_id) return std::unexpected(std::move(old_id.error()));
  auto new_id = validate_project_id(new_project_id);
  if (!new_id) return std::unexpected(std::move(new_id.error()));
  if (*old_id == kUnsavedWorkspaceId || *new_id == kUnsavedWorkspaceId)
    return std::unexpected(std::string("The unsaved workspace has no name of its own."));
  // Equal ids, compared after validation has trimmed them, are answered without a look at the
  // disk, so this succeeds even when no such project is saved.
  if (*old_id == *new_id) return *new_id;
  auto folder = shell::saved_projects_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto moved = rename_saved_project_files(*folder, *old_id, *new_id, std::nullopt); !moved)
    return std::unexpected(std::move(moved.error()));
  return *new_id;
}

std::expected<void, std::string> delete_saved_project(std::string_view project_id) {
  auto project_file = saved_project_file(project_id);
  if (!project_file) return std::unexpected(std::move(project_file.error()));
  // A missing project file counts as already deleted. Nothing else is touched then, not even a
  // data folder or sidecar left under that id.
  if (!something_at(*project_file)) return {};
  auto data_dir = saved_project_data_dir(project_id);
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));
  std::error_code ec;
  if (something_at(*data_dir)) {
    // Connections kept open to stores in this folder are closed before their files are removed
    // from under them.
    stores::kept_connections().close_under(*data_dir);
    fs::remove_all(*data_dir, ec);
    // Returning here leaves the project file and its sidecar in place, so the project is still
    // listed and the same call can be made again.
    if (ec) return std::unexpected("Failed to delete saved project data: " + desktop::os_error_text(ec));
  }
  fs::remove(metadata_sidecar_file(*project_file), ec);
  // remove answers false with no error when the file has gone in the meantime, and that passes as
  // success. It also resets ec, so a sidecar that could not be removed does not fail the delete.
  if (!fs::remove(*project_file, ec) && ec)
    return std::unexpected("Failed to delete saved project: " + desktop::os_error_text(ec));
  return {};
}

std::expected<std::string, std::string> reveal_saved_project(std::string_view project_id,
                                                             const shell::OpenerLauncher& launch) {
  auto project_file = saved_project_file(project_id);
  if (!project_file) return std::unexpected(std::move(project_file.error()));
  if (!something_at(*project_file)) return std::unexpected(std::string("Saved project was not found."));
  fs::path folder = project_file->parent_path();
  // A bare file name has an empty parent path, which would hand the opener an empty argument; "."
  // names the same folder.
  if (folder.empty()) folder = ".";
  // The folder is one argument of the opener's argv: no character of its
  // name can reach a shell.
  if (auto launched = launch(shell::path_opener_argv(folder.string())); !launched)
    return std::unexpected("Failed to open saved project location: " + launched.error());
  // The opener was given the path's own bytes; only the answer is made valid UTF-8, so for an
  // unusual folder name the two can differ.
  return text::utf8_lossy(folder.string());
}

}  // namespace zarvo::projects
