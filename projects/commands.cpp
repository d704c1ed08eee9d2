#include "projects/commands.hpp"

#include "projects/project_list.hpp"
#include "projects/projects_location.hpp"
#include "projects/working_files.hpp"

namespace zarvo::projects {

using shell::BlockingWork;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandResult;
using shell::Reply;
using shell::to_result;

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
      "get_working_files_usage",
      [](const CommandArgs&, CommandContext&) -> BlockingWork {
        return []() -> CommandResult { return Reply{json(working_files_usage())}; };
      },
      "Failed to measure working files: {}");
  table.add_sync("clear_working_files", [](const CommandArgs& args, CommandContext&) {
    return to_result(clear_working_files(args.required<std::vector<std::string>>("scopes")));
  });
}

}  // namespace zarvo::projects
