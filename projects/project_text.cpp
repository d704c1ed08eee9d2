#include "projects/project_text.hpp"

#include <fmt/format.h>

#include "backend_runner/slim_parse_result.hpp"
#include "backend_runner/staged_json_output.hpp"
#include "platform/desktop/file_checks.hpp"
#include "platform/desktop/staged_file.hpp"
#include "platform/desktop/whole_files.hpp"
#include "platform/json/json.hpp"
#include "platform/text/utf8.hpp"
#include "projects/project_files.hpp"
#include "projects/store_copies.hpp"
#include "projects/stored_form.hpp"

namespace zarvo::projects {

namespace {

constexpr std::uint64_t kMebibyte = 1'048'576;

std::expected<json, std::string> parse_project(std::string_view text, std::string_view failure) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected(fmt::format("{}: {}", failure, e.what()));
  }
}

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
  if (auto flushed = staged->flush(); !flushed) return std::unexpected("Failed to write saved project: " + flushed.error());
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
  auto text = desktop::read_utf8_file(*project_file);
  if (!text) return std::unexpected("Failed to read saved project: " + text.error());
  auto parsed = parse_project(*text, "Failed to parse saved project");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  std::string().swap(*text);
  json& project = *parsed;
  auto data_dir = saved_project_data_dir(project_id);
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));

  if (desktop::is_folder(*data_dir) && repoint_case_stores(project, *data_dir) > 0) {
    // A failed rewrite leaves the file as it was; the next read points the
    // stores again.
    if (desktop::replace_file_via(*project_file, project_pending_file(*project_file), json_text(project)))
      write_metadata_sidecar(*project_file, project);
  }
  backend_runner::slim_parse_result(project);
  std::string reply = json_text(project);
  if (reply.size() > limit)
    return std::unexpected(fmt::format(
        "This project is too large to open safely ({} MB after compaction). The project file has not been changed "
        "and is preserved at {}.",
        reply.size() / kMebibyte, text::utf8_lossy(project_file->string())));
  return reply;
}

}  // namespace zarvo::projects
