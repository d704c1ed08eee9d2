#include "projects/project_text.hpp"

#include <fmt/format.h>

#include "backend_runner/staged_json_output.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "projects/project_files.hpp"
#include "projects/store_copies.hpp"
#include "projects/stored_form.hpp"

namespace zarvo::projects {

namespace {

constexpr std::uint64_t kMebibyte = 1'048'576;

// A case name that another saved project already has.
std::optional<std::string> name_taken(const json* metadata, std::string_view id) {
  if (id == kUnsavedWorkspaceId || !metadata || !metadata->is_object()) return std::nullopt;
  const auto name = metadata->find("name");
  if (name == metadata->end() || !name->is_string()) return std::nullopt;
  const auto& text = name->get_ref<const std::string&>();
  if (!find_saved_project_named(text, id)) return std::nullopt;
  return duplicate_name_message(text);
}

// The tower-dump stores of the bookmarks copied, the entries pointed at
// them; the member goes back where it was.
StoreMap copy_bookmarked_tower_dumps(json* bookmarks, const fs::path& data_dir) {
  if (!bookmarks) return {};
  json holder = json::object();
  holder["communicationBookmarks"] = std::move(*bookmarks);
  StoreMap copied = copy_tower_dump_stores(holder, data_dir);
  *bookmarks = std::move(holder["communicationBookmarks"]);
  return copied;
}

// Points the dead store paths of the project at the copies in the
// repointer's folder, its bookmarks' tower-dump entries too; answers how many
// references and entries changed.
std::uint64_t repoint_project(StoredProject& project, StoreRepointer& repointer) {
  const auto bookmarks = project.take_member("communicationBookmarks");
  // A repointer never fails; a text that cannot be read again fails the reply, which reads it again.
  (void)project.copy_stores(repointer);
  const std::uint64_t entries = bookmarks && (*bookmarks)->is_object() ? repoint_bookmarks(**bookmarks, repointer) : 0;
  return entries + repointer.changed().size();
}

}  // namespace

std::expected<std::string, std::string> save_project_text(std::string_view project_id, std::string_view text) {
  auto spooled = SpooledText::of(text);
  if (!spooled) return std::unexpected(std::move(spooled.error()));
  return save_project_text(project_id, *spooled);
}

std::expected<std::string, std::string> save_project_text(std::string_view project_id, const SpooledText& text) {
  auto project_file = saved_project_file(project_id);
  if (!project_file) return std::unexpected(std::move(project_file.error()));
  auto is_object = read_is_json_object(text);
  if (!is_object) return std::unexpected("Failed to parse saved project payload: " + is_object.error());
  if (!*is_object)
    return std::unexpected(std::string("Failed to parse saved project payload: the project is not a JSON object."));
  // The text is read again member by member from here on; only the members
  // the save reads and changes are built.
  StoredProject project(text);
  const auto metadata = project.take_member("metadata");
  const auto bookmarks = project.take_member("communicationBookmarks");
  // The files carry the trimmed id, so the project's own file is the one to
  // pass over: the id as typed would find the project clashing with itself.
  const std::string id = *validate_project_id(project_id);
  if (auto taken = name_taken(metadata.value_or(nullptr), id)) return std::unexpected(std::move(*taken));

  auto data_dir = ensure_saved_project_data_dir(id);
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));
  CaseStoreCopier copier(*data_dir);
  if (auto copied = project.copy_stores(copier); !copied) return std::unexpected(std::move(copied.error()));
  json* bookmark_object = bookmarks && (*bookmarks)->is_object() ? *bookmarks : nullptr;
  if (bookmark_object) rekey_store_bookmarks(*bookmark_object, copier.map());
  StoreMap stores = copier.changed();
  for (auto& [old_path, new_path] : copy_bookmarked_tower_dumps(bookmark_object, *data_dir))
    stores.insert_or_assign(old_path, std::move(new_path));

  auto staged = desktop::StagedFile::create_named(*project_file, project_pending_file(*project_file));
  if (!staged) return std::unexpected("Failed to write saved project: " + staged.error());
  const std::map<std::string, json> marks = {{"mediaMode", "referenced"}, {"portable", false}};
  if (auto written = project.write(std::make_shared<backend_runner::StagedJsonOutput>(*staged), copier, marks);
      !written)
    return std::unexpected("Failed to write saved project: " + written.error());
  if (auto flushed = staged->flush(); !flushed)
    return std::unexpected("Failed to write saved project: " + flushed.error());
  if (auto committed = staged->commit(); !committed)
    return std::unexpected("Failed to commit saved project: " + committed.error());
  if (metadata) write_metadata_sidecar(*project_file, json{{"metadata", **metadata}});

  ordered_json reply = ordered_json::object();
  reply["path"] = text::utf8_lossy(project_file->string());
  reply["stores"] = stores;
  return json_text(reply);
}

std::expected<std::string, std::string> read_project_text(std::string_view project_id, std::uint64_t limit) {
  auto project_file = saved_project_file(project_id);
  if (!project_file) return std::unexpected(std::move(project_file.error()));
  // The file is read member by member where it lies, never built whole, so
  // that a project too large to open is refused with little held.
  auto text = SpooledText::open_file(*project_file);
  if (!text) return std::unexpected("Failed to read saved project: " + text.error());
  auto utf8 = text->is_utf8();
  if (!utf8) return std::unexpected("Failed to read saved project: " + utf8.error());
  if (!*utf8) return std::unexpected(std::string("Failed to read saved project: stream did not contain valid UTF-8"));
  auto is_object = read_is_json_object(*text);
  if (!is_object) return std::unexpected("Failed to parse saved project: " + is_object.error());
  if (!*is_object)
    return std::unexpected(std::string("Failed to parse saved project: the project is not a JSON object."));
  auto data_dir = saved_project_data_dir(project_id);
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));

  if (desktop::is_folder(*data_dir)) {
    // The file as written, with its dead store paths pointed at the copies;
    // a failed rewrite leaves it as it was, and the next read points again.
    StoredProject written(*text, StoredProject::Form::kAsWritten);
    const auto metadata = written.take_member("metadata");  // taken first, so that its stores are pointed too
    StoreRepointer repointer(*data_dir);
    if (repoint_project(written, repointer) > 0) {
      auto staged = desktop::StagedFile::create_named(*project_file, project_pending_file(*project_file));
      if (staged && written.write(std::make_shared<backend_runner::StagedJsonOutput>(*staged), repointer, {}) &&
          staged->flush() && staged->commit() && metadata)
        write_metadata_sidecar(*project_file, json{{"metadata", **metadata}});
    }
  }

  // The reply, slimmed, its stores pointed the same way.
  StoredProject project(*text);
  StoreRepointer repointer(*data_dir);
  (void)repoint_project(project, repointer);
  return project.text(repointer, limit, [&](std::uint64_t reached) {
    return fmt::format(
        "This project is too large to open safely ({} MB after compaction). The project file has not been changed "
        "and is preserved at {}.",
        reached / kMebibyte, text::utf8_lossy(project_file->string()));
  });
}

}  // namespace zarvo::projects
