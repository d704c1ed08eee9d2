#include "projects/commands.hpp"

#include <memory>

#include "projects/bookmark_shortcuts.hpp"
#include "projects/project_list.hpp"
#include "projects/project_moves.hpp"
#include "projects/project_text.hpp"
#include "projects/projects_location.hpp"
#include "projects/text_uploads.hpp"
#include "projects/working_files.hpp"

namespace zarvo::projects {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using shell::Reply;
using shell::to_result;

namespace {

constexpr const char* kSaveFailure = "Project save task failed: {}";

// The save on the blocking pool; the text is moved into it, never copied.
template <class Text>
BlockingWork save_work(std::string project_id, Text text) {
  auto content = std::make_shared<Text>(std::move(text));
  return [project_id = std::move(project_id), content]() -> CommandResult {
    return to_result(save_project_text(project_id, *content));
  };
}

}  // namespace

void register_projects_commands(shell::CommandTable& table) {
  table.add_async(
      "list_saved_projects",
      [](const CommandArgs&, CommandContext&) -> BlockingWork {
        return []() -> CommandResult { return to_result(list_saved_projects()); };
      },
      "Saved project listing task failed: {}");
  table.add_sync("get_saved_projects_location",
                 [](const CommandArgs&, CommandContext&) { return to_result(saved_projects_location()); });
  table.add_sync("set_saved_projects_location", [](const CommandArgs& args, CommandContext&) {
    return to_result(set_saved_projects_location(args.required_path("path")));
  });

  table.add_async(
      "write_saved_project",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        std::string project_id = args.required<std::string>("projectId");
        return save_work(std::move(project_id), args.required<std::string>("content"));
      },
      kSaveFailure);
  table.add_async(
      "write_saved_project_upload",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        std::string project_id = args.required<std::string>("projectId");
        // Taken here, on the runtime: the upload is gone from the list
        // whatever the save does next.
        auto text = take_text_upload(args.required<std::string>("uploadId"));
        if (!text) return [error = std::move(text.error())]() -> CommandResult { return std::unexpected(error); };
        return save_work(std::move(project_id), std::move(*text));
      },
      kSaveFailure);
  table.add_async(
      "read_saved_project",
      [](const CommandArgs& args, CommandContext&) -> BlockingWork {
        return [project_id = args.required<std::string>("projectId")]() -> CommandResult {
          auto text = read_project_text(project_id);
          if (!text) return std::unexpected(std::move(text.error()));
          return Reply::binary(shell::Bytes(text->begin(), text->end()));
        };
      },
      "Evidence read worker failed: {}");

  table.add_async_direct("begin_text_upload",
                         [](const CommandArgs&, CommandContext&) { return to_result(begin_text_upload()); });
  table.add_async_direct("append_text_upload", [](const CommandArgs& args, CommandContext&) {
    const auto upload_id = args.required<std::string>("uploadId");
    return to_result(append_text_upload(upload_id, args.required<std::string>("chunk")));
  });
  table.add_async_direct("cancel_text_upload", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    cancel_text_upload(args.required<std::string>("uploadId"));
    return Reply{};
  });

  table.add_sync("rename_saved_project", [](const CommandArgs& args, CommandContext&) {
    const auto project_id = args.required<std::string>("projectId");
    const auto new_project_id = args.required<std::string>("newProjectId");
    return to_result(rename_saved_project(project_id, new_project_id, args.required<std::string>("newName")));
  });
  table.add_async_direct("sync_saved_project_file_name", [](const CommandArgs& args, CommandContext&) {
    const auto project_id = args.required<std::string>("projectId");
    return to_result(sync_saved_project_file_name(project_id, args.required<std::string>("newProjectId")));
  });
  table.add_sync("delete_saved_project", [](const CommandArgs& args, CommandContext&) {
    return to_result(delete_saved_project(args.required<std::string>("projectId")));
  });
  table.add_sync("reveal_saved_project", [](const CommandArgs& args, CommandContext&) {
    return to_result(reveal_saved_project(args.required<std::string>("projectId")));
  });

  table.add_async(
      "get_working_files_usage",
      [](const CommandArgs&, CommandContext&) -> BlockingWork {
        return []() -> CommandResult { return Reply{json(working_files_usage())}; };
      },
      "Failed to measure working files: {}");
  table.add_sync("clear_working_files", [](const CommandArgs& args, CommandContext&) {
    return to_result(clear_working_files(args.required<std::vector<std::string>>("scopes")));
  });

  // Arguments arrive parsed, a repeated key keeping its last value, so a
  // shortcut that names a key twice reads as its last.
  table.add_sync("set_bookmark_shortcuts", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    bookmark_shortcut_state().replace_bookmark_shortcuts(args.required<std::vector<BookmarkShortcut>>("shortcuts"));
    return Reply{};
  });
  table.add_sync("capture_bookmark_shortcut", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    bookmark_shortcut_state().capture_bookmark_shortcut(args.required<bool>("active"));
    return Reply{};
  });
  table.add_sync("set_reader_keys", [](const CommandArgs& args, CommandContext&) -> CommandResult {
    bookmark_shortcut_state().set_reader_keys(args.required<bool>("active"));
    return Reply{};
  });
}

}  // namespace zarvo::projects
